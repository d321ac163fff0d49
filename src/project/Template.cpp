/*
 * Keeps parameter values as rows apart from the inverter and moves them between inverters, stored
 * sections and a grid view. Create binds a template to a given inverter or to a hidden one made
 * from a stored identity; rows are then filled from parameters, stored records or a section read.
 * ApplyToInverter writes them back in an order derived from the ChangeUS includes. The view is
 * made on demand and points into m_rows, so rows and view entries have to come and go together.
 * While a row's ChangeUS script runs, the Script methods read and write the rows in place of the
 * inverter's settings.
 */
#include "project/Template.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/RegularFile.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ScriptFields.h"
#include "drivemodel/ScriptMonitor.h"
#include "common/ValString.h"
#include "inverter/InvMetaInfo.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "project/TemplateConversion.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The unit a shown value carries: none while the units are switched off
// (the switches of the template's inverter).
QString ShownUnit(const TTemplateData& row, const TInverter* inverter) {
    // A missing inverter falls back to the default switches, so the unit may still show.
    const TParamSwitches& switches = inverter ? inverter->Switches() : TParamSwitches::Defaults();
    return switches.ShowUnits ? row.UnitText : QString();
}

const QString ConversionInverterName = QStringLiteral("ConversionInv");

// edkValueWithMenu is left out on purpose of the callers' logic: it also takes numbers outside its
// menu, so CheckRange and FormatValue treat it separately.
bool IsMenuKind(int kind) {
    return kind == edkMenuOnly || kind == edkMenu || kind == edkMenuHexdec ||
           kind == edkHexdecToOPCode;
}

// The parameters a parameter's scripts depend on: those its scripts
// include, and those its ChangeUS procedure includes (which record it in
// their own lists). They are added with it, and it is removed with them.
QList<TInvParam*> DependenciesOf(const TInvParam* param, const TInverter* inverter) {
    if (!param)
        return {};
    // A copy, so that the appends below do not alter the parameter's own link list.
    QList<TInvParam*> deps = param->Links().MyScriptIncludesFollowingParameters;
    // The second kind of link is recorded at the other parameter, so it can only be found by going
    // through the inverter's parameters. Without an inverter just the script includes are
    // returned.
    if (inverter)
        for (TInvParam* p : inverter->Params.Params)
            if (p != param && !deps.contains(p) &&
                p->Links().MySelfIncludedInToChangeUSScripts.contains(param))
                deps << p;
    return deps;
}

// The parameters whose ChangeUS procedures include a parameter: written
// before it, so that their scripts do not overwrite its value afterwards.
const QList<TInvParam*>& ChangeUSIncludersOf(const TInvParam* param) {
    // Lets the function return a reference for a null parameter too.
    static const QList<TInvParam*> none;
    return param ? param->Links().MySelfIncludedInToChangeUSScripts : none;
}

// The days since 1899-12-30 of a time, with the time of day as fraction.
double DaysOf(const QDateTime& time) {
    // 86400000 is the number of milliseconds in a day: 18:00 on 1899-12-31 gives 1.25.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.msecsTo(time)) / 86400000.0;
}

// The identity of the inverter the values come from.
TInvMetaInfo IdentityOf(const TInverter* inv) {
    TInvMetaInfo id;
    id.ReadFromInverter(inv);
    return id;
}

} // namespace

// Class and region are cut to 8 bits, so they have to lie within 0 to 255. The entries get a null
// third member, as a stored identity has just identifier and value.
TInvMetaInfo ToMetaInfo(const TTemplateIdentity& identity) {
    TInvMetaInfo meta;
    meta.IdfFile = identity.IdfFile;
    meta.InvClass = quint8(identity.InvClass);
    meta.Region = quint8(identity.Region);
    meta.LabelText = identity.LabelText;
    meta.LabelValue = identity.LabelNum;
    for (const auto& [ident, value] : identity.Entries)
        meta.Entries.push_back({ident, value, nullptr});
    return meta;
}

TTemplateIdentity ToTemplateIdentity(const TInvMetaInfo& meta) {
    TTemplateIdentity identity;
    identity.IdfFile = meta.IdfFile;
    identity.InvClass = meta.InvClass;
    identity.Region = meta.Region;
    identity.LabelText = meta.LabelText;
    identity.LabelNum = meta.LabelValue;
    for (const TInvMetaEntry& entry : meta.Entries)
        identity.Entries.append({entry.Identifier, entry.Value});
    return identity;
}

// Goes by the current access type, which need not equal the described one that CanEdit asks.
bool IsTemplateParam(const TInvParam* param) {
    return param && !param->Desc().InverterProperty && param->Desc().Visible &&
           param->CurAccessType != eatReadonly;
}

namespace {

// The hidden inverter of an identity: a fresh inverter with the identity's
// definition file loaded (looked up as a project's are) and its variation and
// label values applied; `error` says why it has no parameters when the file
// could not be loaded.
std::unique_ptr<TInverter> MakeConversionInverter(const TTemplateIdentity& identity,
                                                  const TIdfFolders& idfFolders,
                                                  TInverterContext& context, QString& error) {
    auto inv = std::make_unique<TInverter>(ConversionInverterName, true, nullptr, context);
    // Where the project reader finds the files its inverters name.
    const QString file = idfFolders.Find(identity.IdfFile);
    // The inverter is returned even on failure, so that Create has something to bind to; the
    // filled error text is what marks it as unusable for looking up parameters.
    if (file.isEmpty() || !inv->LoadIdf(file)) {
        error = QStringLiteral("The definition file \"%1\" of the template could not be loaded")
                    .arg(identity.IdfFile);
        return inv;
    }
    // The variation and the power size the values were taken with.
    const TInvMetaInfo snapshot = ToMetaInfo(identity);
    // Has to follow the load: the identity's values are put on parameters, which exist once the
    // definition file is in.
    ApplyMetaInfo(inv.get(), &snapshot);
    return inv;
}

// The inverter keeping templates announces a change of them.
void AnnounceTemplatesChanged(TInverter* inverter) {
    // The notifier may be missing; the tree is refreshed either way.
    if (TInverterNotifier* notifier = inverter->Notifier())
        emit notifier->TemplatesChanged();
    inverter->RefreshTreeNodes();
}

} // namespace

// Needs exactly one source: an identity, for which a hidden inverter is made, or an inverter,
// which is bound and not owned. Both or neither throws. The result is unmodified, unattached and
// without rows.
std::unique_ptr<TTemplate> TTemplate::Create(const TTemplateIdentity* identity,
                                             TInverter* inverter, const TIdfFolders& idfFolders,
                                             TTroubleReport* report) {
    if (!identity && !inverter)
        throw EQvError(QStringLiteral("Internal error: Template could not be created, both nil"));
    if (identity && inverter)
        throw EQvError(
            QStringLiteral("Internal error: Template could not be created, both non-nil"));
    std::unique_ptr<TTemplate> t(new TTemplate());
    if (inverter) {
        t->Bind(inverter);
    } else {
        // The hidden inverter has a context of its own, with services
        // nobody follows; its load's problems go to the reader's report.
        t->m_ownServices = std::make_unique<TMainServices>();
        // The context refers to the services and the hidden inverter to the context, hence the
        // order in which the three are made.
        t->m_ownContext = std::make_unique<TInverterContext>(*t->m_ownServices);
        if (report)
            t->m_ownContext->SetTroubleReport(report);
        // Language and checksum setting come before the hidden inverter, because making it loads
        // the definition file at once.
        t->m_ownContext->SetLanguageCode(idfFolders.LanguageCode);
        t->m_ownContext->SetIgnoreIdfCrc(idfFolders.IgnoreIdfCrc);
        t->m_ownInverter =
            MakeConversionInverter(*identity, idfFolders, *t->m_ownContext, t->ConversionInverterError);
        t->Bind(t->m_ownInverter.get());
    }
    t->MetaInfo = IdentityOf(t->m_inverter);
    t->Clear();
    // Clear() has emptied MetaInfo, so the identity is taken again.
    t->MetaInfo = IdentityOf(t->m_inverter);
    if (identity && t->MetaInfo.IdfFile.isEmpty())
        t->MetaInfo = ToMetaInfo(*identity); // nothing could be loaded: keep the stored identity
    t->Modified = false;
    t->Attached = false;
    t->UnsupportedIdents.clear();
    return t;
}

TTemplate::TTemplate() = default;

TTemplate::~TTemplate() {
    // Comes first, so that listeners still find the template with its rows and view.
    emit m_notifier->Freeing(this);
    // Leaves its inverter's list quietly: a template freed with its project
    // does not mark the project modified.
    if (m_attachedTo)
        m_attachedTo->Templates.removeAll(this);
    // The interpreters and the view hold pointers to this template, and the view's entries point
    // to the rows; they go while the rows are still there.
    m_interpreters.clear();
    m_view.reset();
}

// Emits the signal alone and leaves the tree as it is, unlike AnnounceTemplatesChanged. A template
// that is not attached stays silent.
void TTemplate::NoteStoredRowsEdited() {
    if (Attached && m_attachedTo)
        if (TInverterNotifier* notifier = m_attachedTo->Notifier())
            emit notifier->TemplatesChanged();
}

// Made at the first call from the rows present then; later rows are put in by MakeRow and
// AddUnboundRow. The template must be bound, as the inverter's context is used without a check.
TVisualGroup* TTemplate::View() {
    if (!m_view) {
        m_view = std::make_unique<TVisualGroup>(
            QList<int>{ehiIdentifier, ehiName, ehiTemplateSetting, ehiRange}, m_inverter,
            evgTemplate, m_inverter->Context().Views());
        m_view->Template = this;
        m_view->Name = TName;
        m_view->BulkAdd = true;
        for (const auto& row : m_rows)
            m_view->AddTemplateRow(row.get());
        m_view->BulkAdd = false;
        // Sorted once after the bulk add, not for each row added.
        m_view->SortByColumn(ehiIdentifier);
    }
    return m_view.get();
}

// Does nothing without a view and does not create one, so values can change in a template that was
// never shown.
void TTemplate::refreshView() {
    if (!m_view)
        return;
    // In compare mode a changed value can change which rows differ, so the marks are worked out
    // again. Otherwise a repaint is enough, and the row count test avoids the range 0 to -1 of an
    // empty view.
    if (m_compare)
        m_view->MarkTemplateDifferences(true);
    else if (m_view->RowCount() > 0)
        m_view->Model()->RowsChanged(0, int(m_view->RowCount()) - 1);
}

// Creates the view if needed and returns the count that MarkTemplateDifferences gives. m_compare
// is kept so that refreshView knows to mark again after later edits.
qint32 TTemplate::SetCompare(bool on) {
    TVisualGroup* view = View();
    m_compare = on;
    QList<int> columns{ehiIdentifier, ehiName, ehiTemplateSetting, ehiRange};
    if (on)
        columns << ehiSeparator << ehiOFFLineEdit2;
    view->SetColumns(columns);
    const qint32 differing = view->MarkTemplateDifferences(on);
    view->SortByColumn(on ? ehiTemplateSetting : ehiIdentifier);
    return differing;
}

// Takes the value as it is, without asking CanEdit or CheckRange; the caller does that beforehand
// if it matters.
void TTemplate::TemplateValueEdited(TTemplateData& row, qint32 value) {
    // The old value is saved before it is replaced, because the script run below can ask for it:
    // after an edit from 50 to 60 it reads 60 as us and 50 as oldus.
    row.PrevValue = row.Value;
    row.Value = RInverterValue::Of(value);
    Modified = true;
    ExecChangeUS(NewFlow(eecUserClickOrPressChangesValue), row);
    // After the script, which may have written other rows as well.
    refreshView();
}

void TTemplate::Bind(TInverter* inverter) {
    m_inverter = inverter;
}

// A linear search by parameter address. Rows made by AddUnboundRow have no parameter and are found
// through the identifier overload.
TTemplateData* TTemplate::FindRow(const TInvParam* param) const {
    for (const auto& row : m_rows)
        if (row->Param == param)
            return row.get();
    return nullptr;
}

TTemplateData* TTemplate::FindRow(const QString& identifier) const {
    for (const auto& row : m_rows)
        if (CompareIdentifiers(row->Identifier, identifier) == 0)
            return row.get();
    return nullptr;
}

// Copies setting, unit and range as they are at this moment, so later changes at the parameter do
// not reach the row. Does not test for a row that already exists; callers do that.
TTemplateData* TTemplate::MakeRow(TInvParam* param) {
    auto row = std::make_unique<TTemplateData>();
    row->Param = param;
    row->Identifier = param->Desc().Ident;
    // At least 1, since the magnifier serves as a divisor.
    row->SetMagnifier(qMax(1, param->Magnification));
    row->Value = param->UserSetting;
    row->UnitText = param->UnitText;
    row->RangeHigh = param->RangeHigh;
    row->RangeLow = param->RangeLow;
    row->RangeAddOnValue = param->Desc().RangeAddOnValue;
    // The row joins the list before its view entry is made. The pointer given to the view stays
    // good when the vector grows, because the vector moves the owning pointers and not the rows.
    m_rows.push_back(std::move(row));
    if (m_view)
        m_view->AddTemplateRow(m_rows.back().get());
    return m_rows.back().get();
}

// Null means either an unsuitable parameter or one that already has a row; AddParam tells the two
// apart with FindRow.
TTemplateData* TTemplate::AddTemplateRow(TInvParam* param) {
    if (!IsTemplateParam(param) || FindRow(param))
        return nullptr;
    return MakeRow(param);
}

// Without a parameter the row is passed over by ApplyToInverter and cannot be edited, but it is
// still shown and stored.
TTemplateData* TTemplate::AddUnboundRow(const QString& identifier) {
    auto row = std::make_unique<TTemplateData>();
    row->Identifier = identifier;
    m_rows.push_back(std::move(row));
    if (m_view)
        m_view->AddTemplateRow(m_rows.back().get());
    return m_rows.back().get();
}

void TTemplate::RemoveRow(TTemplateData* row) {
    // Links of other rows to this one are cut first, as they would point to freed memory
    // afterwards.
    for (auto& other : m_rows)
        if (other->ConversionLink == row)
            other->ConversionLink = nullptr;
    // The row leaves the list before its view entry goes, so that whoever
    // follows the view's removal counts the rows left (as MakeRow adds it
    // before its entry); it is freed after the entry.
    std::unique_ptr<TTemplateData> removed;
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; });
    if (it != m_rows.end()) {
        removed = std::move(*it);
        m_rows.erase(it);
    }
    if (m_view)
        if (TVGroupEntry* entry = m_view->FindTemplateRow(row))
            m_view->RemoveEntry(entry);
}

// Empties content and names but leaves Attached, Modified and the bound inverter untouched.
void TTemplate::Clear() {
    MetaInfo.Clear();
    AppliedTime = 0;
    TOrgFName = GetMLText(MLTemplateUntitled) + QStringLiteral(".ptm");
    TName = GetMLText(MLTemplateUntitled);
    Description.clear();
    // The view goes first because its entries point to the rows freed below.
    if (m_view)
        m_view->Clear();
    m_rows.clear();
}

void TTemplate::Reset() {
    Clear();
    Attached = false;
    AppliedTime = 0;
}

// --- Stored form -------------------------------------------------------------------

TTemplateSection TTemplate::ToSection() const {
    TTemplateSection s;
    s.Identity = ToTemplateIdentity(MetaInfo);
    s.Name = TName;
    s.OrgFileName = TOrgFName;
    s.SetAppliedTime(AppliedTime);
    s.Description = Description;
    // The rows in the view's grid order when a view shows them.
    std::vector<const TTemplateData*> rows;
    if (m_view)
        for (qsizetype i = 0; i < m_view->RowCount(); ++i)
            if (const TTemplateData* r = m_view->RowEntry(i)->TemplateRow)
                rows.push_back(r);
    // Adds the rows the view does not show, so that none is lost: rows A, B, C with a view showing
    // C, A are stored as C, A, B. Without a view this yields the plain list order.
    for (const auto& row : m_rows)
        if (std::find(rows.begin(), rows.end(), row.get()) == rows.end())
            rows.push_back(row.get());
    for (const TTemplateData* row : rows) {
        TTemplateSectionRow r;
        r.Identifier = row->Identifier;
        r.Value = row->Value;
        r.Magnifier = row->Magnifier;
        r.Unit = row->UnitText;
        r.RangeHi = row->RangeHigh;
        r.RangeLo = row->RangeLow;
        r.RangeAddOn = row->RangeAddOnValue;
        r.ImplicitAdded = row->ImplicitlyAdded;
        s.Rows << r;
    }
    return s;
}

bool TTemplate::SaveToEngine(TIniLikeFileEngine& engine) {
    const bool ok = ToSection().Write(engine);
    // Cleared once the section is written, which is before the engine is closed; SaveToFile
    // therefore sets the mark again when closing fails.
    if (ok)
        Modified = false;
    return ok;
}

// A null template is ignored, and the result of the write is dropped.
void TTemplate::SaveToEngine(TTemplate* templ, TIniLikeFileEngine& engine) {
    if (templ)
        templ->SaveToEngine(engine);
}

bool TTemplate::SaveToFile(const QString& fileName, QString& error) {
    TIniLikeFileEngine engine;
    if (!engine.OpenForWrite(fileName)) {
        error = QStringLiteral("%1 %2: %3").arg(GetMLText(MLFileNotWriteable), fileName,
                                                engine.LastError());
        return false;
    }
    // The new name must be in place before writing, because ToSection stores it in the file; the
    // old one is kept to undo that on failure. A file that could not be opened has changed nothing
    // yet.
    const QString oldName = TOrgFName;
    TOrgFName = fileName; // the path, folder and all
    // Closing counts as part of the save: a write error may show up only there.
    if (!SaveToEngine(engine) || !engine.Close()) {
        // The disk-full text is preferred; when it is empty, the general message with the engine's
        // error is used.
        error = DiskFullText(fileName, engine.LastError());
        if (error.isEmpty())
            error = QStringLiteral("%1 %2: %3").arg(GetMLText(MLFileNotWriteable), fileName,
                                                    engine.LastError());
        TOrgFName = oldName;
        Modified = true;
        return false;
    }
    return true;
}

// --- Working with the inverter ------------------------------------------------------

QList<TTemplateData*> TTemplate::DependencyOrder() const {
    QList<TTemplateData*> order;
    // The marks live in the rows and still stand from the previous call.
    for (const auto& row : m_rows)
        row->Visited = false;
    // Depth first: the rows a row depends on come first; a cycle is cut
    // where it closes.
    std::function<void(TTemplateData*)> visit = [&](TTemplateData* row) {
        if (row->Visited)
            return;
        // Set on entry, before the recursion, which is what cuts a cycle. If A and B include each
        // other, visiting A goes to B, finds A already marked, adds B and then A.
        row->Visited = true;
        for (TInvParam* before : ChangeUSIncludersOf(row->Param))
            if (TTemplateData* beforeRow = FindRow(before); beforeRow && beforeRow != row)
                visit(beforeRow);
        order << row;
    };
    // Rows without a parameter have nothing to write and are left out of the order.
    for (const auto& row : m_rows)
        if (row->Param)
            visit(row.get());
    return order;
}

// Writes the bound rows as user settings, one flow covering the whole run. Passing null for
// tellApplied suppresses the status line, and a wizard's template is silent as well.
void TTemplate::ApplyToInverter(TMainServices* tellApplied) {
    // The developer's expression monitor follows what is applied.
    TScriptMonitor* monitor = m_inverter ? m_inverter->ScriptMonitor() : nullptr;
    if (monitor)
        monitor->AddLine(QStringLiteral("--Template apply start--"));
    TExecFlow* flow = NewFlow(eecLoopstart);
    // The order is worked out once, before the first write.
    for (TTemplateData* row : DependencyOrder()) {
        TInvParam* p = row->Param;
        if (!p || p->VariationOf)
            continue; // an alias is written through its variation parameter
        if (monitor)
            monitor->AddLine(QStringLiteral("Template applies on param ") + row->Identifier +
                             QStringLiteral(" val: ") + InvValueToStr(row->Value));
        // The integer goes over as it stands, without regard to row->Magnifier. The Valid flag is
        // passed along, so a row without a value is not skipped here.
        p->SetColumnValue(4, row->Value.Value, AddToFlow(flow, eecTemplateApplysValue), true,
                          QString(), row->Value.Valid);
    }
    AppliedTime = DaysOf(m_inverter ? m_inverter->Clock().WallTime() : QDateTime::currentDateTime());
    Modified = false;
    if (tellApplied && !WizardTemplate)
        tellApplied->ShowStatusMsg(GetMLText(mlTemplApplied), 1, 1);
}

// Adds the parameter and, by recursion, what its scripts depend on. Returns the row even if it was
// there already, and null for a parameter that templates do not take, whose dependencies are then
// not added either.
TTemplateData* TTemplate::AddParam(int depth, TInvParam* param) {
    // The list of parameters in progress ends the recursion when dependencies lead back to one of
    // them.
    if (!param || m_inAddParam.contains(param))
        return nullptr;
    m_inAddParam << param;
    Modified = true;
    TTemplateData* row = AddTemplateRow(param);
    if (!row)
        row = FindRow(param);
    if (row) {
        // Depth 0 is a direct request: adding P, which depends on Q, marks P as not implicit and
        // Q, at depth 1, as implicit. Requesting Q directly later clears its mark.
        row->ImplicitlyAdded = depth > 0;
        // Dependencies that already have a row are left alone, so their implicit mark does not
        // change.
        for (TInvParam* dep : DependenciesOf(param, m_inverter))
            if (!FindRow(dep))
                AddParam(depth + 1, dep);
    }
    m_inAddParam.removeAll(param);
    return row;
}

void TTemplate::AddParams(const QList<TInvParam*>& params) {
    for (TInvParam* p : params)
        AddParam(0, p);
}

// Removes the given rows and those that depend on them directly; dependents of dependents are not
// followed. An empty list succeeds without a question.
bool TTemplate::RemoveParams(const QList<TTemplateData*>& rows, TMainServices* askFirst) {
    if (rows.isEmpty())
        return true;
    Modified = true;
    QList<TTemplateData*> dependents;
    for (const auto& row : m_rows) {
        if (rows.contains(row.get()) || dependents.contains(row.get()))
            continue;
        for (const TTemplateData* removed : rows)
            if (removed->Param && DependenciesOf(row->Param, m_inverter).contains(removed->Param)) {
                dependents << row.get();
                // One hit is enough; going on could list the same row twice.
                break;
            }
    }
    if (askFirst) {
        QStringList idents, dependentIdents;
        for (const TTemplateData* r : rows)
            idents << r->Identifier;
        for (const TTemplateData* r : dependents)
            dependentIdents << r->Identifier;
        QString text = GetMLText(mlTemplRemoveParam) + QLatin1Char(' ') +
                       idents.join(QStringLiteral(", ")) + QStringLiteral(" ?");
        if (!dependents.isEmpty())
            text += QStringLiteral("\n\r(") + GetMLText(mlTemplRemoveParamList) +
                    QLatin1Char(' ') + dependentIdents.join(QStringLiteral(", ")) +
                    QLatin1Char(')');
        // Any answer but OK keeps the rows.
        if (askFirst->MsgBox(text, GetMLText(mlDlgWarning), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return false;
    }
    // Both lists were complete before the first row is freed. They share no row, because the
    // search above skips those already given, so no dependent is freed twice.
    for (TTemplateData* r : dependents)
        RemoveRow(r);
    for (TTemplateData* r : rows)
        RemoveRow(r);
    return true;
}

// Existing rows keep their values; just the missing ones are added, without following dependencies
// as AddParam does.
void TTemplate::TakeInverterValues(TInverter* inverter) {
    if (!inverter)
        return;
    for (TInvParam* p : inverter->Params.Params) {
        if (!IsTemplateParam(p) || FindRow(p))
            continue;
        TTemplateData* row = MakeRow(p);
        // MakeRow copied the setting as it stood; this sets the value anew for the row's
        // magnifier, given the parameter's decimal places.
        RescaleInvValue(row->Magnifier, p->UserSetting, p->Desc().DecimalPlaces, row->Value);
        // The default it had now, for the conversion's default comparison.
        p->PrevDefault = p->DefaultValue;
        p->PrevDefault.Evaluated = true;
    }
}

// The first record of a parameter wins, as a later one finds the row already there. The current
// access type is not tested, so a parameter that is read-only at the moment is taken too.
void TTemplate::TakeStoredValues(const QList<TTemplateStoredValue>& records) {
    for (const TTemplateStoredValue& record : records) {
        TInvParam* p = record.Param;
        if (!p || p->Desc().InverterProperty || !p->Desc().Visible || FindRow(p))
            continue;
        TTemplateData* row = MakeRow(p);
        // Uses the decimal places kept in the record, which may differ from the parameter's
        // present ones.
        RescaleInvValue(row->Magnifier, record.UserSetting, record.DecimalPlaces, row->Value);
    }
}

void TTemplate::AddSelectedParams(const TVisualGroup* view) {
    if (!view)
        return;
    for (const TVGroupEntry* entry : view->SelectedEntries())
        if (entry->Param)
            AddParam(0, entry->Param);
}

void TTemplate::AttachToInverter(TInverter* inverter, bool quiet) {
    if (!inverter)
        return;
    // Leaving the old inverter first keeps the template in one inverter's list at a time.
    if (m_attachedTo && m_attachedTo != inverter)
        DetachFromInverter();
    // Attaching again to the same inverter neither duplicates the entry nor announces anything.
    const bool added = !inverter->Templates.contains(this);
    if (added)
        inverter->Templates.append(this);
    m_attachedTo = inverter;
    Attached = true;
    Modified = false;
    if (added && !quiet)
        AnnounceTemplatesChanged(inverter);
}

// Takes the template out of the list without freeing it. The members are reset before the
// announcement, so listeners already see it as detached.
void TTemplate::DetachFromInverter() {
    TInverter* inverter = m_attachedTo;
    m_attachedTo = nullptr;
    Attached = false;
    if (inverter && inverter->Templates.removeAll(this) > 0)
        AnnounceTemplatesChanged(inverter);
}

void TTemplate::Rename(const QString& name) {
    if (name == TName)
        return;
    TName = name;
    Modified = true;
    // Outside an inverter's list there is no one to tell, and only the Modified mark records the
    // change.
    if (Attached && m_attachedTo && m_attachedTo->Templates.contains(this))
        AnnounceTemplatesChanged(m_attachedTo);
}

// Compares the identity kept with the values against the bound inverter as it is now: class and
// region, then the label, then the stored entries one by one.
bool TTemplate::DiffersFromInverter() const {
    const TInvMetaInfo now = IdentityOf(m_inverter);
    if (now.InvClass != MetaInfo.InvClass || now.Region != MetaInfo.Region)
        return true;
    // The label numbers are compared only when both are valid; two missing labels count as equal,
    // one missing label as a difference.
    if (now.LabelValue.Valid != MetaInfo.LabelValue.Valid ||
        (now.LabelValue.Valid && now.LabelValue.Value != MetaInfo.LabelValue.Value))
        return true;
    for (const TInvMetaEntry& entry : MetaInfo.Entries) {
        const TInvParam* p = m_inverter ? m_inverter->Params.FindByIdentOrCode(entry.Identifier) : nullptr;
        // An entry whose parameter is missing, or is no inverter property, counts as a difference.
        if (!p || !p->Desc().InverterProperty || ParamASInt(p) != entry.Value.Value)
            return true;
    }
    return false;
}

// Without a parameter, a default or a value there is nothing to compare, and the row counts as not
// differing. The integers are compared directly.
bool TTemplate::RowDiffersFromDefault(const TTemplateData& row) const {
    return row.Param && row.Param->DefaultValue.Valid && row.Value.Valid &&
           row.Param->DefaultValue.Value != row.Value.Value;
}

// Rows without a parameter and wizard templates are locked. The described access type is used
// here, not the current one.
bool TTemplate::CanEdit(int column, const TTemplateData& row) const {
    if (column != ehiTemplateSetting || !row.Param || WizardTemplate)
        return false;
    const quint8 access = row.Param->Desc().AccessType;
    return access == eatReadWrite || access == eatWriteonly;
}

// Checks a candidate value, or the row's own when none is given. False comes with a reason: 0 not
// in the menu, 2 too low, 3 too high. After true the reason means nothing, as it may have been set
// before a menu entry saved the value.
bool TTemplate::CheckRange(int column, const TTemplateData& row, int& reason,
                           std::optional<qint32> value) const {
    const TInvParam* p = row.Param;
    if (column == ehiTemplateSetting) {
        const bool set = value.has_value() || row.Value.Valid;
        if (!set)
            return true;
        const qint32 v = value.value_or(row.Value.Value);
        qint32 next = -1;
        // A value found in the menu still has to pass the range below.
        if (p && IsMenuKind(p->Desc().DisplayKind)) {
            if (!ValStringFindChained(*p->MenuItems, v, next)) {
                reason = 0;
                return false;
            }
        }
        bool valid = true;
        // The add-on value is allowed outside the range: with 0 to 100 and an add-on of 255, 255
        // passes, 101 fails with reason 3 and -1 with reason 2.
        if (row.RangeAddOnValue.Valid && row.RangeAddOnValue.Value == v) {
            valid = true;
        } else if (row.RangeHigh.Valid && row.RangeHigh.Value < v) {
            reason = 3;
            valid = false;
        } else if (row.RangeLow.Valid && row.RangeLow.Value > v) {
            reason = 2;
            valid = false;
        }
        // For this kind a menu entry outside the range is valid as well.
        if (!valid && p && p->Desc().DisplayKind == edkValueWithMenu &&
            ValStringFindChained(*p->MenuItems, v, next))
            valid = true;
        return valid;
    }
    if (column == ehiRange && p) {
        // The row's limits and those of the definition file may be held at different magnifiers,
        // so both are handed to the comparison.
        const qint32 paramMagn = qMax(1, p->Magnification);
        const RInverterValue& addOn = p->Desc().RangeAddOnValue;
        if (row.RangeHigh.Valid && p->Desc().IdfRangeHigh.Valid &&
            InvValueAbove(row.RangeHigh, p->Desc().IdfRangeHigh, row.Magnifier, paramMagn) &&
            !(addOn.Valid && addOn.Value == row.RangeHigh.Value)) {
            reason = 3;
            return false;
        }
        if (row.RangeLow.Valid && p->Desc().IdfRangeLow.Valid &&
            InvValueBelow(row.RangeLow, p->Desc().IdfRangeLow, row.Magnifier, paramMagn) &&
            !(addOn.Valid && addOn.Value == row.RangeLow.Value)) {
            reason = 2;
            return false;
        }
    }
    return true;
}

// With raw set the unit is left out and binary values come as decimal numbers. An empty value
// gives an empty text in either form.
QString TTemplate::FormatValue(bool raw, const TTemplateData& row) const {
    if (!row.Value.Valid)
        return {};
    const qint32 v = row.Value.Value;
    const TInvParam* p = row.Param;
    if (!p) {
        const QString text = MagnifiedIntToStr(v, row.Magnifier);
        return raw ? text : text + ShownUnit(row, m_inverter);
    }
    const int kind = p->Desc().DisplayKind;
    if (kind == edkBinary || kind == edkBinarySet) {
        if (raw)
            return QString::number(v);
        // The width follows the highest bit used by the menu entries: with a largest entry of 4 it
        // is 3, so 1 shows as "001b". A value needing more digits is not cut.
        int bits = 0;
        for (const RValString& entry : *p->MenuItems)
            bits = qMax(bits, int(32 - qCountLeadingZeroBits(quint32(entry.Value))));
        // No entry has a bit set, so eight digits are used: 5 shows as "00000101b".
        if (bits == 0)
            bits = 8;
        return QString::number(quint32(v), 2).rightJustified(bits, QLatin1Char('0')) +
               QLatin1Char('b');
    }
    if (IsMenuKind(kind) || kind == edkValueWithMenu)
        return p->FormatMenuValue(v, raw, ehiTemplateSetting, *p->MenuItems);
    return MagnifiedIntToStr(v, row.Magnifier) + (raw ? QString() : ShownUnit(row, m_inverter));
}

QString TTemplate::GetColumnText(int column, const TTemplateData& row) const {
    if (column == ehiTemplateSetting)
        return FormatValue(false, row);
    if (column == ehiRange) {
        if (!row.RangeLow.Valid && !row.RangeHigh.Valid)
            return {};
        // A missing limit shows as a question mark: a low of 1 without a high, at magnifier 1,
        // reads "1...?".
        const QString low = row.RangeLow.Valid
                                ? MagnifiedIntToStr(row.RangeLow.Value, row.Magnifier) +
                                      QStringLiteral("...")
                                : QStringLiteral("?-");
        const QString high = row.RangeHigh.Valid
                                 ? MagnifiedIntToStr(row.RangeHigh.Value, row.Magnifier)
                                 : QStringLiteral("?");
        return low + high + ShownUnit(row, m_inverter);
    }
    if (row.Param)
        return row.Param->GetColumnText(column);
    // Without a parameter just the identifier is known; other columns get a blank, not an empty
    // text.
    return column == ehiIdentifier ? row.Identifier : QStringLiteral(" ");
}

void TTemplate::NoteUnknownIdentifier(const QString& identifier) {
    const QRegularExpression pattern{QString(ParameterCodePattern)};
    if (pattern.match(identifier).hasMatch())
        AddToCommaList(UnsupportedIdents, identifier);
}

// --- Scripts against the rows -------------------------------------------------------

void TTemplate::ExecChangeUS(TExecFlow* flow, TTemplateData& row) {
    TInvParam* p = row.Param;
    // Ends chains quietly: a parameter whose script is already running is not started again, and
    // scripts setting other rows nest no deeper than MaxNesting.
    if (!p || !m_inverter || m_inChangeUS.contains(p) || m_depth >= MaxNesting)
        return;
    m_inChangeUS << p;
    ++m_depth;
    // One interpreter per nesting level, since the outer one is still executing while the inner
    // runs. They are kept for later calls; depth 2 uses the entry at index 1.
    if (int(m_interpreters.size()) < m_depth) {
        m_interpreters.push_back(std::make_unique<TInterpreter>(m_inverter));
        m_interpreters.back()->Template = this;
    }
    Modified = true;
    TInterpreter& interpreter = *m_interpreters[size_t(m_depth - 1)];
    const QString script = p->Desc().ChangeUS;
    try {
        if (!script.isEmpty())
            interpreter.Execute(AddToFlow(flow, eecTemplateCallsInterpreter), script, p, 5);
    } catch (...) {
        // Without this a throwing script would leave its parameter blocked and the depth too high
        // for later calls.
        --m_depth;
        m_inChangeUS.removeAll(p);
        throw;
    }
    --m_depth;
    m_inChangeUS.removeAll(p);
}

// False means that the parameter has no row here; true with an empty value means that the field
// exists but holds nothing. us and oldus come from the row with its magnifier, the others from the
// parameter with its own.
bool TTemplate::ScriptReadField(bool wantFloat, TInvParam* param, QVariant& value,
                                qint32 fieldCode) {
    value = QVariant();
    if (!param)
        return false;
    const TTemplateData* row = FindRow(param);
    if (!row)
        return false;
    const RInverterValue* cell = nullptr;
    qint32 magnifier = row->Magnifier;
    switch (fieldCode) {
    case esfUs: cell = &row->Value; break;
    case esfOldus: cell = &row->PrevValue; break;
    case esfHi: cell = &param->RangeHigh; magnifier = param->Magnification; break;
    case esfHias: cell = &param->RangeHighAS; magnifier = param->Magnification; break;
    case esfLo: cell = &param->RangeLow; magnifier = param->Magnification; break;
    case esfLoas: cell = &param->RangeLowAS; magnifier = param->Magnification; break;
    case esfDef: cell = &param->DefaultValue; magnifier = param->Magnification; break;
    default: return true; // "as", "ee", "adr", "magn": empty inside a template
    }
    if (!cell->Valid)
        return true;
    // A stored 505 at magnifier 10 is returned as 50.5 when a float is wanted and as 505
    // otherwise.
    if (wantFloat)
        value = double(cell->Value) / double(qMax(1, magnifier));
    else
        value = cell->Value;
    return true;
}

// Parameters without a row are ignored, so a script cannot bring new rows into the template.
void TTemplate::ScriptWriteField(TExecFlow* flow, TInvParam* param, const QVariant& value,
                                 qint32 fieldCode) {
    if (!param)
        return;
    TTemplateData* row = FindRow(param);
    if (!row)
        return;
    // Stays invalid for an empty script value, which clears the field it is written to.
    RInverterValue cell;
    if (value.isValid() && !value.isNull())
        cell = RInverterValue::Of(value.toInt());
    switch (fieldCode) {
    case esfUs:
        row->PrevValue = row->Value;
        row->Value = cell;
        // A script that sets its own parameter changes the value without starting itself again;
        // for other rows their ChangeUS follows at once.
        if (!m_inChangeUS.contains(param))
            ExecChangeUS(AddToFlow(flow, eecTemplateCalledFromInterpreterToSetValue), *row);
        break;
    case esfHi: row->RangeHigh = cell; break;
    case esfLo: row->RangeLow = cell; break;
    default: break;
    }
}

void TTemplate::ScriptSetUnit(TInvParam* param, const QString& text) {
    if (!param)
        return;
    if (TTemplateData* row = FindRow(param))
        row->UnitText = text;
}

// --- Reading -----------------------------------------------------------------------

std::unique_ptr<TTemplate> ReadTemplateUnconverted(TIniLikeFileEngine& engine, TInverter* inverter,
                                                   qint32 mode, TMainServices& services,
                                                   bool headerConsumed,
                                                   const TIdfFolders& idfFolders,
                                                   TTroubleReport* report) {
    TTemplateSection section;
    // The name in the language of the inverter's program (the reader's,
    // without an inverter).
    const QString& language = inverter ? inverter->Context().LanguageCode() : idfFolders.LanguageCode;
    if (!section.Read(engine, headerConsumed, language))
        return nullptr;
    TMainServices& main = services;
    // A report given by the caller takes precedence over the one of the inverter's context.
    if (!report && inverter)
        report = &inverter->Context().TroubleReport();
    if (report)
        for (const QString& problem : section.Problems)
            report->AddLine(problem);
    // Mode 5 binds directly to the given inverter; other modes look the identifiers up in a hidden
    // inverter built from the stored identity, so that the rows match the definition they were
    // saved with.
    std::unique_ptr<TTemplate> t = mode == 5 && inverter
                                       ? TTemplate::Create(nullptr, inverter)
                                       : TTemplate::Create(&section.Identity, nullptr, idfFolders, report);
    // The identity is the one stored with the values, not the one of the
    // inverter that reads them.
    t->MetaInfo = ToMetaInfo(section.Identity);
    t->Description = section.Description;
    // Empty names in the file leave the untitled defaults that Create set.
    if (!section.Name.isEmpty())
        t->TName = section.Name;
    if (!section.OrgFileName.isEmpty())
        t->TOrgFName = section.OrgFileName;
    t->AppliedTime = section.AppliedTime();
    const bool unbound = !t->ConversionInverterError.isEmpty();
    if (unbound) {
        // The values are kept by identifier, so that a conversion to an
        // inverter that knows them can still take them.
        main.ShowStatusMsg(t->ConversionInverterError, 1, 1);
    }
    for (const TTemplateSectionRow& r : section.Rows) {
        TTemplateData* row = nullptr;
        if (unbound) {
            row = t->AddUnboundRow(r.Identifier);
        } else {
            TInvParam* p = t->Inverter() ? t->Inverter()->Params.FindByIdentOrCode(r.Identifier)
                                         : nullptr;
            // The row is dropped, but an identifier that looks like a parameter code is remembered
            // in UnsupportedIdents.
            if (!p) {
                t->NoteUnknownIdentifier(r.Identifier);
                continue;
            }
            row = t->AddTemplateRow(p);
        }
        // Null for a parameter that templates do not take, or one already read: the first row of a
        // parameter wins.
        if (!row)
            continue;
        // The stored fields replace what MakeRow copied from the parameter. Value, range and
        // magnifier are taken together, because the numbers hold at the stored magnifier.
        row->Value = r.Value;
        row->UnitText = r.Unit;
        row->SetMagnifier(r.Magnifier);
        row->RangeHigh = r.RangeHi;
        row->RangeLow = r.RangeLo;
        row->RangeAddOnValue = r.RangeAddOn;
        row->ImplicitlyAdded = r.ImplicitAdded;
    }
    t->Modified = false;
    // Another version brings just a status line; the template is returned all the same.
    if (section.FileVersion > TTemplateSection::CurrentFileVersion)
        main.ShowStatusMsg(QStringLiteral("Warning: version of template file newer"), 1, 1);
    else if (section.FileVersion < TTemplateSection::CurrentFileVersion)
        main.ShowStatusMsg(QStringLiteral("Warning: version of template file is old"), 1, 1);
    return t;
}

std::unique_ptr<TTemplate> ReadTemplate(TIniLikeFileEngine& engine, TInverter* inverter,
                                        qint32 mode, TMainServices& services, bool headerConsumed,
                                        const TIdfFolders& idfFolders, TTroubleReport* report) {
    std::unique_ptr<TTemplate> t = ReadTemplateUnconverted(engine, inverter, mode, services,
                                                           headerConsumed, idfFolders, report);
    // Without a target inverter there is nothing to convert to, and the template stays on its
    // hidden inverter. Otherwise ownership passes to the conversion, which returns the template to
    // use.
    if (!t || !inverter)
        return t;
    return ConvertTemplateClass(std::move(t), inverter, mode, services);
}

QString GetTemplateCaption(const TTemplate* templ) {
    if (!templ)
        return {};
    // Drops a folder and the last suffix: "set.v2.ptm" becomes "set.v2".
    return GetMLText(mlTemplBaseCaption) + QFileInfo(templ->TName).completeBaseName();
}
