/*
 * Loads a drive description into an inverter and prepares the result for use. LoadIdf parses the
 * text first, then runs the fix-ups in a fixed order: owner pointers, generated menus, role
 * pointers, monitor view, script links and, for inverters that are not auxiliary, write order and
 * run-time write flags. Later steps read what earlier ones left in the inverter, above all Params
 * and Roles, so the steps cannot be reordered freely. The tables at the top are expanded into rows
 * at compile time or on first use. OrderLimitPairs is not part of the load and works on current
 * values.
 */
#include "inverter/InverterLoad.h"

#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/DataFolders.h"
#include "common/MLConst.h"
#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/IdfTranslation.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QFileInfo>

#include <unordered_map>
#include <vector>

namespace {

// --- RUN-writeability table --------------------------------------------------------------

// A range of parameter numbers of one group letter.
struct RRunRange {
    char Letter;
    // Both ends belong to the range, so a single parameter has From equal to To: {'A', 38, 38} is
    // one row, {'A', 20, 35} is sixteen.
    qint16 From;
    qint16 To;
    bool Both; // writeable with b031 1 and 10; otherwise only with 10
};

// Ranges of one letter must not overlap. Two rows for the same number would both be applied by
// ApplyRunWriteTable, and the later one would decide the b031 1 flag.
constexpr RRunRange RunRanges[] = {
    // A, both
    {'A', 20, 35, true},
    {'A', 38, 38, true},
    {'A', 42, 43, true},
    {'A', 45, 47, true},
    {'A', 72, 74, true},
    {'A', 86, 86, true},
    {'A', 92, 93, true},
    {'A', 220, 220, true},
    {'A', 242, 243, true},
    {'A', 245, 247, true},
    {'A', 292, 293, true},
    {'A', 320, 320, true},
    {'A', 342, 343, true},
    {'A', 392, 393, true},
    // A, 10
    {'A', 11, 16, false},
    {'A', 39, 39, false},
    {'A', 51, 58, false},
    {'A', 61, 71, false},
    {'A', 75, 79, false},
    {'A', 83, 84, false},
    {'A', 101, 105, false},
    {'A', 111, 114, false},
    {'A', 131, 132, false},
    {'A', 141, 143, false},
    {'A', 145, 146, false},
    {'A', 154, 155, false},
    {'A', 161, 165, false},
    {'A', 261, 262, false},
    // B, both
    {'B', 33, 33, true},
    {'B', 55, 56, true},
    {'B', 60, 68, true},
    {'B', 75, 75, true},
    {'B', 78, 79, true},
    {'B', 86, 86, true},
    {'B', 133, 134, true},
    {'B', 142, 142, true},
    {'B', 150, 150, true},
    {'B', 160, 161, true},
    {'B', 163, 165, true},
    // B, 10
    {'B', 1, 13, false},
    {'B', 16, 16, false},
    {'B', 18, 18, false},
    {'B', 20, 31, false},
    {'B', 34, 34, false},
    {'B', 36, 46, false},
    {'B', 70, 72, false},
    {'B', 82, 83, false},
    {'B', 87, 88, false},
    {'B', 90, 92, false},
    {'B', 95, 99, false},
    {'B', 120, 127, false},
    {'B', 130, 132, false},
    {'B', 141, 141, false},
    {'B', 212, 213, false},
    {'B', 221, 223, false},
    {'B', 313, 313, false},
    {'B', 910, 913, false},
    // C, both
    {'C', 30, 30, true},
    {'C', 47, 47, true},
    {'C', 81, 83, true},
    {'C', 85, 85, true},
    {'C', 102, 102, true},
    {'C', 105, 107, true},
    {'C', 109, 111, true},
    {'C', 121, 123, true},
    {'C', 241, 241, true},
    // C, 10
    {'C', 1, 8, false},
    {'C', 11, 19, false},
    {'C', 21, 29, false},
    {'C', 31, 36, false},
    {'C', 38, 46, false},
    {'C', 52, 59, false},
    {'C', 61, 64, false},
    {'C', 70, 79, false},
    {'C', 101, 101, false},
    {'C', 103, 104, false},
    {'C', 130, 169, false},
    {'C', 900, 903, false},
    // F, both
    {'F', 1, 3, true},
    {'F', 202, 203, true},
    {'F', 302, 303, true},
    // H, both
    {'H', 5, 6, true},
    {'H', 50, 52, true},
    {'H', 60, 62, true},
    {'H', 70, 73, true},
    {'H', 205, 206, true},
    {'H', 220, 220, true},
    {'H', 250, 252, true},
    {'H', 260, 261, true},
    {'H', 306, 306, true},
    // P, both
    {'P', 34, 34, true},
    {'P', 37, 37, true},
    {'P', 39, 40, true},
    {'P', 60, 75, true},
    {'P', 77, 77, true},
    {'P', 80, 83, true},
    {'P', 100, 131, true},
    {'P', 141, 155, true},
    {'P', 160, 179, true},
    // P, 10
    {'P', 1, 2, false},
    {'P', 14, 15, false},
    {'P', 17, 26, false},
    {'P', 32, 32, false},
    {'P', 55, 59, false},
    {'P', 200, 230, false},
    {'P', 301, 310, false},
    {'P', 900, 901, false},
    // U, both
    {'U', 1, 32, true},
};

// Counts the rows before they are made, because the array in ExpandRunTable needs its size as a
// constant expression.
constexpr int RunTableRowCount() {
    int n = 0;
    for (const RRunRange& r : RunRanges)
        n += r.To - r.From + 1;
    return n;
}
// Guards against a slip while editing the ranges: a changed bound or a lost line breaks the build.
// Whoever changes the table on purpose must adapt the number too.
static_assert(RunTableRowCount() == 542);

// Writes one row per parameter number. The last field is true in each row, because a number listed
// at all is writeable with b031 10; Both only decides about b031 1. A number missing from the
// table gets neither permission from it.
constexpr std::array<RRunWriteRow, RunTableRowCount()> ExpandRunTable() {
    std::array<RRunWriteRow, RunTableRowCount()> rows{};
    int i = 0;
    for (const RRunRange& r : RunRanges)
        for (int n = r.From; n <= r.To; ++n)
            rows[size_t(i++)] = RRunWriteRow{r.Letter, n, r.Both, true};
    return rows;
}
// Built at compile time with static lifetime, which is why RunWriteTable can hand out a span of it
// without copying.
constexpr auto RunTableRows = ExpandRunTable();

// --- Code table of the class with the decimal flag ----------------------------------

constexpr char CodeGroupLetters[] = "dFAbCHoPU";     // function groups, weight 1000
// The position of a letter is the digit used in the code: A is 0, C is 2, L is 9. Inserting or
// moving a letter here or in the group string changes the codes of existing parameters. Upper and
// lower case differ.
constexpr char CodeSubGroupLetters[] = "AbCdEFGHJL"; // sub-groups, weight 100

// Rows per group, in table order.
struct RCodeGroup {
    const char* Prefix;
    // Number of rows of the group, numbered from 01 without gaps. For Hd it includes the exception
    // row: 51 stands for Hd-01 to Hd-50 plus Hd-58.
    int Count;
};
constexpr RCodeGroup CodeGroups[] = {
    {"dA", 42}, {"db", 41}, {"dC", 19}, {"FA", 13}, {"AA", 22}, {"Ab", 19}, {"AC", 54},
    {"Ad", 11}, {"AE", 42}, {"AF", 66}, {"AG", 22}, {"AH", 63}, {"AJ", 48}, {"bA", 67},
    {"bb", 47}, {"bC", 21}, {"bd", 4},  {"CA", 56}, {"Cb", 32}, {"CC", 49}, {"Cd", 21},
    {"CE", 44}, {"CF", 29}, {"HA", 37}, {"Hb", 70}, {"HC", 18}, {"Hd", 51}, {"oA", 12},
    {"ob", 11}, {"oC", 13}, {"oE", 56}, {"oH", 16}, {"oJ", 60}, {"oL", 58}, {"PA", 17},
    {"UA", 50}, {"Ub", 4},  {"UC", 1},  {"Ud", 47}, {"UE", 66}, {"UF", 16},
};

// The one row whose code departs from the rule.
const QString CodeExceptionName = QStringLiteral("Hd-58");
// The rule would give 10000 + 5000 + 300 + 58 = 15358 for this name, so MenuOfParItems has to put
// this value in by hand. It collides with no other row, since the regular Hd rows end at 15350.
constexpr qint32 CodeExceptionCode = 15353;
// Lies above anything SelectorCodeOf can compute for a two-digit number (at most 28999), so it
// cannot be mistaken for a parameter.
constexpr qint32 CodeNone = 65535;

// Returns the position of the letter, or -1 when it does not occur. The search ends at the
// terminating zero of the string.
int letterIndex(const char* letters, QChar c) {
    for (int i = 0; letters[i]; ++i)
        if (QLatin1Char(letters[i]) == c)
            return i;
    return -1;
}

// The parameter codes of a group: "XY-nn" from 01, motor-1 codes "XY1nn" for
// the A groups; the Hd group ends with its exception row.
QStringList GroupCodes(const RCodeGroup& g) {
    // The A groups get three digits, for example "AA101" for number 1, and the others a hyphen,
    // for example "dA-01". Both forms are five characters long, as SelectorCodeOf requires.
    QStringList codes;
    const QString prefix = QLatin1String(g.Prefix);
    const bool threeDigit = prefix.startsWith(QLatin1Char('A'));
    const bool hd = prefix == QLatin1String("Hd");
    // One row less for Hd, because its last row is appended by name below instead of being counted
    // up.
    const int plain = hd ? g.Count - 1 : g.Count;
    for (int n = 1; n <= plain; ++n)
        codes << prefix + (threeDigit ? QStringLiteral("1") : QStringLiteral("-")) +
                     QString::number(n).rightJustified(2, QLatin1Char('0'));
    if (hd)
        codes << CodeExceptionName;
    return codes;
}

// --- Role bindings --------------------------------------------------------------------

TInvParam* exact(const TParamCollection& params, std::initializer_list<const char*> idents) {
    // The order of the names is their priority: the first one found wins. Callers list the
    // spellings of different drive classes, such as "D01", "D001" and "dA-01", and get nullptr
    // when the description has none of them.
    for (const char* ident : idents)
        if (TInvParam* p = params.FindByIdentifier(QLatin1String(ident)))
            return p;
    return nullptr;
}

// Works like exact, but lets the collection match a parameter's code as well as its identifier.
TInvParam* byCode(const TParamCollection& params, std::initializer_list<const char*> idents) {
    for (const char* ident : idents)
        if (TInvParam* p = params.FindByIdentOrCode(QLatin1String(ident)))
            return p;
    return nullptr;
}

// Trip-history roles: the suffix of the class with the decimal flag and the
// base name of the other classes (empty: no such role there).
struct RTripSource {
    // Written after the slot's number and an underscore: suffix "11" in the first slot gives
    // "dE-11_11".
    const char* Q9Suffix;
    const char* Name;
};
// The index in this table is the role index in TripHistory, so the rows must keep the order of the
// trip roles. An empty name leaves that role null for the other classes.
constexpr RTripSource TripSources[TripRoleCount] = {
    {"11", "TRIP_time"},
    {"10", "TRIP_triptime"},
    {"12", ""},
    {"13", ""},
    {"14", ""},
    {"0", "TRIP_cause"},
    {"4", "TRIP_info"},
    {"5", ""},
    {"6", ""},
    {"7", ""},
    {"8", ""},
    {"1", "TRIP_Freq"},
    {"2", "TRIP_Current"},
    {"3", "TRIP_DCBusVoltage"},
};

// Pairs whose write order follows their values (low limit before high limit).
constexpr std::pair<const char*, const char*> LimitPairs[] = {
    {"A061", "A062"}, {"A261", "A262"}, {"A361", "A362"},
    {"A004", "A003"}, {"A204", "A203"}, {"A304", "A303"},
};

// Entries of the last monitor parameters, added after D080 in the OPCode menu.
const QString OpCodeMenuAfterD080 = QStringLiteral(
    ",129:\"d081\",130:\"d082\",131:\"d083\",132:\"d084\",133:\"d085\",134:\"d086\"");

// Caption of the main window's auto-tuning item of a class.
QString AutotuningCaption(int invClass) {
    switch (invClass) {
    case eicMV52:
        return QStringLiteral("Autotuning - MV52");
    case eicKT85D:
        return QStringLiteral("Autotuning - KT85D");
    default:
        return QString();
    }
}

// Keys of the two time accumulators in LoadIdf, one for the parse and one for the fix-ups. Their
// times appear in the trace line at the end of the load.
constexpr int LoadAkum = 10000;
constexpr int FixUpAkum = 10001;

} // namespace

std::span<const RRunWriteRow> RunWriteTable() {
    return RunTableRows;
}

// Turns a five-character parameter name into the number stored in selector parameters: 10000, plus
// 1000 per group position, 100 per sub-group position and the two-digit number. "dA-01" gives
// 10001 and "AA101" gives 12001. A third character of 2 adds another 10000, so "AA201" gives
// 22001. Wrong length, unknown letters or a number that does not parse give -1.
qint32 SelectorCodeOf(const QString& code) {
    if (code.size() != 5)
        return -1;
    const int group = letterIndex(CodeGroupLetters, code[0]);
    const int sub = letterIndex(CodeSubGroupLetters, code[1]);
    if (group < 0 || sub < 0)
        return -1;
    bool ok = false;
    qint32 code2 = 0;
    qint32 motor = 0;
    if (code[2] == QLatin1Char('-')) {
        code2 = code.mid(3).toInt(&ok);
    } else {
        const int n = code.mid(2).toInt(&ok);
        // Drops the leading motor digit: 101 and 201 both leave 1. The motor is carried by the
        // separate offset instead.
        code2 = n % 100;
        if (code[2] == QLatin1Char('2'))
            motor = 10000;
    }
    if (!ok)
        return -1;
    return 10000 + 1000 * group + 100 * sub + code2 + motor;
}

// Built once on the first call and then shared by all inverters, so callers get a reference that
// stays valid and must not expect it to follow later changes. Row 0 is the "no" entry; the groups
// follow in table order, which puts dA-01 at row 1 and db-01 at row 43.
const QList<RMenuOfParItems>& MenuOfParItems() {
    static const QList<RMenuOfParItems> table = [] {
        QList<RMenuOfParItems> rows;
        rows.append({QStringLiteral("no"), CodeNone});
        for (const RCodeGroup& g : CodeGroups)
            for (const QString& name : GroupCodes(g))
                rows.append(
                    {name, name == CodeExceptionName ? CodeExceptionCode : SelectorCodeOf(name)});
        return rows;
    }();
    return table;
}

// Identifiers of the parameters whose value is a parameter code. BuildCodeTableMenus rewrites the
// menu texts of just these; a selector not listed here keeps the texts of its description.
const QStringList& CodeSelectorIdents() {
    static const QStringList idents = [] {
        // The loops below need no padding, because their numbers start at 10 or higher.
        QStringList list{"Cd-03", "Cd-04", "Cd-05", "oE-50", "oE-51", "oE-52"};
        for (int n = 31; n <= 62; ++n)
            list << QStringLiteral("UA-") + QString::number(n);
        list << QStringLiteral("UA-91");
        for (int n = 10; n <= 17; ++n)
            list << QStringLiteral("Ud-") + QString::number(n);
        return list;
    }();
    return idents;
}

// --- The load ------------------------------------------------------------------------------

bool TInverter::LoadIdf(const QString& fileName) {
    // Both ways out of the parse must stop this accumulator, so the failure branch has its own
    // stop before it returns.
    AkumStart(LoadAkum);
    QString file = fileName;
    // Replaces the name in place, which is why a local copy of the argument is used. The loader
    // and the parser both see the resolved name.
    ResolveIdfAlias(file);
    bool needsOpCodeMenu = false;
    // The texts are taken in the program's language; the check line is
    // checked unless the program ignores it.
    LanguageCode = Context().LanguageCode();
    IgnoreIdfCrc = Context().IgnoreIdfCrc();
    {
        // The loader lives only for the parse. Its menu flag is copied out, because the menu can
        // be built only after the parameters have their inverter.
        TCompiledIdfLoader loader(this, file, Context().TroubleReport());
        // A failed parse ends the load before any fix-up: roles, links and write order are then
        // not renewed, and the caller learns of it only from the return value.
        if (!ParseIdfText(loader, file)) {
            AkumStop(LoadAkum);
            return false;
        }
        needsOpCodeMenu = loader.NeedsOpCodeMenu;
    }
    AkumStop(LoadAkum);
    AkumStart(FixUpAkum);
    // Parameters made by the load run their scripts through this inverter.
    for (const auto& p : OwnedParams) {
        p->Inverter = this;
        p->Clock = &Clock();
    }
    if (needsOpCodeMenu)
        BuildOpCodeMenu();
    if (InvClass() == eicKT_Q9) {
        BuildCodeTableMenus();
        CreateIpPseudoParams();
    }
    // Must come before the steps that read Roles: FillMonitorView falls back to the output
    // frequency, BuildTempAlteredList takes the run sources, and the run status list below is made
    // of roles.
    BindRoles();
    if (InvClassRowOf(InvClass()).ModbusUsb)
        CreateModbusAdrParam();
    BindTripHistory();
    FillMonitorView();
    // The address entry, where there is one, goes into the group before the port entry.
    if (ModbusAdrParam)
        PropertyGroup->AddParam(ModbusAdrParam);
    PropertyGroup->AddParam(ComPortParam);
    LinkParams();
    // An auxiliary inverter goes without write order, temporarily altered parameters, run-time
    // write flags and the run status list. LinkParams likewise leaves out its aliases.
    if (!Auxiliary) {
        AssignWriteOrder();
        BuildTempAlteredList();
        ApplyRunWriteTable();
        for (TInvParam* p : {Roles.RunDirection, Roles.InputTerminals, Roles.InvStatus1,
                             Roles.OutputFreq, Roles.RunSource})
            AddParamOnce(p, RunStatusParams);
    }
    const QString sharedFolder = SharedDataFolder(Context().DataFolders());
    // The common translation is applied first and the one named after this description second.
    // Both come after the menus are built, so names copied into menu texts by BuildCodeTableMenus
    // and BuildOpCodeMenu are the ones from before this step.
    ApplyIdfTranslation(sharedFolder, QStringLiteral("Common"), this);
    ApplyIdfTranslation(sharedFolder, ExtractFileBaseName(IdfFileName), this);
    AkumStop(FixUpAkum);
    Context().Services().DebugTrace(QStringLiteral("Accum times: ") + AkumReport() +
                                    QStringLiteral(" Inv: ") + QFileInfo(IdfFileName).fileName());
    return true;
}

// Looks up the parameters the program handles by meaning and keeps them in Roles. A role is null
// when the drive has no such parameter, so users of a role must test it. The handlers set here
// capture this inverter, which therefore has to outlive the parameters' use of them.
void TInverter::BindRoles() {
    const TParamCollection& P = Params;
    TInverterRoles& r = Roles;
    const int cls = InvClass();
    const bool q9 = cls == eicKT_Q9;
    const RInvCapabilities& caps = Caps();
    auto onChange = [this](TInvParam* p, TExecFlow* flow) {
        OnBuiltInParamChanged(p, flow);
    };

    r.InvStatus1 = exact(P, {"INV_STATUS1"});
    r.CheckType = exact(P, {"IDENT_CheckType"});
    r.Label = exact(P, {"IDENT_Label"});
    if (r.Label)
        r.Label->OnChange = onChange;
    r.DefVersion = exact(P, {"def_version"});
    r.OperatingMode = exact(P, {"def_operating_mode"});
    r.Options = {exact(P, {"def_Option1"}), exact(P, {"def_Option2"}), exact(P, {"def_Option3"})};
    r.ModeIdent = exact(P, {"IDENT_B049", "def_mode", "IDENT_Ub-03"});
    r.ModeSetting = byCode(P, {"b049", "Ub-03"});
    if (r.ModeSetting && cls == eicKT85D)
        r.ModeSetting->EditDesc().EditorKind = 2;
    r.B171 = byCode(P, {"b171"});
    P.CollectVariationParams(VariationParams);
    // Variation parameters report their changes to the same handler as the label, which gets the
    // parameter passed and can tell them apart.
    for (TInvParam* v : VariationParams)
        v->OnChange = onChange;
    r.TripCounter = q9 ? exact(P, {"dE-01", "TRIP_counter"}) : exact(P, {"TRIP_counter"});
    r.TripPointer = exact(P, {"TRIP_pointer"});
    r.Protect = exact(P, {"IDENT_Protect"});
    HasProtect = r.Protect != nullptr;
    r.Password = exact(P, {"IDENT_Password"});
    r.MotorSet = exact(P, {"Inv_SET"});
    r.Appg = exact(P, {"Inv_APPG"});
    if (r.Appg)
        r.Appg->EditDesc().IoArea = false;
    r.PidEnable = exact(P, {"A71", "A071"});
    if (caps.TerminalFlag) {
        r.TerminalFunctions = {byCode(P, {"C003"}), byCode(P, {"C004"}), byCode(P, {"C021"})};
        // Reading one of these terminal parameters triggers OnTerminalFunctionRead. They are bound
        // only for classes with the terminal flag; elsewhere the roles stay as they were.
        for (TInvParam* t : r.TerminalFunctions)
            if (t)
                t->OnRead = [this](TInvParam* p, TExecFlow* flow) {
                    OnTerminalFunctionRead(p, flow);
                };
        r.C013 = byCode(P, {"C013"});
        r.C014 = byCode(P, {"C014"});
        r.C031 = byCode(P, {"C031"});
        r.A017 = byCode(P, {"A017"});
    }
    if (cls == eicMV52)
        r.C198 = byCode(P, {"C198"});
    r.DC50 = byCode(P, {"dC-50"});
    r.DC21 = byCode(P, {"dC-21"});
    r.Monitors = {byCode(P, {q9 ? "dC-22" : "d016"}), byCode(P, {q9 ? "dC-24" : "d017"}),
                  byCode(P, {q9 ? "dE-01" : "d080"})};
    r.OutputFreq = exact(P, {"D01", "D001", "dA-01"});
    r.RunDirection = exact(P, {"D03", "D003", "dA-03"});
    r.InputTerminals = exact(P, {"D05", "D005", "dA-51"});
    r.OutputTerminals = exact(P, {"D06", "D006", "dA-54"});
    r.D062 = byCode(P, {"D062"});
    r.D063 = byCode(P, {"D063"});
    r.D118 = byCode(P, {"D118"});
    r.FreqSource = exact(P, {"A01", "A001", "AA101"});
    r.RunSource = exact(P, {"A02", "A002", "AA111"});
    r.RunSource2 = exact(P, {"A202"});
    if (cls == eicMV52)
        r.B012 = exact(P, {"b012"});
    r.B031 = exact(P, {"b031"});
    r.ModbusTripReset = exact(P, {"MODBUS_TRIP_RESET"});
    r.VexoProxy = exact(P, {"MODBUS_VEXOPROXY"});
    if (caps.VersionIdFlag) {
        r.VersionIdC900 = exact(P, {"versionid_C900"});
        r.VersionIdC903 = exact(P, {"versionid_C903"});
        // Four parameters are marked as version identifiers, but only the first two also get a
        // role.
        for (const char* ident :
             {"versionid_C900", "versionid_C903", "versionid_b910", "versionid_C901"})
            if (TInvParam* p = exact(P, {ident}))
                p->IsVersionId = true;
    }
    if (InvClassRowOf(cls).HasAutotuning) {
        r.H001 = exact(P, {"H001"});
        if (r.H001 && cls == eicKT85D)
            r.H001->EditDesc().EditorKind = 2;
    }
    r.A020 = {exact(P, {"A20", "A020"}), exact(P, {"A220"}), exact(P, {"A320"}), exact(P, {"A420"}),
              exact(P, {"A520"})};
    r.B084 = byCode(P, {"b084", "Ub-01"});
    r.B180 = byCode(P, {"b180", "Ub-05"});
    for (TInvParam* p : {r.B084, r.B180})
        if (p && (cls == eicBEX_9 || cls == eicKT85D))
            p->EditDesc().EditorKind = 2;

    const int family = Family();
    if (family == 3 || family == 4 || family == 24)
        StatusShowsStop = true;
    // This check comes last and overrides the family: without INV_STATUS1 the status cannot show a
    // stop, even for families 3, 4 and 24.
    if (!r.InvStatus1)
        StatusShowsStop = false;
}

// Hides the port entry and provides the address entry in its place. The parameter is created once
// and reused when the function runs again, but its value goes back to 1 each time.
void TInverter::CreateModbusAdrParam() {
    ComPortParam->EditDesc().Visible = false;
    // Needed after the visibility change above, so that the group is sorted by the new state.
    PropertyGroup->Resort();
    if (!ModbusAdrParam) {
        ModbusAdrParam = MakeBuiltIn(QStringLiteral("ModbusAdr"), GetMLText(MLInverterModbusAdr),
                                     eatReadWrite, edkSimpleValue, AR_ValStringArray());
        ModbusAdrParam->EditDesc().Rte = true;
        ModbusAdrParam->OnChange = [this](TInvParam* p, TExecFlow* flow) {
            OnBuiltInParamChanged(p, flow);
        };
    }
    ModbusAdrParam->SetAS(1, true, NewFlow(eecInvStuff));
    // This is the drive's own address parameter, which is separate from the program-side entry
    // made above.
    Roles.DriveModbusAdr = exact(Params, {InvClass() == eicKT_Q9 ? "CF-02" : "C072"});
}

// Fills the slot and role matrix with pointers. The third slot (index 2) looks for "dE-13_0" as
// cause in the class with the decimal flag and for "TRIP_cause3" in the others. Identifiers the
// drive lacks leave a null entry, and every entry is overwritten on each call.
void TInverter::BindTripHistory() {
    const bool q9 = InvClass() == eicKT_Q9;
    for (int slot = 0; slot < TripSlotCount; ++slot)
        for (int role = 0; role < TripRoleCount; ++role) {
            const RTripSource& src = TripSources[role];
            QString ident;
            if (q9)
                ident = QStringLiteral("dE-") + QString::number(11 + slot) + QLatin1Char('_') +
                        QLatin1String(src.Q9Suffix);
            else if (*src.Name)
                ident = QLatin1String(src.Name) + QString::number(slot + 1);
            TripHistory[size_t(slot)][size_t(role)] =
                ident.isEmpty() ? nullptr : Params.FindByIdentifier(ident);
        }
}

// Splits the configured layout into identifiers and adds their parameters. Letters, digits, hyphen
// and underscore belong to an identifier; any other character ends it, so "D001, D002" and
// "D001;D002" give the same two. If the group is still empty afterwards, a default set is used.
void TInverter::FillMonitorView() {
    if (!MonitorLineGroup)
        return;
    const QString layout = Context().MonitorLayout(InvClass());
    QString ident;
    auto flush = [&] {
        // Two separators in a row, such as a comma and a blank, arrive here with nothing collected
        // and must add nothing.
        if (!ident.isEmpty())
            MonitorLineGroup->AddParam(Params.FindByIdentifier(ident));
        ident.clear();
    };
    for (QChar c : layout) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            ident += c;
        else
            flush();
    }
    // The last identifier has no separator after it and would be lost without this call.
    flush();
    if (MonitorLineGroup->Count() > 0)
        return;
    MonitorLineGroup->AddParam(Roles.OutputFreq);
    for (const auto& pair :
         {std::pair{"F01", "F001"}, std::pair{"D02", "D002"}, std::pair{"D04", "D004"}})
        MonitorLineGroup->AddParam(exact(Params, {pair.first, pair.second}));
}

namespace {

// Whether `record` was made from a collection with the same parameters.
bool SameParams(const TIdfLinkRecord& record, const QList<TInvParam*>& params) {
    // The record stores positions, not names, so both the number and the order of the parameters
    // must agree. The same parameters in another order would link the wrong ones.
    if (record.Idents.size() != params.size())
        return false;
    for (qsizetype i = 0; i < params.size(); ++i)
        if (record.Idents[i] != params[i]->Desc().Ident)
            return false;
    return true;
}

// The analysis results of `params` by position.
std::shared_ptr<const TIdfLinkRecord> RecordLinks(const QList<TInvParam*>& params) {
    // Pointers are turned into positions because each inverter has parameter objects of its own.
    // If the first parameter's list holds the fourth one, the record stores index 3, and
    // LinkParams turns it back into the other inverter's pointer.
    auto record = std::make_shared<TIdfLinkRecord>();
    std::unordered_map<const TInvParam*, int> index;
    index.reserve(size_t(params.size()));
    // The map has to be complete before the second loop, since a parameter may link to one that
    // comes later in the collection.
    for (qsizetype i = 0; i < params.size(); ++i) {
        index.emplace(params[i], int(i));
        record->Idents << params[i]->Desc().Ident;
        record->Analysed.push_back(params[i]->DependenciesAnalysed);
    }
    for (qsizetype i = 0; i < params.size(); ++i) {
        const TParamLinks& links = params[i]->Links();
        TIdfLinkRecord::TParamLists lists;
        lists.Param = int(i);
        bool any = false;
        for (size_t l = 0; l < TIdfLinkRecord::AnalysisLists.size(); ++l) {
            for (const TInvParam* p : links.*TIdfLinkRecord::AnalysisLists[l]) {
                const auto it = index.find(p);
                // One such link drops the whole record. The next inverter of the model then runs
                // its own analysis instead of taking over an incomplete one.
                if (it == index.end())
                    return nullptr; // a link outside the collection: not kept
                lists.Lists[l].push_back(it->second);
                any = true;
            }
        }
        // Parameters without links are left out; each entry carries its own position in Param, so
        // gaps do no harm. The Analysed flags are kept for all parameters.
        if (any)
            record->Params.push_back(std::move(lists));
    }
    return record;
}

} // namespace

// Turns names and scripts into pointers between parameters, in three steps: repeat-write triggers,
// script dependencies and aliases. The dependencies are either copied from the model's shared
// record or analysed here and, if that ran silently, recorded for the next inverter.
void TInverter::LinkParams() {
    TTroubleReport& report = Context().TroubleReport();
    // The analysis below is the scripts' first run: from here on they run
    // from their compiled form, shared with the model's other inverters.
    CompileScripts();
    for (TInvParam* p : Params.Params) {
        for (const QString& ident : p->Desc().RepeatWriteTrigger) {
            if (TInvParam* trigger = Params.FindByIdentifier(ident))
                p->EditLinks().RepeatWriteTriggers.append(trigger);
            else
                report.AddError(
                    QStringLiteral("Parameter ") + p->Desc().Ident +
                    QStringLiteral(" has undefined identifiers in RepeatWriteTrigger list"));
        }
        // From here on the pointers in the links are the only form of the list, and a repeated
        // call would find no names to resolve again.
        if (!p->Desc().RepeatWriteTrigger.isEmpty())
            p->EditDesc().RepeatWriteTrigger.clear();
    }
    // The dependency analysis is the same for every inverter of a model: an
    // earlier inverter's is taken over when it ran without any message.
    const TIdfLinkRecord* shared = ModelShared ? ModelShared->Links.get() : nullptr;
    // Without a shared record, or with a differing parameter list, this inverter runs its own
    // analysis below.
    if (shared && SameParams(*shared, Params.Params)) {
        for (qsizetype i = 0; i < Params.Params.size(); ++i)
            if (Params.Params[i]->Inverter)
                Params.Params[i]->DependenciesAnalysed = shared->Analysed[size_t(i)];
        for (const TIdfLinkRecord::TParamLists& lists : shared->Params) {
            TParamLinks& links = Params.Params[lists.Param]->EditLinks();
            for (size_t l = 0; l < TIdfLinkRecord::AnalysisLists.size(); ++l) {
                QList<TInvParam*>& list = links.*TIdfLinkRecord::AnalysisLists[l];
                for (int index : lists.Lists[l])
                    list.append(Params.Params[index]);
            }
        }
    } else {
        // Messages of the analysis (status lines, trouble reports) keep it
        // from being shared: each inverter then shows its own.
        const qint32 statusLines = Context().Services().StatusLineCount();
        // Taken after the trigger loop, so errors reported there do not prevent sharing. Each
        // inverter runs that loop itself and reports them anyway.
        const int errors = report.ErrorCount();
        bool allAnalysed = true;
        for (TInvParam* p : Params.Params) {
            p->AnalyzeScriptDependencies(NewFlow(eecAnalyzingScriptDependencies));
            // Parameters without an inverter are exempt, because they would otherwise block
            // sharing for good. The analysis is a statement of its own, so it still runs for the
            // remaining parameters after one has failed.
            allAnalysed = allAnalysed && (p->DependenciesAnalysed || !p->Inverter);
        }
        const bool silent = Context().Services().StatusLineCount() == statusLines;
        // The first record stays: an inverter that came here because its parameters differ does
        // not replace it. If RecordLinks returns null, the next inverter tries again.
        if (ModelShared && !ModelShared->Links && silent && allAnalysed &&
            report.ErrorCount() == errors)
            ModelShared->Links = RecordLinks(Params.Params);
    }
    if (Auxiliary)
        return;
    // Aliases once every parameter's script lists are known.
    for (TInvParam* p : Params.Params) {
        if (p->Desc().WriteableViaParam.isEmpty())
            continue;
        TInvParam* alias = Params.FindByIdentOrCode(p->Desc().WriteableViaParam);
        if (!alias) {
            report.AddError(QStringLiteral("Parameter ") + p->Desc().Ident +
                            QStringLiteral(" refers to unknown alias \"") +
                            p->Desc().WriteableViaParam + QLatin1Char('"'));
            continue;
        }
        p->AliasParam = alias;
        // The link goes both ways. If two parameters name the same alias, both point to it, but
        // the alias points back only to the later one.
        alias->VariationOf = p;
        // The errors below are only reported; the alias link made above stays in force.
        if (!alias->Desc().ChangeUS.trimmed().isEmpty()) {
            report.AddError(QStringLiteral("Alias param ") + alias->Desc().Ident +
                            QStringLiteral(" may not have a ChangeUS script"));
            if (!alias->Links().MySelfIncludedInToScripts.isEmpty() ||
                !alias->Links().MySelfIncludedInToChangeUSScripts.isEmpty())
                report.AddError(QStringLiteral("Alias param ") + alias->Desc().Ident +
                                QStringLiteral(" may not be contained in any script"));
        }
    }
}

// --- Fix-ups ---------------------------------------------------------------------------

void TInverter::AssignWriteOrder() {
    // Numbers from 100 are reserved for parameters with a fixed place, numbers from 200 go to the
    // master view. B049 gets 100 and P015 gets 101, the latter only when B049 exists.
    qint32 counter = 100;
    if (TInvParam* b049 = Params.FindByIdentOrCode(QStringLiteral("B049"))) {
        b049->WriteOrder = counter++;
        b049->WriteOrderFixed = true;
        if (TInvParam* p015 = Params.FindByIdentOrCode(QStringLiteral("P015"))) {
            p015->WriteOrder = counter++;
            p015->WriteOrderFixed = true;
        }
    }
    counter = 200;
    if (MasterGroup) {
        // The group itself keeps the position of the walk, so it must be reset before the loop or
        // it would continue where an earlier walk stopped.
        MasterGroup->ResetDependencyWalk();
        bool unknown = false;
        TVGroupEntry* entry = nullptr;
        while (MasterGroup->NextInDependencyOrder(0, unknown, entry)) {
            // Skips parameters that already have a number, which protects the fixed ones and keeps
            // the first number of a parameter that appears twice. A skipped one uses up no number:
            // three new parameters get 200, 201 and 202 even with B049 between them.
            if (entry && entry->Param && entry->Param->WriteOrder == 0)
                entry->Param->WriteOrder = counter++;
        }
    }
    // The first free number, so that parameters numbered later do not share one with those of the
    // view.
    NextWriteOrder = counter;
}

void TInverter::BuildTempAlteredList() {
    // Emptied first, so that loading again does not enter the parameters twice.
    Writer().TempAltered.clear();
    // Each entry pairs a parameter with the value it takes while altered. Parameters the drive
    // lacks are passed as null and left out.
    auto add = [this](TInvParam* p, qint32 value) {
        if (p)
            Writer().TempAltered.append({p, value});
    };
    if (!InvClassRowOf(InvClass()).ModbusUsb) {
        add(Roles.RunSource, 2);
        add(Roles.RunSource2, 2);
    }
    if (Caps().SequenceProgramFlag)
        add(Params.FindByIdentOrCode(QStringLiteral("A017")), 0);
    add(Params.FindByIdentOrCode(QStringLiteral("b031")), 1);
}

// Does two separate things: it adds the auto-tuning entry to the menu of H001, and it sets the
// write flags from the run table. The first depends on the class having auto-tuning, the second on
// the run table flag, so either can happen without the other.
void TInverter::ApplyRunWriteTable() {
    const int cls = InvClass();
    if (InvClassRowOf(cls).HasAutotuning) {
        TInvParam* h001 = Params.FindByIdentifier(QStringLiteral("H001"));
        if (h001 &&
            (h001->Desc().DisplayKind == edkMenuOnly || h001->Desc().DisplayKind == edkMenu)) {
            const int at =
                ValStringAdd(h001->EditDesc().ValueStrings, 1000,
                             QLatin1Char('[') + AutotuningCaption(cls) + QLatin1Char(']'));
            // A negative index means that no entry was added, so there is none to mark as text.
            if (at >= 0)
                h001->EditDesc().ValueStrings[at].TextOnly = true;
            // Points to the parameter's own list, so later changes to its texts show in the menu
            // without setting the pointer again.
            h001->MenuItems = &h001->Desc().ValueStrings;
        }
    }
    if (!Caps().RunTableFlag)
        return;
    for (TInvParam* p : Params.Params) {
        if (!p->GroupLetter || p->GroupNumber < 0)
            continue;
        for (const RRunWriteRow& row : RunWriteTable())
            if (row.Letter == p->GroupLetter && row.Number == p->GroupNumber) {
                // A020 matches a row marked for both and gets both flags. A011 gets only the
                // second, and a parameter without a row keeps its flags as they were.
                p->RunWriteB031Is1 = row.WriteableB031Is1;
                p->RunWriteB031Is10 = true;
            }
    }
}

// Replaces the texts of the selector menus with the parameter's code and, if this drive has the
// parameter, its name in brackets. Entries whose value is not in the table keep their text.
// Selectors missing from the drive or without entries are passed over.
void TInverter::BuildCodeTableMenus() {
    const QList<RMenuOfParItems>& table = MenuOfParItems();
    const int rows = int(table.size());
    for (const QString& ident : CodeSelectorIdents()) {
        TInvParam* selector = Params.FindByIdentifier(ident);
        if (!selector || selector->Desc().ValueStrings.isEmpty())
            continue;
        int previous = -1;
        for (RValString& entry : selector->EditDesc().ValueStrings) {
            for (int k = 0; k < rows; ++k) {
                // The search starts behind the last match and wraps around at the end. After a
                // match at row 5, row 6 is tried first, so menus in table order are matched at
                // once. As codes are unique in the table, the start affects only the speed, not
                // the result.
                const int row = (previous + 1 + k) % rows;
                if (table[row].Code != entry.Value)
                    continue;
                previous = row;
                entry.Text = table[row].Name;
                if (TInvParam* named = Params.FindByIdentifier(table[row].Name))
                    entry.Text += QStringLiteral(" (") + named->Desc().Name + QLatin1Char(')');
                break;
            }
        }
    }
}

// Collects the menu as one text in the form value:"text", separated by commas, and has it parsed
// for each parameter shown as an operation code. Without a master view the menu holds only the
// "__no" entry.
void TInverter::BuildOpCodeMenu() {
    QString text = QStringLiteral("65535:\"__no\"");
    if (MasterGroup) {
        // The master view in order of its first column.
        for (const TVGroupEntry* e = MasterGroup->FirstEntry(); e; e = MasterGroup->NextEntry(e)) {
            const TInvParam* p = e->Param;
            // Only parameters with a number and one of these group letters have an operation code
            // here. The others are skipped, including those without a group letter.
            if (!p || p->GroupNumber < 0 || !QByteArrayView("ABCDFHP").contains(p->GroupLetter) ||
                !p->GroupLetter)
                continue;
            const int group = ParamGroupIndex(QChar(QLatin1Char(p->GroupLetter)));
            text += QLatin1Char(',') + QString::number(ParamOpCode(group, p->GroupNumber)) +
                    QStringLiteral(":\"") + p->Desc().Ident + QLatin1Char(' ') + p->Desc().Name +
                    QLatin1Char('"');
            if (p->Desc().Ident.compare(QLatin1String("D080"), Qt::CaseInsensitive) == 0)
                text += OpCodeMenuAfterD080;
        }
    }
    for (TInvParam* p : Params.Params)
        if (p->Desc().DisplayKind == edkHexdecToOPCode) {
            bool error = false;
            // Entries from the description are discarded, since parsing would otherwise add the
            // new ones behind them.
            p->EditDesc().ValueStrings.clear();
            ParseValStrings(p->EditDesc().ValueStrings, text, error, LanguageCode);
            p->MenuItems = &p->Desc().ValueStrings;
        }
}

// Decides for each pair which of the two gets the higher write order, using the new user settings
// and the values now in the drive. The two only exchange their numbers, so the order of all other
// parameters stays the same. Pairs with a missing parameter are skipped.
void TInverter::OrderLimitPairs() {
    for (const auto& pair : LimitPairs) {
        TInvParam* first = Params.FindByIdentOrCode(QLatin1String(pair.first));
        TInvParam* second = Params.FindByIdentOrCode(QLatin1String(pair.second));
        if (!first || !second)
            continue;
        const RInverterValue firstAS = first->GetAS();
        const RInverterValue secondAS = second->GetAS();
        // The difference between the two while only the first is written; b below is the
        // difference while only the second is. With the first going from 50 to 80 and the second
        // from 10 to 60, a is 80 - 10 = 70 and b is 50 - 60 = -10. An invalid value makes the
        // difference 0.
        const qint64 a = first->UserSetting.Valid && secondAS.Valid
                             ? qint64(first->UserSetting.Value) - secondAS.Value
                             : 0;
        const qint64 b = firstAS.Valid && second->UserSetting.Valid
                             ? qint64(firstAS.Value) - second->UserSetting.Value
                             : 0;
        // In that example b is smaller, so the pointers change places and the second parameter
        // ends up with the higher number. With equal differences the first of the pair keeps that
        // role.
        if (b < a)
            std::swap(first, second);
        // After this step the parameter now called first has the higher number. If it already had,
        // nothing is exchanged, so repeated calls with unchanged values give the same order.
        if (first->WriteOrder < second->WriteOrder)
            std::swap(first->WriteOrder, second->WriteOrder);
    }
}
