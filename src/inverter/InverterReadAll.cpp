// The inverter's reader (TInverterReader): reading all parameters of a drive,
// identifying the connected drive and adapting the inverter to its firmware
// version, and resetting to defaults.

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterReader.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QDebug>

#include <utility>

namespace {

// Caption of the identity dialog.
const QString ProductName = QStringLiteral("Quorvel");

// Flow marker of the quiet off-line after a refused identity.
constexpr qint32 IdentityRefusedMarker = 10110;

// The whole identifier must match, case ignored: "DEF_VERSION" matches "def_version",
// "def_version2" does not. A null parameter matches nothing, so callers may pass a role that the
// definition did not bind.
bool identIs(const TInvParam* param, std::initializer_list<const char*> idents) {
    if (!param)
        return false;
    for (const char* ident : idents)
        if (param->Desc().Ident.compare(QLatin1String(ident), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The read-all origins after which the user hears nothing of the read itself.
bool IsQuietReadOrigin(Enum_ExecFlowCode origin) {
    return origin == eecReadAll_ForGoingToDirect || origin == eecReadAll_AfterWritingDone ||
           origin == eecReadAll_BeforeWrite;
}

// Keeps the order of the view and skips entries that carry no parameter. A missing master group
// yields an empty list, so the loops of the callers simply do nothing.
QList<TInvParam*> MasterParams(const TVisualGroup* master) {
    QList<TInvParam*> list;
    if (!master)
        return list;
    const QList<TVGroupEntry*> entries = master->Entries();
    list.reserve(entries.size());
    for (const TVGroupEntry* e : entries)
        if (e->Param)
            list.append(e->Param);
    return list;
}

// dst = src, left alone when it holds src's text already (the usual case of
// a reset): the shared text's count is then not touched.
void AssignText(QString& dst, const QString& src) {
    if (!dst.isSharedWith(src))
        dst = src;
}

// The runtime definition of a parameter from its definition: default,
// address, limits, units, access type and menu. Values stay.
void ResetRuntimeDefinition(TInvParam* p) {
    p->DefaultValue = p->Desc().IdfDefault;
    p->PrevDefault.Clear();
    p->Address = p->Desc().IdfAddress;
    p->OrgAddress = p->Desc().IdfAddress;
    // Cleared together with the address reset above. If it stayed set, ApplyVersionAddresses could
    // later take the parameter for a replaced one and put OrgAddress back over Address.
    p->OrgAddressReplaced = false;
    p->RangeLow = p->Desc().IdfRangeLow;
    p->RangeHigh = p->Desc().IdfRangeHigh;
    p->RangeLowAS = p->Desc().IdfRangeLow;
    p->RangeHighAS = p->Desc().IdfRangeHigh;
    AssignText(p->UnitText, p->Desc().Unit);
    AssignText(p->UnitAS, p->Desc().Unit);
    AssignText(p->UnitDefault, p->Desc().Unit);
    p->CurAccessType = p->Desc().AccessType;
    // Undoes the menu values that ApplyVersionRules took out. The version rules only take values
    // away, so a changed version needs this full menu to start from.
    p->ActivateAllMenuValues();
    p->MenuItems = &p->Desc().ValueStrings;
}

// The check values a drive reports for a family or a class.
struct TCheckTypePair {
    // Selects what Number is compared with: the family of the inverter when true, its class when
    // false.
    bool ByFamily;
    int Number;
    qint32 Value;
};
// A number may occur in several rows and each row is an accepted value: class 25 matches with 71
// as well as 79, class 26 with 81 as well as 768.
constexpr TCheckTypePair CheckTypePairs[] = {
    {true, 2, 30},   {true, 1, 28},    {true, 6, 34},   {true, 5, 32},   {false, 3, 52},
    {false, 4, 51},  {false, 22, 59},  {false, 25, 71}, {false, 25, 79}, {false, 30, 97},
    {false, 26, 81}, {false, 26, 768},
};
// Classes whose drives report the check value their definition gives as default.
constexpr int CheckTypeByDefaultClasses[] = {10, 11, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 31};

// Keeps the low 16 bits and pads to four upper-case digits: 26 gives "001A", -1 gives "FFFF".
QString hex4(qint32 value) {
    return QString::number(quint32(value) & 0xFFFF, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

// --- Reading all -----------------------------------------------------------------------

void TInverterReader::ReadAllActualSettings(TExecFlow* flow) {
    TMainServices& main = m_inv.Context().Services();
    main.DebugTrace(QStringLiteral("called ReadAllActualSettings"));
    // The origin is the reason that started the whole chain of calls. It picks the progress title
    // below, and ReadAllDone asks for it again to decide what follows the read.
    const Enum_ExecFlowCode origin = GetFlowOrigin(flow);
    TParamCollection* r = m_inv.NewRecept(false);
    r->Kind = erkReadAllAS;
    // The recept keeps its own hold on the flow, because ReadAllDone reads the origin from it
    // after this call has returned.
    r->ReceptFlow = TKeptFlow(AddToFlow(flow, eecReadAllReceptStart));
    for (TInvParam* p : m_inv.Params.Params)
        if (p->IsRegularParamForRead())
            m_inv.AddParamToRecept(r, p, 0);
    // With no parameter to read, no progress layer is opened and no title is set.
    if (r->Count() == 0)
        return;
    if (IsQuietReadOrigin(GetFlowOrigin(r->ReceptFlow.get())))
        main.ShowStatusMsg(GetMLText(MLReadingActialSettings));
    TProgressLayers& layers = m_inv.Context().Services().Progress();
    // The layer is sized by the number of parameters in the recept, so it can only be opened once
    // the loop above has filled it. ReadAllDone closes it, on success and on failure alike.
    layers.BeginLayer(mlPrgsReadAllAS, r->Count(), layers.ReadAllLayer, m_inv.GetCaption());
    if (origin == eecReadAll_BeforeWrite)
        layers.SetLayerTitle(mlPrgsReadAllAS, GetMLText(mlPrgsPrepatingWriteUS));
    else if (origin == eecReadAll_AfterWritingDone)
        layers.SetLayerTitle(mlPrgsReadAllAS, GetMLText(mlPrgsVerifyingWriteUS));
    else if (origin == eecReadAll_AfterReachingOnline)
        layers.SetLayerTitle(mlPrgsReadAllAS, GetMLText(mlPrgsGoToOnLine));
}

// Returns false only when the user declines the warning; true means that the read was requested,
// not that it has finished. Starting it through here also marks it as requested by the user, which
// ReadAllDone answers by focusing the inverter.
bool TInverterReader::ConfirmAndReadAllActualSettings(Enum_ExecFlowCode reason) {
    bool edited = false;
    for (const TInvParam* p : MasterParams(m_inv.MasterGroup)) {
        // A parameter counts as edited when its user setting differs from its default, not from
        // the drive's value: default 50 and setting 60 leads to the question. Hidden, deactivated
        // and non-writeable parameters are left out, as are those that vary another one, and those
        // without a valid default or setting. One hit is enough.
        if (p->Desc().Visible && p->Desc().AccessType == eatReadWrite && !p->Deactivated &&
            !p->VariationOf && p->DefaultValue.Valid && p->UserSetting.Valid &&
            p->DefaultValue.Value != p->UserSetting.Value) {
            edited = true;
            break;
        }
    }
    // Edited values are overwritten by the read whether or not the drive
    // still waits for its password, so the question is asked in both cases.
    if (edited && reason != eecReadAll_AfterParamInitWith_US_Overwrite &&
        reason != eecReadAll_AfterParamInitWithout_US_Overwrite) {
        const int answer = m_inv.Context().Services().ConfirmRead(
            FormatMLText(MLWarnReading, {m_inv.GetCaption()}));
        if (answer != IDOK)
            return false;
    }
    // Set only after the question is settled, so a declined read leaves no mark behind for a later
    // one.
    ReadRequestedByUser = true;
    ReadAllActualSettings(NewFlow(reason));
    return true;
}

// Runs when the read-all recept has ended. It closes the progress layer and refreshes the
// completeness state for either outcome; everything after that needs a successful read. The origin
// kept in the recept's flow then selects the next steps, most of which are queued so that they run
// after this handler has returned.
void TInverterReader::ReadAllDone(TParamCollection* r, bool ok) {
    TMainServices& main = m_inv.Context().Services();
    m_inv.Context().Services().Progress().EndLayer(
        m_inv.Context().Services().Progress().ReadAllLayer);
    // Comes before the failure return, because a read that broke off may still have filled some
    // values; each parameter left empty is logged.
    CheckASComplete(true);
    if (!ok) {
        main.ShowStatusMsg(GetMLText(MLReadActualFail), 0, 2);
        return;
    }
    // What the host shows after the read runs from the deferred-call queue,
    // asked of the host the inverter has then. A plain function rather than
    // a member-function pointer travels in the queued call: gcc cannot follow
    // a member pointer captured by value through the queue and warns that it
    // may be used uninitialized.
    using THostRequest = void (*)(TInverterHost& host, TInverter* inverter);
    auto queueRequest = [this](THostRequest request) {
        m_inv.Context().Services().QueueProc(
            nullptr,
            [this, request](QObject*) {
                // Looked up when the queued call runs, not when it is queued, since the host may
                // have changed or gone by then. Without a host the request is dropped.
                if (TInverterHost* host = m_inv.Host())
                    request(*host, &m_inv);
            },
            m_inv.CallGuard());
    };
    const Enum_ExecFlowCode origin = GetFlowOrigin(r->ReceptFlow.get());
    if (!IsQuietReadOrigin(origin))
        main.ShowStatusMsg(GetMLText(MLReadActualSuccess));
    // This read verified a write, so control goes back to the writer, which carries on with its
    // own sequence.
    if (origin == eecReadAll_AfterWritingDone)
        main.QueueProc(
            nullptr, [this](QObject*) { m_inv.Writer().AlgoWriteUserSettings(); },
            m_inv.CallGuard());
    if (ReadRequestedByUser) {
        // Used up here, so that a later read started by the program itself does not pull the focus
        // to this inverter.
        ReadRequestedByUser = false;
        queueRequest([](TInverterHost& host, TInverter* inv) { host.FocusInverter(inv); });
    }
    // A one-time check of a written A020 value: the value just read is compared with A020Written
    // and a difference is reported. No parameter or no valid value means no message.
    if (A020Check) {
        A020Check = false;
        const TInvParam* a020 = m_inv.Roles.A020[0];
        if (a020 && a020->GetAS().Valid && a020->GetAS().Value != A020Written)
            main.ShowStatusMsg(GetMLText(mlA020WriteFail52), 0, 2);
    }
    if (m_inv.HasProtect && m_inv.Batch.PasswordNeeded)
        queueRequest([](TInverterHost& host, TInverter* inv) { host.PromptPassword(inv); });
    // For these origins the drive's values are meant to become the project's, so the actual
    // settings are copied over the user settings. Other origins leave the user settings alone. The
    // comparison is refreshed from the queue, after the copy made here.
    if (origin == eecReadAll_UserClick || origin == eecReadAll_AfterParamInitWith_US_Overwrite ||
        origin == eecReadAll_ForMV41ATWiz) {
        m_inv.StopRun().CopyASToUS(NewFlow(eecReadMovesAsToUs));
        main.ShowStatusMsg(GetMLText(mlReadUSSuccess));
        queueRequest([](TInverterHost& host, TInverter* inv) { host.RefreshCompare(inv); });
    }
    // The operation that started the read goes on with its own next step.
    auto queueFollowUp = [this](std::function<void()> step) {
        m_inv.Context().Services().QueueProc(
            nullptr, [step = std::move(step)](QObject*) { step(); }, m_inv.CallGuard());
    };
    // The step runs only if Direct mode is still the requested mode; the user may have chosen
    // another one while the read was running.
    if (DirectFollowUp && m_inv.ReqOnLineMode() == eolmDirect &&
        origin == eecReadAll_ForGoingToDirect)
        queueFollowUp(std::exchange(DirectFollowUp, nullptr));
    // The exchange empties the member before the step is queued. The step therefore runs once, and
    // it may store a new follow-up for another read without that being wiped afterwards.
    if (WriteAfterRead)
        queueFollowUp(std::exchange(WriteAfterRead, nullptr));
    if (m_inv.Context().AdvanceScriptAt(750))
        main.DebugTrace(QStringLiteral("ReadAllUSviaS Ended"));
}

// Sets ASComplete to whether every parameter that counts has an actual value. With log true the
// loop visits all entries and logs each empty one; with log false it stops at the first, as the
// answer is known by then.
void TInverterReader::CheckASComplete(bool log) {
    bool complete = true;
    // Without a master view nothing can be missing, so the state counts as complete.
    if (!m_inv.MasterGroup) {
        ASComplete = true;
        return;
    }
    for (const TVGroupEntry* e : m_inv.MasterGroup->Entries()) {
        const TInvParam* p = e->Param;
        // The master view holds the inverter properties (IDENT_Label among
        // them) without a row: the read-all does not read them, so they do
        // not count.
        if (!p || !e->HasRow || p->Desc().InverterProperty)
            continue;
        if (p->GetPrimaryAS().Valid || p->Deactivated || !p->Desc().Visible)
            continue;
        // Two access types count although they may not be writeable at the moment: not writeable
        // by this program, and deactivated by another parameter. Other parameters without write
        // access may stay empty without making the state incomplete.
        const bool writeable = p->CurAccessType == eatNotWriteableByQV ||
                               p->CurAccessType == eatDeactivatedByOtherParam ||
                               p->IsWriteableAccess();
        if (!writeable)
            continue;
        complete = false;
        if (!log)
            break;
        m_inv.Context().Services().LogLine(QStringLiteral("Actual setting empty in: ") +
                                           p->Desc().Ident);
    }
    ASComplete = complete;
}

// --- Identification --------------------------------------------------------------------

bool TInverterReader::ModelDefined() const {
    // A definition without a label parameter has no model to choose, so it counts as defined.
    return !m_inv.Roles.Label || m_inv.Roles.Label->GetPrimaryAS().Valid;
}

bool TInverterReader::RequireModelDefined() {
    if (ModelDefined())
        return true;
    // Selects the label in the tree before the error box opens, so the user already sees which
    // parameter has to be filled in.
    if (TInverterHost* host = m_inv.Host())
        host->SelectInTree(&m_inv, m_inv.Roles.Label);
    m_inv.Context().Services().ShowErrorBox(GetMLText(MLDefineInverterFirst));
    return false;
}

// Queues what VerifyConnectedIdentity compares later. Returns false only when the project has no
// model yet. A definition without a label gives a status message and true: nothing is queued for
// the check, but the caller may go on.
bool TInverterReader::AddCompatibilityCheckToRecept(TParamCollection* recept) {
    TMainServices& main = m_inv.Context().Services();
    TInvParam* label = m_inv.Roles.Label;
    if (!label) {
        main.ShowStatusMsg(GetMLText(MLIdentifyNotsupported), 0, 2);
        return true;
    }
    if (!RequireModelDefined())
        return false;
    // A value left in the identification slot by an earlier identification
    // must not stand in for one this read could not get.
    label->ActualSetting[1].Valid = false;
    for (TInvParam* p : m_inv.VariationParams)
        p->ActualSetting[1].Valid = false;
    AddIdentParamsToRecept(recept);
    // Only the first of these identifiers that the definition has is read, together with the
    // inverter status if that role is bound; the break keeps the others out.
    for (const char* ident : {"D003", "D03", "dA-03"}) {
        if (TInvParam* monitor = m_inv.Params.FindByIdentifier(QLatin1String(ident))) {
            monitor->QueueRead(recept, 0);
            if (m_inv.Roles.InvStatus1)
                m_inv.Roles.InvStatus1->QueueRead(recept, 0);
            break;
        }
    }
    main.ShowStatusMsg(GetMLText(MLCheckinLabel));
    return true;
}

void TInverterReader::AddIdentParamsToRecept(TParamCollection* recept) {
    if (m_inv.Roles.Label)
        m_inv.Roles.Label->QueueRead(recept, 0);
    for (TInvParam* p : m_inv.VariationParams)
        p->QueueRead(recept, 0);
}

// Tells whether the check value read from the drive fits the family or class of this inverter. An
// unregistered inverter, a missing check parameter or a value not read all give false, so false
// does not prove that another drive is connected.
bool TInverterReader::CheckTypeMatches() const {
    if (!m_inv.Context().InverterRegistered(&m_inv))
        return false;
    const TInvParam* check = m_inv.Roles.CheckType;
    if (!check || !check->GetAS().Valid)
        return false;
    const qint32 value = check->GetAS().Value;
    const int cls = m_inv.InvClass();
    const int family = m_inv.Family();
    // For example, family 2 with value 30 matches the first row. Finding no row is not yet a
    // refusal: classes 22 and 25 appear here and in the list below, and either one may accept the
    // value.
    for (const TCheckTypePair& pair : CheckTypePairs)
        if ((pair.ByFamily ? family : cls) == pair.Number && pair.Value == value)
            return true;
    for (int c : CheckTypeByDefaultClasses)
        if (c == cls)
            return check->Desc().IdfDefault.Valid && check->Desc().IdfDefault.Value != 0 &&
                   check->Desc().IdfDefault.Value == value;
    return false;
}

bool TInverterReader::StartCheckLabelFirst(quint8 arg, std::function<void()> callback) {
    return m_inv.Context().StartCheckLabel(&m_inv, arg, std::move(callback));
}

// Compares the project's identity (slot 0) with the drive's (slot 1), the label first and then the
// variations. Returns true when they agree or there is nothing to compare. On false, mismatch
// names the first parameter that differs, and choice is 1 or 2 if the user picked an adaptation,
// or 0 if the identity was refused. The caller must look at choice, as false alone does not
// separate these cases.
bool TInverterReader::VerifyConnectedIdentity(bool ask, int& choice, TInvParam*& mismatch) {
    TMainServices& main = m_inv.Context().Services();
    choice = 0;
    mismatch = nullptr;
    TInvParam* label = m_inv.Roles.Label;
    if (!label)
        return true;
    label->ActiveSlot = 0;
    // A project without a label has nothing to compare.
    if (!label->ActualSetting[0].Valid)
        return true;
    // A drive whose label could not be read is not known to be the project's.
    const bool labelUnread = !label->ActualSetting[1].Valid;
    // The two labels need not be equal; it is enough that IsChainedMember accepts the drive's
    // label for the project's. Variations are compared only after the label has passed.
    if (labelUnread ||
        !label->IsChainedMember(label->ActualSetting[1].Value, label->ActualSetting[0].Value)) {
        mismatch = label;
    } else {
        for (TInvParam* v : m_inv.VariationParams) {
            v->ActiveSlot = 0;
            const RInverterValue& project = v->ActualSetting[0];
            const RInverterValue& drive = v->ActualSetting[1];
            const bool isVersion = identIs(v, {"def_version"});
            if (isVersion) {
                // Must be set before ApplyVersionAddresses, which reads it. This happens ahead of
                // the comparisons below, so the addresses follow the connected drive even when its
                // version differs from the project's.
                ConnectedVersion = drive.Value;
                ConnectedVersionText = v->ValueAsText(drive.Value);
                ApplyVersionAddresses();
                // LastReportedVersion is -1 while no tolerated difference stands reported. The
                // message that the versions agree again therefore appears once after such a
                // difference, not on every check.
                if (project.Value == drive.Value && LastReportedVersion != -1) {
                    main.ShowStatusMsg(GetMLText(mlInvverMissmatchOkAgn));
                    LastReportedVersion = -1;
                }
            }
            if (v->CurAccessType == eatDeactivatedByOtherParam)
                continue;
            // A project value that is not valid counts as a difference, even if the numbers happen
            // to be equal.
            if (project.Valid && project.Value == drive.Value)
                continue;
            if (isVersion && m_inv.Caps().VersionCompareFlag) {
                // A tolerated version difference is reported once per drive version. With project
                // 3 and drive 5 the first check shows the message and stores 5, and further checks
                // stay silent; a drive with 6 would be reported anew.
                if (LastReportedVersion != ConnectedVersion) {
                    main.ShowStatusMsg(FormatMLText(mlInvverMissmatchToler,
                                                    {ConnectedVersionText,
                                                     v->ValueAsText(project.Value)}));
                    LastReportedVersion = ConnectedVersion;
                }
                continue;
            }
            mismatch = v;
            break;
        }
    }
    if (!mismatch)
        return true;

    // Selected before the dialog, so that the parameter in question is visible behind it; the
    // highlight is taken back once the dialog has been answered.
    if (TInverterHost* host = m_inv.Host())
        host->SelectInTree(&m_inv, mismatch);
    // Nothing can be adapted to a label that was not read.
    const Enum_MsgDefaultKind kind =
        labelUnread ? emdInvPcCancel : IdentityDialogKind(ask, mismatch);
    QString text = mismatch == label
                       ? GetMLText(mlIdentInvNotMatched)
                       : FormatMLText(mlIdentVariationNotMatched, {mismatch->Desc().Name});
    text += QStringLiteral("\r\n\r\n") + GetMLText(mlIdentPrjInfo) + QStringLiteral(": ") +
            mismatch->ValueToText(false, mismatch->ActualSetting[0], ehiActualValue) +
            QStringLiteral("\r\n") + GetMLText(mlIdentInvInfo) + QStringLiteral(": ") +
            (mismatch->ActualSetting[1].Valid ? mismatch->GetSlot1Text() : QString());
    const int answer = main.ShowMsgDefault(text, ProductName, kind);
    // The parameter selected for the dialog is no longer highlighted.
    if (m_inv.PropertyGroup)
        m_inv.PropertyGroup->StopHighlight();
    // An answer counts as a choice only if the dialog offered an adaptation. The plain cancel
    // dialog leaves choice at 0, whichever button closed it.
    if (ask && kind != emdInvPcCancel && (answer == 1 || answer == 2))
        choice = answer;
    // Without an adaptation the pending requests must not reach a drive that is not the project's,
    // so they are cleared. The marker in the flow identifies this as the quiet off-line after a
    // refusal.
    if (choice == 0)
        m_inv.CommErrors().ClearAllRequests(NewExecFlow(IdentityRefusedMarker), false);
    return false;
}

// Decides which ways out the dialog offers. Adaptation needs ask to be true. A differing label
// then allows adapting the project for every class; for variations it depends on the class and the
// parameter, and any pair not named here gets only the cancel dialog.
Enum_MsgDefaultKind TInverterReader::IdentityDialogKind(bool ask, const TInvParam* param) const {
    if (!ask)
        return emdInvPcCancel;
    if (param && param == m_inv.Roles.Label)
        return emdAdaptProject;
    const Enum_InvClass cls = m_inv.InvClass();
    if (cls == eicKT_Q9 && identIs(param, {"def_Option1", "def_Option2", "def_Option3"}))
        return emdAdaptProject;
    if (cls == eicMV52 && identIs(param, {"def_operating_mode"}))
        return emdAdaptProjectOrInverter;
    // The mode parameter is the one the definition load bound: the first of
    // IDENT_B049, def_mode and IDENT_Ub-03 the definition has.
    if ((cls == eicMV52 || cls == eicKT85D || cls == eicKT_Q9) && param &&
        param == m_inv.Roles.ModeIdent)
        return emdAdaptProjectOrInverter;
    return emdInvPcCancel;
}

// --- Firmware versions -----------------------------------------------------------------

void TInverterReader::ApplyVersionAddresses() {
    // Can be called again for each identification: it switches to the alternative address when the
    // connected version is covered and goes back when it no longer is. Parameters without a
    // version rule are not touched.
    TMainServices& main = m_inv.Context().Services();
    for (TInvParam* p : m_inv.Params.Params) {
        if (!p->Desc().AddressOnVersions)
            continue;
        const TInvversionCase& rule = *p->Desc().AddressOnVersions;
        if (rule.Versions.Contains(ConnectedVersion)) {
            // Skipping an address that is already the alternative one protects OrgAddress on
            // repeated calls. With address 0x1201 and alternative 0x1301, the first call saves
            // 0x1201; a second one without this test would save 0x1301 and the way back would be
            // lost.
            if (rule.Value != p->Address) {
                p->OrgAddress = p->Address;
                p->Address = rule.Value;
                p->OrgAddressReplaced = true;
                main.DebugTrace(QStringLiteral("Invversion alt address activated on Par: ") +
                                p->Desc().Ident + QStringLiteral(" $") + hex4(p->Address));
            }
        } else if (p->OrgAddressReplaced) {
            p->Address = p->OrgAddress;
            p->OrgAddressReplaced = false;
            main.DebugTrace(QStringLiteral("Invversion alt address deactivated on Par: ") +
                            p->Desc().Ident);
        }
    }
}

// Applies the version in the project's version parameter to access types, upper limits, addresses
// and menus. It only adds restrictions and never lifts one, so a change of version needs
// ResetRuntimeDefinition on the parameters first, as SetAllToDefault does.
void TInverterReader::ApplyVersionRules() {
    const TInvParam* versionParam = m_inv.Roles.DefVersion;
    if (!versionParam)
        versionParam = m_inv.Params.FindByIdentifier(QStringLiteral("def_version"));
    if (!versionParam)
        return;
    const qint32 version = versionParam->GetASIntDef(0);
    for (TInvParam* p : m_inv.Params.Params) {
        if (p->AvailableOnVersions && !p->AvailableOnVersions->Contains(version))
            p->CurAccessType = eatNotSupportedByInvVariation;
        if (p->Desc().RangeHighOnVersion &&
            p->Desc().RangeHighOnVersion->Versions.Contains(version))
            p->RangeHigh = RInverterValue::Of(p->Desc().RangeHighOnVersion->Value);
        if (p->Desc().AddressOnVersions && p->Desc().AddressOnVersions->Versions.Contains(version))
            p->Address = p->Desc().AddressOnVersions->Value;
        // A parameter may have several rules, each taking one value out of its menu; all those
        // that cover the version apply.
        for (const TInvversionCase& rule : p->Desc().ValueStringDeactivatedOnVersions) {
            if (!rule.Versions.Contains(version))
                continue;
            p->DeactivateMenuValue(rule.Value);
        }
    }
}

// --- Defaults --------------------------------------------------------------------------

void TInverterReader::SetAllToDefault(bool includeVariations, TExecFlow* flow) {
    // Works in stages that depend on each other: reset the definitions and plain settings,
    // recalculate from the label and the version, enter the defaults through the column setter,
    // and finally set the user settings once more without side effects.
    TInvParam* label = m_inv.Roles.Label;
    for (TInvParam* p : m_inv.Params.Params) {
        ResetRuntimeDefinition(p);
        if (!p->Desc().InverterProperty) {
            p->UserSetting = p->DefaultValue;
        } else if (p != label && (!p->Desc().IsVariation || includeVariations)) {
            // Inverter properties go the other way: their present value becomes the default. They
            // describe which inverter this is, so setting defaults must not change them. The label
            // is left out, and variations take part only if the caller asks for it.
            p->EditDesc().IdfDefault = p->GetPrimaryAS();
            p->DefaultValue = p->Desc().IdfDefault;
        }
    }
    if (label && label->Desc().InverterProperty) {
        // Has to follow the loop, which put the runtime definitions back to their plain state. The
        // version rules come last for the same reason: the reset has just removed them.
        label->RecalcWriteAS(AddToFlow(flow, eecRecalsInvLabelScriptFromBulkDefaultSet));
        ApplyVersionRules();
    }
    const QList<TInvParam*> master = MasterParams(m_inv.MasterGroup);
    qint32 position = 0;
    for (TInvParam* p : master) {
        // The range test relies on the order of the access type enumeration: every type from
        // eatWriteonly to eatNotSupportedByInvVariation counts as settable. A new type placed
        // between them would be included too.
        const bool settable = p->Desc().AccessType == eatReadWrite ||
                              (p->Desc().AccessType >= eatWriteonly &&
                               p->Desc().AccessType <= eatNotSupportedByInvVariation);
        if (!p->Desc().Visible || p->Deactivated || !settable || !p->DefaultValue.Valid)
            continue;
        p->SetColumnValue(ehiOFFLineEdit, p->DefaultValue.Value,
                          AddToFlow(flow, eecBulkDefaultSet, &position), true, QString(), true);
        // A default is not an edit by the user, so the changed mark is taken off and the old value
        // set equal to the new one.
        p->UserSetting.Changed = false;
        p->OldUserSetting = p->UserSetting;
    }
    for (TInvParam* p : master) {
        if (!p->DefaultValue.Valid)
            continue;
        // Setting one parameter may have altered others, so all user settings are written again
        // directly. A parameter that varies another takes the actual value of that one; the rest
        // take their default, which may have changed since the first loop.
        p->UserSetting = p->VariationOf ? p->VariationOf->GetPrimaryAS() : p->DefaultValue;
        p->UserSetting.Changed = false;
        AssignText(p->UnitText, p->Desc().Unit);
        p->OldUserSetting = p->UserSetting;
    }
    // The message is for defaults set by the user or through the choice or detection of a label;
    // other callers get no message.
    const Enum_ExecFlowCode origin = GetFlowOrigin(flow);
    if (origin == eecUserSetsDefaults || origin == eecAplyingAutodetectedInvLabel ||
        origin == eecInvSelectOKLabel)
        m_inv.Context().Services().ShowStatusMsg(GetMLText(mlAllSetToDefault));
}
