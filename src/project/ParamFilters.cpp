/*
 * Reads, applies and writes the parameter filter files that sort an inverter's parameters into
 * groups of views. TFilterReader walks the elements of a file: without an inverter it takes the
 * header values alone, with one it also builds a view for each group. LoadParamFilter offers both
 * ways, and OfferedParamFilters reads headers to find the files that fit an inverter.
 * TFilterWriter turns the filter views back into a file for SaveInverterParamFilter. The
 * inverter's ParamFilter carries the header values, the file names and the modified mark between
 * these steps.
 */
#include "project/ParamFilters.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "common/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// Levels of groups: a top-level group and at most four levels of subgroups.
constexpr int MaxLevels = 5;

// MarkParamFilterUserDefined puts this name into FilterFile, so a changed filter is saved here and
// not over the file it was loaded from.
const QString UserDefinedFile = QStringLiteral("UserDefined.ppf");

// InstallShippedParamFilters copies these files, and SaveInverterParamFilter refuses to write to
// their names.
constexpr std::array<const char*, 2> ShippedFilters{"ABCGroups.ppf", "Strukturiert.ppf"};

// The columns of a filter view of the inverter: the stored layout of its
// views' settings, else the identifier alone.
QList<int> FilterColumns(const TInverter* inverter, bool actualSettings) {
    const QList<int> ids =
        StoredColumnOrder(inverter ? inverter->Context().Views().Settings() : nullptr, actualSettings,
                          inverter ? &inverter->Context().TroubleReport() : nullptr);
    return ids.isEmpty() ? MinimalColumnOrder() : ids;
}

// Element values are XML text: the five predefined entities stand for
// their characters (a file written here escapes them).
QString XmlUnescaped(const QString& text) {
    if (!text.contains(u'&'))
        return text;
    QString out = text;
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand comes last. Replaced first, an escaped ampersand followed by "lt;" would form
    // a new entity and end up as a less-than sign.
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Two names are shown in the program's language, whatever their case in the file; other names pass
// unchanged.
QString DisplayNameOf(const QString& name) {
    if (name.compare(QLatin1String("ABC Groups"), Qt::CaseInsensitive) == 0)
        return GetMLText(mlPFilterABCCaption);
    if (name.compare(QLatin1String("User defined"), Qt::CaseInsensitive) == 0)
        return GetMLText(mlPFilterUserDefined);
    return name;
}

// A filter view is a parameter group other than the master view. Null gives false.
bool IsFilterView(const TInverter& inv, const TVisualGroup* view) {
    return view && view != inv.MasterGroup && view->Kind == evgParamGroup;
}

void NotifyViewsChanged(TInverter* inverter) {
    if (TInverterNotifier* notifier = inverter->Notifier())
        emit notifier->ViewsChanged();
}

// Reads a filter file element by element.
class TFilterReader {
public:
    // `services` tell of a file nested too deep; only groups, which are read
    // for an inverter, can be.
    TFilterReader(TPFilterData& data, TInverter* inv, TMainServices* services)
        : m_data(data), m_inv(inv), m_services(services) {}

    // False when the file could not be read at all.
    bool Read(const QString& path) {
        TIniLikeFileEngine engine;
        engine.XmlMode = true;
        if (!engine.LoadFromFile(path)) {
            // Only a filter being applied reports; the menus read every file.
            if (m_inv)
                m_inv->Context().TroubleReport().AddError(engine.LastError().isEmpty()
                                                          ? QStringLiteral("Could not open file ") + path
                                                          : engine.LastError());
            return false;
        }
        QString key, value;
        bool isSection = false;
        while (engine.ParseEntry(key, value, isSection)) {
            // The value is handled before the closing tag of the same entry, so a group is still
            // current when its last value arrives.
            if (engine.XmlHasValue && !element(engine.XmlValuePath, XmlUnescaped(engine.XmlValue)))
                break;
            if (engine.XmlClosedTag == u"filtergroup" || engine.XmlClosedTag == u"subgroup")
                closeGroup();
        }
        // Reached also when element stopped the loop early: finish still runs, so the groups built
        // up to that point are sorted and kept, and the file counts as read.
        engine.Close();
        if (m_inv)
            finish();
        return true;
    }

    bool GaveClass() const { return m_gaveClass; }

private:
    // False stops reading.
    bool element(const QString& path, const QString& value) {
        static const QString header = QStringLiteral("xml/parameterfilter/");
        if (!path.startsWith(header))
            return true;
        // The rest keeps its final slash, so "name/" matches the filter's own name and not an
        // element nested deeper.
        const QStringView rest = QStringView(path).sliced(header.size());
        if (rest == u"name/") {
            m_data.Name = DisplayNameOf(value);
        } else if (rest == u"invclass/") {
            m_data.InvClass = quint8(InvClassFromName(value.trimmed()));
            // Class 0 means no class, so an element that yields 0 does not count as giving one.
            // Once set, the mark stays set.
            m_gaveClass = m_gaveClass || m_data.InvClass != 0;
        } else if (rest == u"invclassanyofstyle_a123/") {
            m_data.AnyClass = SafeStrToBool(value, false);
            m_gaveClass = m_gaveClass || m_data.AnyClass;
        } else if (rest == u"hideallparams/") {
            m_data.HideAllParams = SafeStrToBool(value, false);
            // Acts on the master view at once; RemoveParamFilterViews shows that view again when
            // the filter is taken away.
            if (m_inv && m_inv->MasterGroup)
                m_inv->MasterGroup->Hidden = m_data.HideAllParams;
        } else if (rest == u"hideemptygroups/") {
            m_data.HideEmptyGroups = SafeStrToBool(value, false);
        } else if (rest == u"disableediting/") {
            m_data.DisableEditing = SafeStrToBool(value, false);
        } else if (rest == u"disablefilterediting/") {
            m_data.DisableFilterEditing = SafeStrToBool(value, false);
        } else if (rest == u"disablereading/") {
            m_data.DisableReading = SafeStrToBool(value, false);
        } else if (rest == u"disableremotectrl/") {
            m_data.DisableRemoteControl = SafeStrToBool(value, false);
        } else if (m_inv && rest.startsWith(u"filtergroup/")) {
            return groupElement(path, value);
        }
        return true;
    }

    // The name of the last element of the path and of the one around it.
    static QStringView LastPart(QStringView path, int fromEnd) {
        // For the path "a/b/c/" the end starts at the last slash, so fromEnd 0 gives "c". With
        // fromEnd 1 the end moves back one slash and the result is "b".
        qsizetype end = path.size() - 1; // the final "/"
        for (int i = 0; i < fromEnd; ++i)
            end = path.lastIndexOf(u'/', end - 1);
        const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
        return path.sliced(start, end - start);
    }

    // Handles one value inside a group; element calls it only with an inverter. GroupName opens
    // the group and makes its view, and the values after it go to that view, so GroupName has to
    // be the first element of its group. False stops the reading.
    bool groupElement(const QString& path, const QString& value) {
        const QStringView name = LastPart(path, 0);
        if (name == u"groupname") {
            const QStringView around = LastPart(path, 1);
            int level = 0;
            if (around == u"subgroup") {
                // Levels count from 0 for a top-level group. A subgroup inside level 3 gets level
                // 4 and is taken; one inside level 4 would get 5, past the end of m_levels, so
                // reading stops there.
                level = m_level + 1;
                if (level >= MaxLevels) {
                    if (m_services)
                        m_services->ShowStatusMsg(QStringLiteral("Too many levels in ppf file!"), 1,
                                                  2);
                    return false;
                }
            } else if (around != u"filtergroup") {
                // A groupname inside some other element opens no group.
                return true;
            }
            auto view = std::make_unique<TVisualGroup>(FilterColumns(m_inv, false), m_inv, evgParamGroup,
                                                         m_inv->Context().Views());
            view->Name = value;
            // Stays on while the file is read. It also tells finish which views still have to be
            // sorted.
            view->BulkAdd = true;
            if (level > 0)
                view->ParentView = m_levels[size_t(level - 1)];
            m_level = level;
            // The plain pointer stays valid after the move below, since Groups takes over the same
            // object.
            m_levels[size_t(level)] = view.get();
            m_inv->Groups.push_back(std::move(view));
            AddToCommaList(m_data.GroupNames, value);
            return true;
        }
        // Null until the first group has been opened; values that come earlier are dropped.
        TVisualGroup* view = m_levels[size_t(m_level)];
        if (!view)
            return true;
        if (name == u"allparamsposafterthis") {
            view->AllParamsPosAfterThis = SafeStrToBool(value, false);
            if (view->AllParamsPosAfterThis && m_inv->MasterGroup)
                m_inv->MasterGroup->PlacedAfterFilterGroup = true;
        } else if (name == u"preferablyshowfirst") {
            view->PreferablyShowFirst = SafeStrToBool(value, false);
        } else if (name == u"actualsettingsview") {
            // The columns are chosen from this flag when the group closes, so the flag may stand
            // anywhere after GroupName.
            view->ActualSettingsView = SafeStrToBool(value, false);
        } else if (name == u"collectsremainingparams") {
            // When several groups carry the flag, the last one in the file collects the remaining
            // parameters.
            view->CollectsRemainingParams = SafeStrToBool(value, false);
            if (view->CollectsRemainingParams)
                m_collecting = view;
        } else if (name == u"fixedlayout") {
            // Slots are numbered from 1 in file order. The check keeps a repeated element from
            // using up another number.
            if (!view->OptionSlotView)
                view->MakeOptionSlotView(++m_slots);
        } else if (name == u"identifier") {
            const QString ident = value.trimmed();
            // The class decides how identifiers are looked up, so InvClass has to stand before the
            // groups in the file, as TFilterWriter puts it.
            TInvParam* p = m_data.InvClass == eicKT_Q9 ? m_inv->Params.FindByIdentifier(ident)
                                                       : m_inv->Params.FindByIdentOrCode(ident);
            put(view, p);
        } else if (name == u"paramsofletter") {
            if (value.isEmpty())
                return true;
            view->FilterLetter = value.left(1);
            // The first character alone counts. One outside Latin-1 becomes '\0', which the loop
            // below rejects, so it matches no parameter.
            const char letter = value[0].toLatin1();
            for (TInvParam* p : m_inv->Params.Params)
                if (p->GroupLetter == letter && letter != '\0' && !p->Desc().InverterProperty)
                    put(view, p);
        } else if (name == u"paramsofletterb") {
            if (value.isEmpty())
                return true;
            // Compares the first two characters with the parameter's code prefix, so "C12" selects
            // the prefix "C1". Parameters without a prefix are left out.
            view->FilterCode = value.left(2);
            for (TInvParam* p : m_inv->Params.Params)
                if (!p->CodePrefix.isEmpty() && p->CodePrefix == view->FilterCode && !p->Desc().InverterProperty)
                    put(view, p);
        }
        return true;
    }

    // Adds a parameter to a group and remembers it as taken, so that finish leaves it out of the
    // remaining ones. A lookup that found nothing arrives here as null and is skipped.
    void put(TVisualGroup* view, TInvParam* p) {
        if (!p)
            return;
        view->AddParam(p);
        m_inGroup.insert(p);
    }

    // Ends a group or subgroup. Stepping one level up makes the parent current again: after a
    // subgroup of level 2 closes, further values go to the group of level 1. A closed top-level
    // group remains at level 0 until the next GroupName replaces it.
    void closeGroup() {
        if (!m_inv)
            return;
        TVisualGroup* view = m_levels[size_t(m_level)];
        if (!view)
            return;
        // Uses HideEmptyGroups as read so far, so this flag too has to come before the groups in
        // the file.
        if (view->Count() == 0 && m_data.HideEmptyGroups)
            view->Hidden = true;
        view->SetColumns(FilterColumns(m_inv, view->ActualSettingsView));
        m_level = std::max(0, m_level - 1);
    }

    // Completes the views once reading has ended. The remaining parameters can be told only now,
    // when all groups have taken theirs, and they are added before the sorting so that they are
    // sorted as well.
    void finish() {
        if (m_collecting && m_inv->MasterGroup) {
            // Every entry of the master view no group took, the hidden
            // ones too (the inverter's label, check type...): the view is
            // sorted again below.
            const TVisualGroup* master = m_inv->MasterGroup;
            for (const TVGroupEntry* e : master->Entries())
                if (e->Param && !m_inGroup.contains(e->Param))
                    m_collecting->AddParam(e->Param);
            // closeGroup may have hidden the view as empty, because its remaining parameters
            // arrive only here.
            m_collecting->Hidden = false;
        }
        for (const auto& view : m_inv->Groups)
            if (IsFilterView(*m_inv, view.get()) && view->BulkAdd) {
                view->BulkAdd = false;
                view->Resort();
            }
    }

    TPFilterData& m_data;
    TInverter* m_inv;
    TMainServices* m_services;
    // The view last opened at each level, owned by the inverter's Groups; m_level is the index of
    // the one that receives values.
    std::array<TVisualGroup*, MaxLevels> m_levels{};
    int m_level = 0;
    int m_slots = 0;
    TVisualGroup* m_collecting = nullptr;
    // Parameters that some group of this file has taken, the collecting group's own listed ones
    // included, so those are not added to it twice.
    QSet<const TInvParam*> m_inGroup;
    bool m_gaveClass = false;
};

QString XmlEscaped(const QString& text) {
    // The ampersand goes first; replaced later, it would also hit the ampersands of the entities
    // just inserted.
    QString out = text;
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    // Line breaks would split the element over lines the reader does not join.
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

// Makes one complete line, with two spaces of indent per depth: depth 2 starts the element after
// four spaces.
QString Element(int depth, const char* tag, const QString& value) {
    const QString name = QLatin1String(tag);
    return QString(depth * 2, u' ') + u'<' + name + u'>' + XmlEscaped(value) + QStringLiteral("</") +
           name + u'>';
}

QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Writes an inverter's filter as the XML that TFilterReader reads back. The header values go out
// before the groups, because the reader needs the class and the hide flag by the time it reaches
// them.
class TFilterWriter {
public:
    TFilterWriter(const TInverter& inv, TIniLikeFileEngine& engine) : m_inv(inv), m_e(engine) {}

    bool Write() {
        const TPFilterData& f = m_inv.ParamFilter;
        // A filter without a class is written for the inverter's, so that it
        // is offered to it again.
        const int invClass = f.InvClass || f.AnyClass ? f.InvClass : int(m_inv.InvClass());
        line(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        line(QStringLiteral("<ParameterFilter>"));
        line(Element(1, "Name", f.Name));
        // Class 0 is left when the filter is for any class and names none; the element is then
        // omitted.
        if (invClass)
            line(Element(1, "InvClass", InvClassName(invClass)));
        if (f.AnyClass)
            line(Element(1, "InvClassAnyOfStyle_A123", Flag(true)));
        line(Element(1, "HideAllParams", Flag(f.HideAllParams)));
        line(Element(1, "HideEmptyGroups", Flag(f.HideEmptyGroups)));
        line(Element(1, "DisableEditing", Flag(f.DisableEditing)));
        line(Element(1, "DisableFilterEditing", Flag(f.DisableFilterEditing)));
        line(Element(1, "DisableReading", Flag(f.DisableReading)));
        line(Element(1, "DisableRemoteCtrl", Flag(f.DisableRemoteControl)));
        // Starts with the groups that have no filter view as parent; group writes their subgroups
        // by calling itself.
        for (const auto& view : m_inv.Groups)
            if (IsFilterView(m_inv, view.get()) && !isFilterView(view->ParentView))
                group(view.get(), 0);
        line(QStringLiteral("</ParameterFilter>"));
        return m_ok;
    }

private:
    // The pointer is looked up in Groups by address before it is used. A parent no longer in the
    // list is therefore not accessed, and its children are written as top-level groups.
    bool isFilterView(const TVisualGroup* view) const {
        if (!view)
            return false;
        for (const auto& g : m_inv.Groups)
            if (g.get() == view)
                return IsFilterView(m_inv, view);
        return false;
    }

    // Tells whether a filter view other than `except` lists the parameter. It decides which rows
    // of the collecting group have to be named.
    bool inOtherGroup(const TInvParam* p, const TVisualGroup* except) const {
        for (const auto& g : m_inv.Groups)
            if (g.get() != except && IsFilterView(m_inv, g.get()) && g->FindEntry(p))
                return true;
        return false;
    }

    void group(const TVisualGroup* view, int level) {
        const int d = level + 1;
        const char* tag = level == 0 ? "FilterGroup" : "SubGroup";
        line(QString(d * 2, u' ') + u'<' + QLatin1String(tag) + u'>');
        line(Element(d + 1, "GroupName", view->Name));
        if (view->AllParamsPosAfterThis)
            line(Element(d + 1, "AllParamsPosAfterThis", Flag(true)));
        if (view->PreferablyShowFirst)
            line(Element(d + 1, "PreferablyShowFirst", Flag(true)));
        if (view->ActualSettingsView)
            line(Element(d + 1, "ActualSettingsView", Flag(true)));
        if (view->CollectsRemainingParams)
            line(Element(d + 1, "CollectsRemainingParams", Flag(true)));
        if (view->OptionSlotView) {
            // Its rows follow the card in the slot, not a list.
            line(Element(d + 1, "FixedLayout", Flag(true)));
        } else {
            // Take a collecting group that shows A, B and C, with B also in another group: only B
            // is written. On reading, A and C come back through finish, while B would be missing
            // without its line, as the other group has taken it. Groups filled by letter or code
            // prefix are written as single identifiers here.
            for (const TVGroupEntry* e : view->Entries()) {
                if (!e->Param)
                    continue;
                // The collecting group takes what no other group lists: only
                // parameters that another group lists too are named.
                if (view->CollectsRemainingParams && !inOtherGroup(e->Param, view))
                    continue;
                line(Element(d + 1, "Identifier", e->Param->Desc().Ident));
            }
        }
        // Deeper groups than the reader takes stay at its last level.
        for (const auto& g : m_inv.Groups)
            if (IsFilterView(m_inv, g.get()) && g->ParentView == view)
                group(g.get(), std::min(level + 1, MaxLevels - 1));
        line(QString(d * 2, u' ') + QStringLiteral("</") + QLatin1String(tag) + u'>');
    }

    // The write stands before the && so that it is tried even after a failure, while m_ok keeps
    // the first failure.
    void line(const QString& text) { m_ok = m_e.WriteLine(text) && m_ok; }

    const TInverter& m_inv;
    TIniLikeFileEngine& m_e;
    bool m_ok = true;
};

// Reads only the header of a filter file (name, class, flags; no views).
bool ReadFilterHeader(const QString& filePath, TPFilterData& data) {
    // The file name serves as the name until a Name element replaces it, so a filter without one
    // can still be shown. The result is true when the file gives a class or the any-class flag; an
    // unreadable file gives false without a report.
    const QString fileName = QFileInfo(filePath).fileName();
    data.Name = fileName;
    data.FilterFile = fileName;
    TFilterReader reader(data, nullptr, nullptr);
    reader.Read(filePath);
    return reader.GaveClass();
}

} // namespace

// Any folder part is dropped and case is ignored, so a full path to "abcgroups.PPF" counts as
// shipped.
bool IsShippedParamFilter(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    return std::any_of(ShippedFilters.begin(), ShippedFilters.end(), [&name](const char* shipped) {
        return name.compare(QLatin1String(shipped), Qt::CaseInsensitive) == 0;
    });
}

// Copies the shipped filters that the target folder lacks. A file already there is kept, and a
// source that is missing is passed over.
void InstallShippedParamFilters(const QString& fromFolder, const QString& toFolder) {
    for (const char* shipped : ShippedFilters) {
        const QString name = QLatin1String(shipped);
        const QString target = QDir(toFolder).filePath(name);
        if (QFileInfo::exists(target))
            continue;
        const QString source = QDir(fromFolder).filePath(name);
        // A copy takes over the permissions of its source, which may be read-only, so the owner is
        // given write access afterwards.
        if (QFileInfo(source).isFile() && QFile::copy(source, target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther);
    }
}

bool LoadParamFilter(const QString& filePath, TPFilterData* data, TInverter* inverter,
                     TMainServices& services) {
    // Exactly one of `data` and `inverter` has to be given: `data` asks for the header alone,
    // `inverter` for the filter to be applied.
    if (data && inverter)
        throw EQvError(QStringLiteral("Internal error 44356"));
    if (!data && !inverter)
        throw EQvError(QStringLiteral("Internal error 356667"));
    const QString fileName = QFileInfo(filePath).fileName();
    if (data)
        return ReadFilterHeader(filePath, *data);
    // The old views and header values go first, so that no flag of the previous filter carries
    // over to one the new file leaves out. If the file cannot be read, the inverter is left
    // without filter views and the reason goes to its trouble report.
    RemoveParamFilterViews(inverter);
    inverter->ParamFilter = TPFilterData();
    TPFilterData& filter = inverter->ParamFilter;
    filter.Name = fileName;
    filter.FilterFile = fileName;
    filter.OrgFile = fileName;
    TFilterReader reader(filter, inverter, &services);
    reader.Read(filePath);
    filter.Modified = 0;
    NotifyViewsChanged(inverter);
    return reader.GaveClass();
}

// Takes away all views except the master view and the monitor line, then puts the master view back
// to visible and to its normal place. It covers more than IsFilterView does, as views of other
// kinds go too.
void RemoveParamFilterViews(TInverter* inverter) {
    if (!inverter)
        return;
    // Collected first, because removing a view from Groups while walking it would upset the loop.
    std::vector<TVisualGroup*> going;
    for (const auto& view : inverter->Groups)
        if (view.get() != inverter->MasterGroup && view->Kind != evgMonitorLine)
            going.push_back(view.get());
    for (TVisualGroup* view : going) {
        view->Clear();
        inverter->RemoveVisualGroup(view);
    }
    if (inverter->MasterGroup) {
        inverter->MasterGroup->Hidden = false;
        inverter->MasterGroup->PlacedAfterFilterGroup = false;
    }
}

void ActivateParamFilter(const QString& folder, TInverter* inverter, const QString& fileName,
                         TMainServices& services) {
    if (!inverter)
        return;
    // Done before the file is looked for, so an empty or unknown file name still ends the old
    // filter's views and brings back the master view.
    RemoveParamFilterViews(inverter);
    if (!fileName.isEmpty()) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile())
            LoadParamFilter(path, inverter, services);
        else
            services.ShowStatusMsg(
                QStringLiteral(
                    "Parameter filter not found: \"%1\", to be activated on Inverter \"%2\"")
                    .arg(fileName, inverter->GetDisplayName()),
                1, 0);
    }
    NotifyViewsChanged(inverter);
}

// Adds an empty group with the default columns and marks the filter as user-defined. The returned
// pointer belongs to the inverter's Groups.
TVisualGroup* AddNewParamGroup(TInverter* inverter) {
    if (!inverter)
        return nullptr;
    auto view = std::make_unique<TVisualGroup>(FilterColumns(inverter, false), inverter, evgParamGroup,
                                                 inverter->Context().Views());
    TVisualGroup* made = view.get();
    inverter->Groups.push_back(std::move(view));
    MarkParamFilterUserDefined(inverter);
    NotifyViewsChanged(inverter);
    return made;
}

// Called when groups are changed by hand. The name and the target file switch to the user-defined
// filter, while OrgFile still names the file the groups came from.
void MarkParamFilterUserDefined(TInverter* inverter) {
    if (!inverter)
        return;
    TPFilterData& f = inverter->ParamFilter;
    f.Modified = 1;
    f.Name = GetMLText(mlPFilterUserDefined);
    f.FilterFile = UserDefinedFile;
}

void EnsureUserDefinedFilter() {
    // The header alone ("User defined", any class) is nothing worth a file:
    // the user-defined filter is written once it has groups.
}

bool WriteParamFilterFile(const TInverter& inverter, const QString& path, QString* error) {
    TIniLikeFileEngine engine;
    QString reason;
    if (!engine.OpenForWrite(path)) {
        reason = engine.LastError();
    } else {
        TFilterWriter writer(inverter, engine);
        // Close is tried only after all lines were written. On a failure the reason is the
        // engine's own text, or "write failed" when it has none.
        const bool written = writer.Write();
        if (!written)
            reason = engine.LastError().isEmpty() ? QStringLiteral("write failed") : engine.LastError();
        // Close replaces the file; an engine freed without it leaves the old file.
        if (written && !engine.Close())
            reason = engine.LastError();
        else if (written)
            return true;
    }
    if (error)
        *error = reason;
    return false;
}

// With `newName` the file is named after the filter, otherwise FilterFile is used again. The file
// names and the modified mark change only after the file has been written, so a refused or failed
// save leaves the filter's state as it was.
bool SaveInverterParamFilter(const QString& folder, TInverter* inverter, bool newName,
                             TMainServices& services) {
    if (!inverter)
        return false;
    TPFilterData& f = inverter->ParamFilter;
    QString fileName = f.FilterFile;
    if (newName) {
        const QString base = MakeValidFileName(f.Name);
        // A valid name such as Pumps gives "Pumps.ppf". The user-defined caption, or a name of
        // which nothing valid remains, gives the user-defined file.
        fileName = f.Name.compare(GetMLText(mlPFilterUserDefined), Qt::CaseInsensitive) == 0 || base.isEmpty()
                       ? UserDefinedFile
                       : base + QStringLiteral(".ppf");
    }
    if (fileName.isEmpty())
        fileName = UserDefinedFile;
    if (!fileName.endsWith(QLatin1String(".ppf"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".ppf");
    // Tested on the final name, after the extension was added, so that a filter named like a
    // shipped one is caught as well.
    if (IsShippedParamFilter(fileName)) {
        services.ShowStatusMsg(
            QStringLiteral("Parameter filter not saved: \"%1\" is shipped with the program")
                .arg(fileName),
            1, 2);
        return false;
    }
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    QString error;
    if (!WriteParamFilterFile(*inverter, path, &error)) {
        services.ShowStatusMsg(QStringLiteral("Parameter filter not saved: \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(path), error),
                               1, 2);
        return false;
    }
    f.FilterFile = fileName;
    f.OrgFile = fileName;
    f.Modified = 0;
    services.ShowStatusMsg(
        QStringLiteral("Parameter filter saved: \"%1\"").arg(QDir::toNativeSeparators(path)), 1, 0);
    return true;
}

bool ParamFilterFits(const TPFilterData& filter, const TInverter& inverter) {
    // Class 0 means that the filter names no class, so it must not match an inverter here. The
    // cast brings the inverter's class to the 8 bits in which the filter keeps its own.
    if (filter.InvClass != 0 && filter.InvClass == quint8(inverter.InvClass()))
        return true;
    // The any-class flag does not reach inverters with NewNamingFlag; those need a filter of their
    // own class.
    return filter.AnyClass && !inverter.Caps().NewNamingFlag;
}

// Lists the filters in the folder that fit the inverter, in order of file name. A missing folder
// gives an empty list, and a file that names no class or raises EQvError is skipped without
// stopping the others.
QList<TPFilterData> OfferedParamFilters(const QString& folder, const TInverter& inverter) {
    QList<TPFilterData> offered;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return offered;
    QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        if (QFileInfo(file).suffix().toLower() != u"ppf")
            continue;
        TPFilterData data;
        try {
            if (!ReadFilterHeader(dir.filePath(file), data))
                continue;
        } catch (const EQvError&) {
            continue;
        }
        if (ParamFilterFits(data, inverter))
            offered.append(data);
    }
    return offered;
}
