#include "project/QVProject.h"

#include "common/Common.h"
#include "common/DataFolders.h"
#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PtrHashIndex.h"
#include "common/TViewNodeHandler.h"
#include "common/QvError.h"
#include "common/RegularFile.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/Template.h"
#include "views/GridControl.h"
#include "inverter/InverterContext.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace {

const QList<int> PropertyColumns{ehiName, ehiActualValue};

// Software versions whose project files hold label values of the older
// numbering on the KT-Q9.
bool IsOldSoftwareVersion(const QString& version) {
    return version == QLatin1String("1.9.108.0") || version == QLatin1String("1.9.107.0") ||
           version == QLatin1String("1.9.106.0");
}

// The label values the older numbering of the KT-Q9 used, and their
// replacements.
struct TLabelFix {
    const char* From;
    const char* To;
};
constexpr TLabelFix OldKtQ9Labels[] = {
    {"700", "410"},     {"1500", "610"},    {"2200", "710"},    {"3700", "910"},
    {"5500", "1110"},   {"7500", "1210"},   {"11000", "1310"},  {"15000", "1410"},
    {"18500", "1510"},  {"22000", "1610"},  {"30000", "1710"},  {"37000", "1810"},
    {"45000", "1910"},  {"55000", "2010"},  {"75000", "2110"},  {"90000", "2210"},
    {"110000", "2310"}, {"132000", "2410"},
};

// A boolean of the file: a number (0 false) or the words true and false.
bool ReadFlag(const QString& text, bool unreadable) {
    // The file's own flags are one digit.
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
        return text[0] != u'0';
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (ok)
        return n != 0;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return unreadable;
}

RInverterValue ReadCell(const QString& text) {
    RInverterValue v;
    StrToInvValue(text, false, v);
    return v;
}

// A parameter a template may hold: a visible, settable parameter that is no
// property and no password.
bool IsTemplateCapable(const TInvParam* p) {
    const quint8 access = p->Desc().AccessType;
    const bool settable =
        access == eatReadWrite || (access >= eatWriteonly && access <= eatNotSupportedByInvVariation);
    return settable && !p->Desc().InverterProperty && !p->IsSecret();
}

// Texts equal when the case of the letters a-z is ignored.
bool SameTextAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = QChar(x.unicode() + 32);
        if (y >= u'A' && y <= u'Z')
            y = QChar(y.unicode() + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Position of a node in the tree: its rows from the top.
QList<int> TreePath(const QModelIndex& node) {
    QList<int> path;
    for (QModelIndex i = node; i.isValid(); i = i.parent())
        path.prepend(i.row());
    return path;
}

// The header of a stored parameter row, by length and memory.
constexpr std::u16string_view RowSectionName = u"customizeparameter";

bool IsRowSection(const QString& name) {
    return size_t(name.size()) == RowSectionName.size() &&
           std::memcmp(name.constData(), RowSectionName.data(), RowSectionName.size() * sizeof(char16_t)) == 0;
}

} // namespace

// One [customizeparameter] section of the file.
struct TParamMetaData {
    // The identifier as the file gives it: its place in the load state's
    // pool of identifiers (TLoadState::IdentOf).
    qsizetype IdentAt = 0;
    qsizetype IdentSize = 0;
    RInverterValue UserSetting;
    bool UserSettingChanged = false;
    bool HasUserSetting = false;
    RInverterValue ActualSetting;
    qint32 DecPlaces = -1; // -1: not given
    // The parameter the row was bound to when its identifier was read
    // (Resolved; nullptr: the definition has none), else found when the rows
    // are applied.
    TInvParam* Param = nullptr;
    bool Resolved = false;
};

// The stored user setting of a parameter while a project is applied, found
// by the parameter's address.
struct TStoredUserSetting {
    const TInvParam* Param;
    const TParamMetaData* Record; // nullptr once applied
};

struct TStoredUserSettingKey {
    static size_t HashKey(const TInvParam* param) {
        const size_t h = size_t(reinterpret_cast<quintptr>(param)) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 32);
    }
    static size_t HashItem(const TStoredUserSetting* item) { return HashKey(item->Param); }
    static bool Equal(const TStoredUserSetting* item, const TInvParam* param) { return item->Param == param; }
};

struct TQVProject::TLoadState {
    QString FileName;
    TIniLikeFileEngine* Engine = nullptr;
    QString SoftwareVersion = QStringLiteral("?");
    int FileVersion = 0;
    bool OldVersion = false;
    TProductionLine* Line = nullptr;
    TInverter* Inv = nullptr;
    bool InvFailed = false;  // its definition file could not be loaded
    bool InSection = false;  // a section other than the project's ones started
    bool Skipping = false;   // an older template's lines
    bool VexoBad = false;    // the current sequence-program block held bad digits
    QString StoredFilter;
    QHash<QString, QString> IdfPaths; // the definition file of each name met so far
    std::vector<TParamMetaData> Records;
    // The identifiers of Records, one after another: one growing text
    // instead of a string of each row's own.
    QString IdentPool;
    TParamMetaData* Record = nullptr;
    bool RecordOpen = false; // a stored parameter row not yet at its last key
    bool InRowSection = false; // the current section is a stored parameter row
    bool RowEmpty = false;   // a stored row's header not yet followed by a key
    bool HasIdf = false;     // the inverter's section named its definition file
    // The parts this program writes for every inverter: the settings block
    // and the stored values of its master view. A file in which some
    // inverter has them (one this program wrote) must have them for its last
    // inverter too; a hand-written section need not.
    bool InvHasSettings = false;
    bool InvHasMaster = false;
    bool FileHasSettings = false;
    int InvLineNo = 0;       // where the inverter's section began
    // The current inverter's section as read (the engine's RawLines), while
    // it may still be left out (up to its definition file) and once it is;
    // its name and why it is left out.
    QStringList InvLines;
    QString UnloadedName;
    QString UnloadedReason;
    // The loaded inverters of the current line so far.
    int LinePosition = 0;
    // A stored row that no parameter of the definition takes, while it is
    // read (the engine's RawLines); the rows of the inverter kept so far, as
    // they are written back, and their identifiers.
    QStringList RowLines;
    QStringList Unbound;
    QStringList UnboundIdents;
    // Sections counted against the project's limits.
    int LineCount = 0;
    int InverterCount = 0;
    int TemplateCount = 0;
    // The report the trouble lines go to, those reported and those past the
    // limit.
    TTroubleReport* Report = nullptr;
    int Reported = 0;
    int Unreported = 0;
    // Set when the file passes a limit: the load stops and keeps nothing.
    QString Refused;

    // The number of the line last read, for reports.
    int LineNo() const { return int(qMax<qint64>(1, Engine->LineNumber())); }
    // A stored row's identifier, valid until the pool grows.
    QStringView IdentOf(const TParamMetaData& r) const { return QStringView(IdentPool).mid(r.IdentAt, r.IdentSize); }
    void Error(const QString& text) {
        if (Reported >= TQVProject::MaxReportedLines) {
            ++Unreported;
            return;
        }
        ++Reported;
        Report->AddError(text);
    }
    void Refuse(const QString& what) {
        if (Refused.isEmpty())
            Refused = QStringLiteral("%1, line %2: %3; the project is not loaded")
                          .arg(FileName)
                          .arg(LineNo())
                          .arg(what);
    }
};

namespace {
// Why the file ends too early for its last inverter; empty when it does not.
template <class TState>
QString UnfinishedInverter(const TState& s) {
    TInverter* inv = s.Inv;
    if (!inv || s.InvFailed || !s.FileHasSettings)
        return {};
    if (!s.HasIdf)
        return QStringLiteral("it ends inside the section of an inverter, before its definition file");
    if (!s.InvHasSettings || !s.InvHasMaster)
        return QStringLiteral("it ends inside the section of inverter %1, before its stored values")
            .arg(inv->Name());
    // Only the file's own layout counts: a definition that gained parameters
    // since the file was written is normal, so the stored rows need not reach
    // the definition's last parameter. What the writer never leaves behind is
    // the master view's header without any row after it, or a row's header
    // without its keys.
    const QString& section = s.Engine->Section;
    const bool noRowYet = section == QLatin1String("allparameters") && s.Records.empty();
    const bool emptyRow = section == QLatin1String("customizeparameter") && s.RowEmpty;
    if (!noRowYet && !emptyRow)
        return {};
    const TParamMetaData* stored = s.Records.empty() ? nullptr : &s.Records.back();
    return stored ? QStringLiteral("it ends after the stored values of parameter %1 of inverter %2; "
                                   "those of the parameters after it are missing")
                        .arg(s.IdentOf(*stored).toString(), inv->Name())
                  : QStringLiteral("it ends before the first stored value of inverter %1")
                        .arg(inv->Name());
}

} // namespace

// --- Focus position ---------------------------------------------------------------------------

quint64 PackFocusPosition(int viewIndex, int lineIndex, int inverterIndex) {
    auto field = [](int index) -> quint64 { return index < 0 || index > 4095 ? 0 : quint64(index); };
    return field(viewIndex) << 12 | field(lineIndex) << 24 | field(inverterIndex) << 36;
}

void UnpackFocusPosition(quint64 position, int& viewIndex, int& lineIndex, int& inverterIndex) {
    viewIndex = int(position >> 12 & 0xFFF);
    lineIndex = int(position >> 24 & 0xFFF);
    inverterIndex = int(position >> 36 & 0xFFF);
}

namespace {
// Whether a text read from the file holds a NUL character (a binary file).
// Asked of every key and value of a file of hundreds of thousands: a plain
// loop over these short texts costs less than a library search call.
bool HasNulChar(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() == 0)
            return true;
    return false;
}
} // namespace

QStringList TIdfFolders::SearchFolders() const {
    if (!Folder.isEmpty())
        return {Folder};
    return DefinitionFolders(Data);
}

QString TIdfFolders::Find(const QString& name) const {
    // Files written on other systems may name the definition with a folder.
    const QString base = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    return FindDefinitionFileIn(SearchFolders(), base);
}

// --- The project ------------------------------------------------------------------------------

TInverterContext& TQVProject::InverterContext() const {
    TInverterContext* context = m_inverters ? m_inverters->Context() : nullptr;
    return context ? *context : *m_ownContext;
}

TViewContext& TQVProject::Views() const { return InverterContext().Views(); }

TTroubleReport& TQVProject::TroubleReport() const {
    const TInverterContext* context = m_inverters ? m_inverters->Context() : nullptr;
    return context ? context->TroubleReport() : m_ownTroubleReport;
}

TQVProject::TQVProject(TMainServices& services) : TQVProject(*new TInverterCollection, services) {
    m_ownInverters.reset(m_inverters);
}

TQVProject::TQVProject(TInverterCollection& inverters, TMainServices& services,
                       TProjectOwner* owner)
    : m_ownContext(std::make_unique<TInverterContext>(services)), m_inverters(&inverters),
      m_services(services), m_owner(owner) {
    TreeNode = std::make_unique<TTViewNodeHandler>(NodeKindProjectItem, nullptr, this, &Views().NodeHandlers());
    PropertyGroup = std::make_unique<TVisualGroup>(PropertyColumns, nullptr, evgProperties, Views());
    auto add = [this](const char* key, quint16 caption) {
        TInvParam* p = PropertyGroup->AddProperty(QLatin1String(key), GetMLText(caption));
        p->OnChange = [this](TInvParam* param, TExecFlow*) { propertyChanged(param); };
        return p;
    };
    NameParam = add("Project name", MLPrjName);
    VersionParam = add("Version", MLPrjVersion);
    AuthorParam = add("Author", MLPrjAuthor);
    CompanyParam = add("Company", MLPrjCompany);
    CommentParam = add("Comment", MLPrjComment);
    NameParam->EditDesc().AccessType = eatReadonly;
    NameParam->CurAccessType = eatReadonly;
    NameParam->StoredProperty = false;
    // A new project leaves the collection alone: the open project, if any,
    // still owns what is in it.
    m_committed = false;
    Clear();
    m_committed = true;
}

TQVProject::~TQVProject() {
    freeContents();
}

void TQVProject::freeContents() {
    // The templates go before the inverters they are attached to.
    releaseOrphanTemplates();
    m_templates.clear();
    if (m_committed)
        m_inverters->ClearUserInverters();
    m_loaded.clear();
    Unloaded.clear();
    freeLines();
}

TTemplate* TQVProject::AttachTemplate(std::unique_ptr<TTemplate> templ) {
    if (!templ || !templ->Inverter())
        return nullptr;
    // A template the user attached is in its inverter's list already; one
    // read with the project joins it quietly. Either way it knows the
    // inverter it is stored with, so that removing it takes it out again.
    const bool wasModified = templ->Modified;
    templ->AttachToInverter(templ->Inverter(), true);
    templ->Modified = wasModified;
    m_templates.push_back(std::move(templ));
    return m_templates.back().get();
}

void TQVProject::FreeTemplate(const TTemplate* templ) {
    std::erase_if(m_templates, [templ](const auto& t) { return t.get() == templ; });
}

void TQVProject::ReleaseTemplatesOf(const TInverter* inverter) {
    std::erase_if(m_templates, [inverter](const auto& t) { return t->Inverter() == inverter; });
}

void TQVProject::releaseOrphanTemplates() {
    for (auto& t : m_templates) {
        const TInverter* inv = t->Inverter();
        const bool loaded = std::any_of(m_loaded.begin(), m_loaded.end(),
                                        [inv](const auto& i) { return i.get() == inv; });
        // An inverter freed by others: the template must not reach into it.
        if (!loaded && !m_inverters->Contains(inv))
            t->Attached = false;
    }
    std::erase_if(m_templates, [](const auto& t) { return !t->Attached; });
}

void TQVProject::freeLines() {
    const QList<TProductionLine*> lines = Lines;
    Lines.clear();
    qDeleteAll(lines);
}

QString TQVProject::Name() const {
    return NameParam->GetASString();
}

void TQVProject::SetModified(bool modified, qint32) {
    Modified = modified;
    announceModified();
}

void TQVProject::MarkModified() {
    Modified = true;
    announceModified();
}

void TQVProject::announceModified() {
    const bool modified = IsModified();
    if (modified == m_announcedModified)
        return;
    m_announcedModified = modified;
    emit m_notifier->ModifiedChanged(modified);
}

bool TQVProject::IsModified() const {
    return Modified;
}

void TQVProject::propertyChanged(TInvParam* param) {
    MarkModified();
    if (param == NameParam && TreeNode->Node.isValid())
        m_services.DebugTrace(QStringLiteral("Project renamed: ") + Name());
}

void TQVProject::Clear() {
    freeContents();
    NodeStates.clear();
    for (TInvParam* p : {VersionParam, AuthorParam, CompanyParam, CommentParam})
        p->SetPrimaryASString(QString());
    NameParam->SetPrimaryASString(GetMLText(MLProjectUntitled));
    FileName.clear();
    FocusPosition = 0;
    Damaged = false;
    SetModified(false);
}

bool TQVProject::HasInverters() const {
    return !m_inverters->UserInverters().isEmpty();
}

// --- Lines ------------------------------------------------------------------------------------

QString TQVProject::MakeUniqueLineName() const {
    const QString base = GetMLText(mlProdLineCaption);
    // The numbers the lines' names take, once: a name is tried against a set,
    // not against every line.
    std::vector<bool> taken(size_t(Lines.size()) + 1, false);
    for (const TProductionLine* line : Lines) {
        const QString name = line->Name();
        if (name.size() <= base.size() || !SameTextAsciiCase(name.first(base.size()), base))
            continue;
        bool ok = false;
        const int n = QStringView(name).sliced(base.size()).toInt(&ok);
        // Only the text "base" + QString::number(n) is that name.
        if (ok && n >= 1 && size_t(n) < taken.size() &&
            QStringView(name).sliced(base.size()) == QString::number(n))
            taken[size_t(n)] = true;
    }
    int n = 1;
    while (size_t(n) < taken.size() && taken[size_t(n)])
        ++n;
    return base + QString::number(n);
}

TProductionLine* TQVProject::AddLine() {
    auto* line = new TProductionLine(MakeUniqueLineName(), Views());
    QObject::connect(line, &TProductionLine::changed, line, [this] { MarkModified(); });
    Lines.append(line);
    return line;
}

void TQVProject::RemoveLine(TProductionLine* line) {
    if (!Lines.removeOne(line))
        return;
    std::erase_if(Unloaded, [line](const auto& u) { return u->Line == line; });
    for (TInverter* inv : InvertersOf(line)) {
        ReleaseTemplatesOf(inv);
        m_inverters->RemoveAndFree(inv);
    }
    delete line;
}

QList<TInverter*> TQVProject::InvertersInTreeOrder() const {
    QList<TInverter*> withNode, without;
    for (TInverter* inv : m_inverters->UserInverters())
        (inv->TreeNode && inv->TreeNode->Node.isValid() ? withNode : without).append(inv);
    std::stable_sort(withNode.begin(), withNode.end(), [](TInverter* a, TInverter* b) {
        return TreePath(a->TreeNode->Node) < TreePath(b->TreeNode->Node);
    });
    return withNode + without;
}

QList<TUnloadedInverter*> TQVProject::UnloadedOf(const TProductionLine* line) const {
    QList<TUnloadedInverter*> list;
    for (const auto& u : Unloaded)
        if (u->Line == line)
            list.append(u.get());
    return list;
}

QList<TInverter*> TQVProject::InvertersOf(const TProductionLine* line) const {
    QList<TInverter*> list;
    for (TInverter* inv : InvertersInTreeOrder())
        if (inv->ProductionLine == line)
            list.append(inv);
    return list;
}

// --- Saving -----------------------------------------------------------------------------------

bool TQVProject::SaveToFile(const QString& fileName, bool adopt) {
    if (Damaged && !FileName.isEmpty() &&
        QFileInfo(fileName).absoluteFilePath() == QFileInfo(FileName).absoluteFilePath()) {
        // The file holds more than could be read; the save would drop it.
        const QString question =
            QStringLiteral("The project file %1 was damaged when it was opened; what could not be "
                           "read is not in the project and is lost when the file is replaced.\n"
                           "Replace the file anyway?")
                .arg(fileName);
        if (m_services.MsgBox(question, GetMLText(MLPrjName), MB_YESNO | MB_ICONWARNING) != IDYES) {
            m_services.ShowStatusMsg(GetMLText(MLSaveProjectCanceled), 1);
            return false;
        }
    }
    // The validation report: user settings and defaults out of range.
    QStringList lines;
    for (TInverter* inv : m_inverters->UserInverters()) {
        TVisualGroup* master = inv->MasterGroup;
        if (!master)
            continue;
        const QList<TVGroupEntry*> entries = master->Entries();
        bool headed = false;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const TInvParam* p = entries[i]->Param;
            int reason = 0;
            if (!p || (p->IsInRange(ehiOFFLineEdit, std::nullopt, reason) &&
                       p->IsInRange(ehiDefault, std::nullopt, reason)))
                continue;
            if (!headed) {
                lines << FormatMLText(MLTemplateOutRanged, {inv->Name() + QLatin1Char('.') + master->Name});
                headed = true;
            }
            lines << QStringLiteral("  ") + p->Desc().Ident;
        }
    }
    if (!lines.isEmpty()) {
        // The lines of out-of-range values under the save command's caption;
        // OK goes on with the save.
        const QString caption = m_owner ? m_owner->SaveCommandCaption() : TProjectOwner::DefaultSaveCommandCaption();
        const bool goOn = m_services.MsgBox(lines.join(QLatin1Char('\n')), caption,
                                            MB_OKCANCEL | MB_ICONWARNING) == IDOK;
        if (!goOn) {
            m_services.ShowStatusMsg(GetMLText(MLSaveProjectCanceled), 1);
            return false;
        }
    }

    TIniLikeFileEngine engine;
    engine.WriteCall = WriteCall;
    bool ok = engine.OpenForWrite(fileName);
    if (ok) {
        WriteToEngine(engine);
        ok = engine.Close();
    }
    if (!ok) {
        const QString full = DiskFullText(fileName, engine.LastError());
        m_services.ShowStatusMsg(
            full.isEmpty() ? GetMLText(MLFileNotWriteable) + QStringLiteral(": ") + fileName +
                                 QStringLiteral(" (") + engine.LastError() + QLatin1Char(')')
                           : full,
            1, 2);
        return false;
    }
    if (adopt) {
        FileName = fileName;
        NameParam->SetPrimaryASString(ExtractFileBaseName(fileName));
        Damaged = false;
        SetModified(false);
    }
    return true;
}

void TQVProject::WriteToEngine(TIniLikeFileEngine& engine) {
    engine.WriteLine(QStringLiteral("[General]"));
    engine.WriteValue(QStringLiteral("Fileversion"), ProjectFileVersion);
    engine.WriteValue(QStringLiteral("SoftwareVersion"), TMainServices::GetVersionText());
    engine.WriteLine(QStringLiteral("FocusPosition=$") +
                     QStringLiteral("%1").arg(FocusPosition, 12, 16, QLatin1Char('0')).toUpper());
    PropertyGroup->WritePropertyValues(engine);
    const QList<TInverter*> ordered = InvertersInTreeOrder();
    for (TProductionLine* line : Lines) {
        engine.WriteLine(QString());
        engine.WriteLine(QStringLiteral("[ProductionLine]"));
        line->PropertyGroup->WritePropertyValues(engine);
        // The sections kept as read go back after as many of the line's
        // inverters as came before them in the file.
        const QList<TUnloadedInverter*> unloaded = UnloadedOf(line);
        qsizetype nextUnloaded = 0;
        int written = 0;
        auto writeUnloadedUpTo = [&](int position) {
            for (; nextUnloaded < unloaded.size() && unloaded[nextUnloaded]->Position <= position; ++nextUnloaded) {
                engine.WriteLine(QString());
                for (const QString& text : unloaded[nextUnloaded]->Lines)
                    engine.WriteLine(text);
            }
        };
        for (TInverter* inv : ordered) {
            if (inv->ProductionLine != line)
                continue;
            writeUnloadedUpTo(written++);
            engine.WriteLine(QString());
            engine.WriteLine(QStringLiteral("[Inverter]"));
            const auto state = NodeStates.find(inv);
            const bool expanded = state == NodeStates.end() || state->second != 0;
            engine.WriteValue(QStringLiteral("TvNodeState"), expanded ? 1 : 0);
            inv->WriteProjectSection(engine, &TTemplate::SaveToEngine);
        }
        writeUnloadedUpTo(std::numeric_limits<int>::max());
    }
}

// --- Loading ----------------------------------------------------------------------------------

bool TQVProject::LoadFromFile(const QString& fileName) {
    TTroubleReport& report = TroubleReport();
    report.Clear();
    m_committed = false;
    Clear();

    TLoadState s;
    s.Report = &report;
    s.FileName = fileName;
    // The file is read and decoded a block at a time (a project of many
    // drives is large). A file that another program cuts or extends while it
    // is read is refused: the reader says so at the end, and nothing of the
    // load is kept.
    TIniLikeFileEngine engine;
    engine.XmlMode = true;
    s.Engine = &engine;
    if (!engine.OpenFile(fileName, MaxReadFileSize)) {
        report.AddError(engine.LastError());
        report.AddError(GetMLText(mlProjectFileVerOlder));
        report.RequestShow();
        return false;
    }
    TMainServices& main = m_services;
    const QString loading = FormatMLText(MLLoadingProject, {fileName});
    main.ShowStatusMsg(loading, 1);
    report.AddLine(loading);
    main.UpdateProgress(0, this, 0, qint32(engine.GetSize()), 0);

    QString key, value;
    bool isSection = false;
    bool first = true;
    bool damaged = false;
    quint32 entries = 0;
    while (engine.ReadEntry(key, value, isSection)) {
        if ((++entries & 0xFF) == 0) // progress every 256 entries
            main.UpdateProgress(0, this, 0, qint32(engine.GetSize()), qint32(engine.GetPosition()));
        const bool binary = !engine.NulFree() &&
                            (HasNulChar(key) || HasNulChar(value) || HasNulChar(engine.XmlValue));
        if (binary || (first && !(isSection && key == QLatin1String("general")))) {
            report.AddError(QStringLiteral("%1, line %2: %3")
                                .arg(fileName)
                                .arg(s.LineNo())
                                .arg(binary ? QStringLiteral("the line is not text")
                                            : QStringLiteral("not a project file (the file must "
                                                             "begin with [General])")));
            damaged = true;
            break;
        }
        first = false;
        if (isSection) {
            s.InRowSection = IsRowSection(key);
            handleSection(s, key);
        }
        else if (engine.XmlDepth > 0 || !engine.XmlClosedPath.isEmpty() || engine.XmlHasValue)
            handleElement(s, engine);
        else if (!s.Skipping)
            s.InRowSection ? handleRowKey(s, key, value) : handleKey(s, key, value);
        if (!s.Refused.isEmpty())
            break;
    }
    // A read error or a change of the file while it was read ends the
    // entries early: the load is refused.
    if (!engine.LastError().isEmpty() && s.Refused.isEmpty())
        s.Refused = engine.LastError() + QStringLiteral("; the project is not loaded");
    // A file cut off by a failed copy or a full disk: its end shows it, since
    // this program ends every line and closes what it opens.
    QStringList cut;
    if (!first && s.Refused.isEmpty()) {
        if (engine.EndsInsideLine())
            cut << QStringLiteral("its last line is cut off");
        if (engine.XmlDepth > 0)
            cut << QStringLiteral("it ends inside the element <%1>")
                       .arg(engine.XmlPath.section(QLatin1Char('/'), -2, -2));
        if (s.RecordOpen && s.FileVersion >= ProjectFileVersion && s.Inv && !s.InvFailed &&
            engine.Section == QLatin1String("customizeparameter"))
            cut << QStringLiteral("it ends inside the stored values of parameter %1 of inverter %2")
                       .arg(s.Record ? s.IdentOf(*s.Record).toString() : QString(), s.Inv->Name());
        else if (engine.XmlDepth == 0)
            cut << UnfinishedInverter(s);
        cut.removeAll(QString());
    }
    engine.Close();
    main.EndProgress(this);
    if (damaged || first || !s.Refused.isEmpty()) {
        if (first)
            report.AddError(QStringLiteral("%1: the file holds no project").arg(fileName));
        if (!s.Refused.isEmpty())
            report.AddError(s.Refused);
        m_templates.clear();
        m_loaded.clear();
        Unloaded.clear();
        freeLines();
        NodeStates.clear();
        report.RequestShow();
        return false;
    }

    FileName = fileName;
    NameParam->SetPrimaryASString(ExtractFileBaseName(fileName));
    main.ShowStatusMsg(FormatMLText(mlProjectLoaded, {fileName}), 1);

    if (s.FileVersion > ProjectFileVersion)
        report.AddError(FormatMLText(mlProjectFileVerNewer, {s.SoftwareVersion}));
    else if (s.FileVersion < 305)
        report.AddError(GetMLText(mlProjectFileVerOlder));
    finishInverter(s, false);
    for (const auto& inv : m_loaded) {
        inv->Reader().CheckASComplete(false);
        inv->UpdateRenamedFlag();
    }
    if (s.Unreported > 0)
        report.AddError(QStringLiteral("%1: %2 more lines of this file are not taken (not listed)")
                            .arg(fileName)
                            .arg(s.Unreported));
    SetModified(false);
    if (!cut.isEmpty()) {
        // What could be read stays; saving over the file asks first.
        Damaged = true;
        const QString text = QStringLiteral("The project file %1 is damaged: %2")
                                 .arg(fileName, cut.join(QStringLiteral("; ")));
        report.AddError(text);
        main.ShowStatusMsg(text, 1);
    }
    report.RequestShow();
    return true;
}

void TQVProject::Commit() {
    for (auto& inv : m_loaded)
        m_inverters->Add(std::move(inv));
    m_loaded.clear();
    m_committed = true;
}

void TQVProject::handleSection(TLoadState& s, const QString& name) {
    if (s.Engine->RawLines == &s.RowLines)
        finishUnboundRow(s, true);
    // A stored parameter row: most sections of a project (LoadFromFile has
    // told it by the name already).
    if (s.InRowSection) {
        s.Skipping = false;
        s.Record = nullptr;
        s.RecordOpen = false;
        s.RowEmpty = true;
        return;
    }
    if (s.Skipping) {
        if (name == QLatin1String("parameter"))
            return;
        s.Skipping = false;
    }
    if (name == QLatin1String("paramtemplate")) {
        if (++s.TemplateCount > MaxTemplates)
            return s.Refuse(QStringLiteral("more than %1 templates").arg(MaxTemplates));
        if (s.Inv)
            readTemplate(s);
    } else if (name == QLatin1String("template")) {
        if (s.Inv)
            s.Skipping = true;
    } else if (name == QLatin1String("inverter")) {
        if (++s.InverterCount > MaxInverters)
            return s.Refuse(QStringLiteral("more than %1 inverters").arg(MaxInverters));
        if (!s.Line) {
            // An inverter before any production line (a hand-edited file)
            // is kept in a line of its own rather than dropped; the
            // inverters that follow it up to the next line join it.
            if (++s.LineCount > MaxLines)
                return s.Refuse(QStringLiteral("more than %1 production lines").arg(MaxLines));
            s.Line = AddLine();
            s.LinePosition = 0;
            s.Error(QStringLiteral("%1, line %2: the inverter section comes before any production "
                                   "line; it is put into the new production line %3")
                        .arg(s.FileName)
                        .arg(s.LineNo())
                        .arg(s.Line->Name()));
        }
        finishInverter(s);
        m_loaded.push_back(
            std::make_unique<TInverter>(QStringLiteral("InverterFromFileLoad"), false, s.Line, InverterContext(),
                                        TClock::System(), m_inverters->Host()));
        s.Inv = m_loaded.back().get();
        // The section is kept as read until its definition file has loaded.
        s.InvLines = QStringList{s.Engine->LastRawLine().toString()};
        s.Engine->RawLines = &s.InvLines;
        s.UnloadedName.clear();
        s.UnloadedReason.clear();
        s.Inv->SetScriptMonitor(m_inverters->ScriptMonitor());
        s.InvFailed = false;
        s.HasIdf = false;
        s.InvLineNo = s.LineNo();
        s.InvHasSettings = false;
        s.InvHasMaster = false;
        s.VexoBad = false;
        s.StoredFilter.clear();
    } else if (name == QLatin1String("productionline")) {
        if (++s.LineCount > MaxLines)
            return s.Refuse(QStringLiteral("more than %1 production lines").arg(MaxLines));
        finishInverter(s);
        s.Inv = nullptr;
        s.InvFailed = false;
        TProductionLine* line = AddLine();
        s.Line = line;
        s.LinePosition = 0;
    } else if (name == QLatin1String("allparameters")) {
        s.InvHasMaster = s.Inv != nullptr;
    } else if (name != QLatin1String("general") &&
               name != QLatin1String("restrictions") && name != QLatin1String("paramfilterinfo")) {
        s.Error(FormatMLText(MLSectionIdentNotSupp, {name}));
    }
}

namespace {

// The keys of a stored parameter row ([customizeparameter]), looked up in
// one step: a project holds thousands of rows.
enum class ERowKey { Unknown, Identifier, UserSetting, UserSettingChanged, ActualSetting, DecPlaces,
                     AccessType, Derived };

struct RRowKey {
    std::u16string_view Name;
    ERowKey Key;
};

// In the order this program writes a row's keys.
constexpr std::array<RRowKey, 13> RowKeys{{
    {u"identifier", ERowKey::Identifier},
    {u"usersetting", ERowKey::UserSetting},
    {u"usersettingchanged", ERowKey::UserSettingChanged},
    {u"actualsetting", ERowKey::ActualSetting},
    {u"decplaces", ERowKey::DecPlaces},
    {u"accesstype", ERowKey::AccessType},
    {u"rangelow", ERowKey::Derived},
    {u"rangehigh", ERowKey::Derived},
    {u"defaultvalue", ERowKey::Derived},
    {u"unit", ERowKey::Derived},
    {u"asunit", ERowKey::Derived},
    {u"inactive", ERowKey::Derived},
    {u"deactivatedmenuentrys", ERowKey::Derived},
}};

// The names differ mostly in length: a key is compared, as a block of
// memory, only with the names of its own length (at most two), found by a
// table indexed by the length.
constexpr size_t LongestRowKey = 21;
static_assert(LongestRowKey <= 24, "SameRowKeyName compares at most 48 bytes");

struct RRowKeysByLength {
    // Indexes into RowKeys (-1: none), two per length.
    std::array<std::array<qint8, 2>, LongestRowKey + 1> Index{};
};

constexpr RRowKeysByLength MakeRowKeysByLength() {
    RRowKeysByLength t;
    for (auto& pair : t.Index)
        pair = {-1, -1};
    for (size_t i = 0; i < RowKeys.size(); ++i) {
        auto& pair = t.Index[RowKeys[i].Name.size()];
        (pair[0] < 0 ? pair[0] : pair[1]) = qint8(i);
    }
    return t;
}

constexpr bool RowKeyLengthsFit() {
    for (const RRowKey& k : RowKeys)
        if (k.Name.size() > LongestRowKey || k.Name.size() < 4)
            return false;
    // No third name of one length.
    int count[LongestRowKey + 1] = {};
    for (const RRowKey& k : RowKeys)
        if (++count[k.Name.size()] > 2)
            return false;
    return true;
}
static_assert(RowKeyLengthsFit(),
              "row key names: at most two of one length, 4 to LongestRowKey characters");

constexpr RRowKeysByLength RowKeysByLength = MakeRowKeysByLength();

// Equal names of `size` (4 to 24) UTF-16 characters, compared eight bytes
// at a time without a loop; the last block overlaps the one before it.
bool SameRowKeyName(const QChar* a, const char16_t* b, size_t size) {
    const auto* x = reinterpret_cast<const char*>(a);
    const auto* y = reinterpret_cast<const char*>(b);
    const size_t bytes = size * sizeof(char16_t);
    auto differ = [x, y](size_t at) {
        quint64 u, v;
        std::memcpy(&u, x + at, sizeof u);
        std::memcpy(&v, y + at, sizeof v);
        return u != v;
    };
    if (differ(0) || differ(bytes - 8))
        return false;
    if (bytes > 16 && differ(8))
        return false;
    if (bytes > 24 && differ(16))
        return false;
    if (bytes > 32 && differ(24))
        return false;
    if (bytes > 40 && differ(32))
        return false;
    return true;
}

ERowKey RowKeyOf(const QString& key) {
    const size_t size = size_t(key.size());
    if (size > LongestRowKey)
        return ERowKey::Unknown;
    for (const qint8 i : RowKeysByLength.Index[size]) {
        if (i < 0)
            break;
        const RRowKey& k = RowKeys[size_t(i)];
        const char16_t* name = k.Name.data();
        if (key.constData()[0].unicode() == name[0] && SameRowKeyName(key.constData(), name, size))
            return k.Key;
    }
    return ERowKey::Unknown;
}

} // namespace

void TQVProject::handleRowKey(TLoadState& s, const QString& key, const QString& value) {
    s.RowEmpty = false;
    if (!s.Inv)
        return;
    const ERowKey rowKey = RowKeyOf(key);
    if (rowKey == ERowKey::Identifier) {
        s.Record = nullptr;
        s.RecordOpen = true;
        if (s.Records.size() >= size_t(MaxRows))
            return s.Refuse(QStringLiteral("more than %1 stored parameters of inverter %2")
                                .arg(MaxRows)
                                .arg(s.Inv->Name()));
        if (s.Inv->MasterGroup) {
            s.Records.push_back(TParamMetaData{});
            s.Record = &s.Records.back();
            // Kept in the pool: sharing the reader's string would make the
            // reader allocate a new one for the next entry, and a string of
            // its own would cost an allocation per row.
            QStringView ident(value);
            if (!ident.isEmpty() && (ident.front().isSpace() || ident.back().isSpace()))
                ident = ident.trimmed();
            s.Record->IdentAt = s.IdentPool.size();
            s.Record->IdentSize = ident.size();
            s.IdentPool.append(ident);
            if (s.HasIdf && !s.InvFailed) {
                // Bound now: a row that no parameter takes is kept as read.
                // Exact identifiers through the hash; a code such as A01 by
                // the scan. The pool's characters as they stand, without a copy.
                const QString name = QString::fromRawData(s.IdentPool.constData() + s.Record->IdentAt,
                                                          s.Record->IdentSize);
                TInvParam* p = s.Inv->Params.FindByIdentifier(name);
                if (!p)
                    p = s.Inv->Params.FindByIdentOrCode(name);
                s.Record->Param = p;
                s.Record->Resolved = true;
                if (!p) {
                    s.UnboundIdents.append(QString(name.constData(), name.size()));
                    s.RowLines = QStringList{QStringLiteral("[customizeparameter]"),
                                             s.Engine->LastRawLine().toString()};
                    s.Engine->RawLines = &s.RowLines;
                }
            }
        }
        return;
    }
    TParamMetaData* r = s.Record;
    switch (rowKey) {
    case ERowKey::AccessType:
        s.RecordOpen = false; // the last key this program writes to a row
        break;
    case ERowKey::UserSetting:
        if (r) {
            r->UserSetting = ReadCell(value);
            r->HasUserSetting = true;
        }
        break;
    case ERowKey::UserSettingChanged:
        if (r && r->HasUserSetting)
            r->UserSettingChanged = ReadFlag(value, true);
        break;
    case ERowKey::ActualSetting:
        if (r) {
            if (s.OldVersion && s.Inv->InvClass() == eicKT_Q9 &&
                s.IdentOf(*r).compare(QLatin1String("IDENT_Label"), Qt::CaseInsensitive) == 0) {
                QString v = value;
                for (const TLabelFix& fix : OldKtQ9Labels)
                    if (v == QLatin1String(fix.From))
                        v = QLatin1String(fix.To);
                r->ActualSetting = ReadCell(v);
            } else {
                r->ActualSetting = ReadCell(value);
            }
        }
        break;
    case ERowKey::DecPlaces:
        if (r) {
            // The file's own are one digit.
            if (value.size() == 1 && value[0] >= u'0' && value[0] <= u'9') {
                r->DecPlaces = value[0].unicode() - u'0';
                break;
            }
            bool ok = false;
            r->DecPlaces = value.trimmed().toInt(&ok);
            if (!ok)
                r->DecPlaces = -1;
        }
        break;
    case ERowKey::Derived:
        // Derived from the definition and the values; read, not applied.
        break;
    default:
        s.Error(FormatMLText(MLPropIdentNotSupp, {s.Inv->Name() + QLatin1Char('.') + key}));
        break;
    }
}

void TQVProject::handleKey(TLoadState& s, const QString& key, const QString& value) {
    const QString& section = s.Engine->Section;
    auto notSupported = [&](const QString& what) {
        s.Error(FormatMLText(MLPropIdentNotSupp, {what}));
    };
    if (section == QLatin1String("general")) {
        if (key == QLatin1String("project name")) {
            // The name is the file's base name, whatever the file says.
        } else if (PropertyGroup->SetPropertyFromText(key, value)) {
        } else if (key == QLatin1String("projectname")) {
        } else if (key == QLatin1String("fileversion")) {
            bool ok = false;
            s.FileVersion = value.trimmed().toInt(&ok);
            if (!ok)
                s.FileVersion = 0;
        } else if (key == QLatin1String("quorvelversion") ||
                   key == QLatin1String("softwareversion")) {
            s.SoftwareVersion = value;
            s.OldVersion = IsOldSoftwareVersion(value);
        } else if (key == QLatin1String("focusposition")) {
            const QString t = value.trimmed();
            bool ok = false;
            FocusPosition = t.startsWith(QLatin1Char('$')) ? t.mid(1).toULongLong(&ok, 16)
                                                           : t.toULongLong(&ok, 10);
            if (!ok)
                FocusPosition = 0;
        } else {
            notSupported(key);
        }
        return;
    }
    if (section == QLatin1String("productionline")) {
        if (!s.Line || !s.Line->PropertyGroup->SetPropertyFromText(key, value))
            notSupported(key);
        return;
    }
    if (section == QLatin1String("inverter")) {
        if (!s.Inv)
            return;
        if (key == QLatin1String("tvnodestate")) {
            bool ok = false;
            const int state = value.trimmed().toInt(&ok);
            NodeStates[s.Inv] = ok ? state : 1;
        } else if (!s.InvFailed && s.Inv->PropertyGroup->SetPropertyFromText(key, value)) {
            if (key == QLatin1String("ident_label")) {
                TInvParam* label = s.Inv->Roles.Label;
                if (!label) {
                    s.Error(QStringLiteral("In target Inverter's IDF file ") + s.Inv->IdfFileName +
                            QStringLiteral(" important parameter Ident_Label is missing, please "
                                           "update the software"));
                } else if (label->GetAS().Valid) {
                    // An unset label (written as a blank) names no model to check.
                    const qint32 v = label->GetAS().Value;
                    const bool known = std::any_of(
                        label->MenuItems->begin(), label->MenuItems->end(),
                        [v](const RValString& e) { return e.Value == v; });
                    if (!known)
                        s.Error(GetMLText(mlPrjFileErrInvType) + QStringLiteral(" (IDF file ") +
                                s.Inv->IdfFileName +
                                QStringLiteral(" does't support the needed Ident_Label value)"));
                }
            }
        } else if (key == QLatin1String("iex address")) {
        } else if (key == QLatin1String("idf")) {
            s.HasIdf = true;
            // Only a file of the definition folders, named by its base name.
            // Found once per name and load: a project names few models for
            // many inverters, and each look-up asks the file system.
            auto known = s.IdfPaths.constFind(value);
            if (known == s.IdfPaths.constEnd())
                known = s.IdfPaths.insert(value, IdfFolders.Find(value));
            const QString path = *known;
            if (path.isEmpty() || !s.Inv->LoadIdf(path)) {
                s.Error(QStringLiteral("%1, line %2: the definition file \"%3\" cannot be loaded from %4")
                            .arg(s.FileName)
                            .arg(s.LineNo())
                            .arg(value, IdfFolders.SearchFolders().join(QStringLiteral(", "))));
                s.InvFailed = true;
                s.UnloadedReason = (path.isEmpty() ? QStringLiteral("definition file %1 not found")
                                                   : QStringLiteral("definition file %1 not loadable"))
                                       .arg(value.trimmed());
            } else if (s.Engine->RawLines == &s.InvLines) {
                // An inverter: its section need not be kept as read.
                s.Engine->RawLines = nullptr;
                s.InvLines.clear();
            }
        } else if (s.InvFailed && key == QLatin1String("inverter name")) {
            s.UnloadedName = value.trimmed();
        } else if (s.InvFailed || ((key == QLatin1String("ident_motora") ||
                                    key == QLatin1String("ident_motorb")) &&
                                   s.FileVersion <= 309)) {
        } else {
            notSupported(s.Inv->Name() + QLatin1Char('.') + key);
        }
        return;
    }
    if (section == QLatin1String("restrictions")) {
        if (!ReadFlag(value, true))
            s.Error(QStringLiteral("Warning: This Software version does not support the old system "
                                   "of Restrictions as contained in this file. Please use Parameter "
                                   "Filters instead"));
        return;
    }
    if (section == QLatin1String("allparameters")) {
        if (key == QLatin1String("all parameters name")) {
            if (s.Inv && s.Inv->MasterGroup)
                s.Inv->MasterGroup->Name = value;
        } else {
            notSupported(key);
        }
        return;
    }
    if (section == QLatin1String("paramfilterinfo")) {
        if (key == QLatin1String("paramfilerorgfile"))
            s.StoredFilter = value.trimmed();
        return;
    }
    notSupported(key);
}

void TQVProject::handleElement(TLoadState& s, TIniLikeFileEngine& engine) {
    if (!s.Inv || s.InvFailed)
        return;
    if (engine.XmlOpenPath.startsWith(QLatin1String("xml/invsettings/")) ||
        engine.XmlValuePath.startsWith(QLatin1String("xml/invsettings/"))) {
        s.InvHasSettings = true;
        s.FileHasSettings = true;
    }
    if (engine.XmlDepth == 1 && engine.XmlOpenPath == QLatin1String("xml/vexo/") &&
        !engine.XmlHasValue && engine.XmlClosedPath.isEmpty()) {
        s.Inv->ProgramImage.clear();
        s.VexoBad = false;
        return;
    }
    if (!engine.XmlHasValue)
        return;
    const QString& path = engine.XmlValuePath;
    if (path == QLatin1String("xml/vexo/vexoraw/")) {
        if (s.VexoBad)
            return;
        const QString text = engine.XmlValue.trimmed();
        const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
        const bool hex = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
        });
        if (!hex || text.size() % 2 != 0) {
            s.Error(QStringLiteral("%1, line %2: bad hexadecimal digits in the sequence program of "
                                   "inverter %3; the sequence program is not loaded")
                        .arg(s.FileName)
                        .arg(s.LineNo())
                        .arg(s.Inv->Name()));
            s.Inv->ProgramImage.clear();
            s.VexoBad = true;
            return;
        }
        if (s.Inv->ProgramImage.size() + bytes.size() > MaxProgramBytes)
            return s.Refuse(QStringLiteral("a sequence program of inverter %1 larger than %2 bytes")
                                .arg(s.Inv->Name())
                                .arg(MaxProgramBytes));
        s.Inv->ProgramImage.append(bytes);
        m_services.DebugTrace(QStringLiteral("So far, loaded from file ") +
                              QString::number(s.Inv->ProgramImage.size()) +
                              QStringLiteral(" bytes of Vexo raw data"));
    } else if (path == QLatin1String("xml/invsettings/remotenodename/")) {
        s.Inv->RemoteNodeName = engine.XmlValue;
    } else if (path == QLatin1String("xml/invsettings/remotenodename_old00/")) {
        s.Inv->RemoteNodeNameOld = engine.XmlValue;
    }
}

void TQVProject::readTemplate(TLoadState& s) {
    if (s.InvFailed) {
        // The sections of a template of an inverter left out are passed over.
        TTemplateSection skipped;
        skipped.Read(*s.Engine, true);
        return;
    }
    try {
        std::unique_ptr<TTemplate> templ =
            ReadTemplate(*s.Engine, s.Inv, 5, m_services, true, IdfFolders, s.Report);
        if (templ && templ->Inverter() == s.Inv)
            AttachTemplate(std::move(templ));
    } catch (const EQvError& e) {
        s.Error(QStringLiteral("%1, line %2: %3").arg(s.FileName).arg(s.LineNo()).arg(e.message()));
    }
}

void TQVProject::finishUnboundRow(TLoadState& s, bool atHeader) {
    s.Engine->RawLines = nullptr;
    if (atHeader && !s.RowLines.isEmpty())
        s.RowLines.removeLast(); // the next section's header
    while (!s.RowLines.isEmpty() && s.RowLines.last().trimmed().isEmpty())
        s.RowLines.removeLast();
    s.Unbound.append(QString());
    s.Unbound.append(s.RowLines);
    s.RowLines.clear();
}

void TQVProject::finishInverter(TLoadState& s, bool atHeader) {
    if (s.Engine->RawLines == &s.RowLines)
        finishUnboundRow(s, atHeader);
    TInverter* inv = s.Inv;
    if (!inv)
        return;
    if (!s.InvFailed && !s.HasIdf) {
        s.Error(QStringLiteral("%1, line %2: the inverter section names no definition file "
                               "(IDF=); the inverter is left out")
                    .arg(s.FileName)
                    .arg(s.InvLineNo));
        s.InvFailed = true;
        s.UnloadedReason = QStringLiteral("no definition file named");
    }
    if (s.InvFailed) {
        // Left out of the project (its definition loader said why); its
        // section stays in the project as it was read, so that a save
        // writes it back.
        auto kept = std::make_unique<TUnloadedInverter>();
        kept->Line = s.Line;
        kept->Position = s.LinePosition;
        kept->Name = s.UnloadedName;
        if (kept->Name.isEmpty() && inv->Name() != QLatin1String("InverterFromFileLoad"))
            kept->Name = inv->Name();
        kept->Reason = s.UnloadedReason;
        kept->Lines = std::move(s.InvLines);
        if (atHeader && !kept->Lines.isEmpty())
            kept->Lines.removeLast(); // the next section's header
        while (!kept->Lines.isEmpty() && kept->Lines.last().trimmed().isEmpty())
            kept->Lines.removeLast();
        // Said besides the loader's error line.
        s.Report->AddLine(QStringLiteral("%1, line %2: inverter %3 is not loaded (%4); its section "
                                         "is kept as it is and saved with the project")
                              .arg(s.FileName)
                              .arg(s.InvLineNo)
                              .arg(kept->Name.isEmpty() ? QStringLiteral("without a name") : kept->Name,
                                   kept->Reason));
        Unloaded.push_back(std::move(kept));
        ReleaseTemplatesOf(inv);
        NodeStates.erase(inv);
        std::erase_if(m_loaded, [inv](const auto& i) { return i.get() == inv; });
    } else {
        ++s.LinePosition;
        // Stored rows no parameter took go back into the file unchanged.
        inv->UnboundProjectRows = std::move(s.Unbound);
        if (!s.UnboundIdents.isEmpty())
            m_services.LogLine(
                QStringLiteral("%1: inverter %2: the definition file %3 has no parameter for %4 "
                               "stored value(s) of the project (%5); they are kept unchanged and "
                               "saved with the project")
                    .arg(s.FileName, inv->Name(), QFileInfo(inv->IdfFileName).fileName())
                    .arg(s.UnboundIdents.size())
                    .arg(s.UnboundIdents.join(QStringLiteral(", "))));
        if (m_owner)
            m_owner->ApplyFilter(inv, s.StoredFilter);
        // Without stored rows (a section written by hand) the inverter still
        // starts from its defaults, as one added to a project does: left as
        // the definition loader made it, its user settings would be unset,
        // the next save would store them blank, and the reopened project
        // would run its ChangeUS procedures on those blanks.
        applyParamMetaData(s);
    }
    s.Records.clear();
    s.IdentPool.clear();
    s.Record = nullptr;
    s.Inv = nullptr;
    s.InvFailed = false;
    s.StoredFilter.clear();
    s.Engine->RawLines = nullptr;
    s.InvLines.clear();
    s.Unbound.clear();
    s.UnboundIdents.clear();
}

namespace {
// The label's user setting := its actual setting (the model the property
// line or the stored row gave), unchanged when that is unset.
void LabelFollowsModel(TInvParam* label) {
    const RInverterValue model = label->GetPrimaryAS();
    if (!label->Desc().InverterProperty || !model.Valid)
        return;
    label->UserSetting.Value = model.Value;
    label->UserSetting.Valid = true;
    label->UserSetting.Changed = false;
    label->OldUserSetting = label->UserSetting;
}
} // namespace

// Gives the inverter the values its [customizeparameter] sections hold: the
// defaults first (the label's ChangeAS may change them), the actual settings,
// then the user settings in the order their ChangeUS procedures need, each
// with the changed mark the file gave it.
void TQVProject::applyParamMetaData(TLoadState& s) {
    TInverter* inv = s.Inv;
    struct TBound {
        TInvParam* Param;
        const TParamMetaData* Record;
    };
    std::vector<TBound> bound;
    bound.reserve(s.Records.size());
    for (const TParamMetaData& r : s.Records) {
        // Exact identifiers through the hash; a code such as A01 by the scan.
        // The pool's characters as they stand, without a copy.
        TInvParam* p = r.Param;
        if (!r.Resolved) {
            const QString ident = QString::fromRawData(s.IdentPool.constData() + r.IdentAt, r.IdentSize);
            p = inv->Params.FindByIdentifier(ident);
            if (!p)
                p = inv->Params.FindByIdentOrCode(ident);
        }
        if (p)
            bound.push_back({p, &r});
    }
    auto rescaled = [](const TInvParam* p, const TParamMetaData& r, const RInverterValue& v) {
        if (!v.Valid || r.DecPlaces < 0 || r.DecPlaces == p->Desc().DecimalPlaces)
            return v;
        RInverterValue out;
        RescaleInvValue(p->Magnification, v, r.DecPlaces, out);
        return out;
    };

    // The label's procedures run inside the resets: they see the model of
    // the property line.
    if (inv->Roles.Label)
        LabelFollowsModel(inv->Roles.Label);
    inv->SetAllToDefault(NewExecFlow(eecMetaParamDataSetsDefaults));
    for (const TBound& b : bound) {
        const RInverterValue as = rescaled(b.Param, *b.Record, b.Record->ActualSetting);
        b.Param->ActualSetting[0] = as;
    }
    if (TInvParam* label = inv->Roles.Label) {
        // The label's user setting is the model the project names: its
        // ChangeAS may take the model from "us", which the defaults have just
        // set to the definition's model.
        LabelFollowsModel(label);
        label->RecalcChangeAS(NewExecFlow(eecMetaParamDataSetsInvLabel));
        inv->SetAllToDefault(NewExecFlow(eecMetaParamDataSetsDefaults));
        LabelFollowsModel(label);
    }

    // The stored user setting of each parameter (the last row of one that
    // has several, which replaces the earlier ones), by parameter; a setting
    // applied once is cleared.
    std::vector<TStoredUserSetting> stored;
    stored.reserve(bound.size()); // never moves: the index points into it
    TPtrHashIndex<TStoredUserSetting, TStoredUserSettingKey> storedUS;
    storedUS.Reserve(bound.size());
    for (const TBound& b : bound) {
        if (!b.Record->HasUserSetting || !IsTemplateCapable(b.Param))
            continue;
        if (TStoredUserSetting* earlier = storedUS.Find(b.Param)) {
            earlier->Record = b.Record;
            continue;
        }
        stored.push_back({b.Param, b.Record});
        storedUS.Insert(&stored.back());
    }
    auto applyUS = [&](TInvParam* p) {
        TStoredUserSetting* it = storedUS.Find(p);
        if (!it || !it->Record)
            return;
        const TParamMetaData& record = *it->Record;
        it->Record = nullptr;
        const RInverterValue us = rescaled(p, record, record.UserSetting);
        // A value the parameter holds already changes nothing: its ChangeUS
        // runs only for the values the file changes (most of a project stays
        // at the defaults, and the scripts are most of a load's cost).
        if (us.Valid == p->UserSetting.Valid && (!us.Valid || us.Value == p->UserSetting.Value))
            return;
        p->SetColumnValue(ehiOFFLineEdit, us.Value, NewExecFlow(eecProjectLoad), true, QString(),
                          us.Valid);
    };
    if (TVisualGroup* master = inv->MasterGroup) {
        master->ResetDependencyWalk();
        bool unknown = false;
        TVGroupEntry* entry = nullptr;
        while (master->NextInDependencyOrder(0, unknown, entry))
            if (entry && entry->Param)
                applyUS(entry->Param);
    }
    for (const TBound& b : bound)
        applyUS(b.Param);
    // The stored marks: a ChangeUS procedure may have marked what it changed.
    for (const TBound& b : bound) {
        if (!b.Record->HasUserSetting || !IsTemplateCapable(b.Param))
            continue;
        b.Param->UserSetting = rescaled(b.Param, *b.Record, b.Record->UserSetting);
        b.Param->UserSetting.Changed = b.Record->UserSetting.Valid && b.Record->UserSettingChanged;
        b.Param->OldUserSetting = b.Param->UserSetting;
    }
}

QList<TVisualGroup*> TQVProject::AllViews() const {
    QList<TVisualGroup*> views{PropertyGroup.get()};
    for (const TProductionLine* line : Lines)
        views << line->PropertyGroup.get();
    for (TInverter* inv : m_inverters->UserInverters()) {
        views << inv->PropertyGroup.get();
        for (const auto& view : inv->Groups)
            views << view.get();
    }
    return views;
}

void TQVProject::ApplyGridLines() {
    const TSettings* settings = Views().Settings();
    const bool on = !settings || settings->Flag(TOptionKey::ShowGridLines);
    for (TVisualGroup* view : AllViews())
        if (view && view->Grid)
            view->Grid->ApplyGridLines(on);
}

void TQVProject::DisableTabStops() {
    // The grids take the focus by click only; nothing is kept per view.
}

void TQVProject::ReleaseWizardInterfaces(bool) {
    // No wizard interface is kept by the project in this build.
}

bool OpenProjectFile(std::unique_ptr<TQVProject>& project, TInverterCollection& inverters,
                     TMainServices& services, const QString& fileName, TProjectOwner* owner,
                     const TIdfFolders& idfFolders) {
    auto loaded = std::make_unique<TQVProject>(inverters, services, owner);
    loaded->IdfFolders = idfFolders;
    if (!loaded->LoadFromFile(fileName))
        return false;
    project.reset();
    loaded->Commit();
    project = std::move(loaded);
    return true;
}
