/*
 * Static knowledge about inverter classes, and the conversions between the numbers and texts used
 * for them. Constant evaluation expands one literal table and a set of class lists into two arrays
 * indexed by class number, so a lookup at run time is a range check and an array read. A number
 * outside the class range is sent to entry 0, so callers get a usable row instead of an error. The
 * name functions search tables whose positions are the enum values; the last functions build
 * operation codes and decide whether a drive's type value fits a class.
 */
#include "drivemodel/InvClasses.h"

#include "common/MLConst.h"

namespace {

// The literal source of the class data. MakeRows copies the flags and the family into the public
// rows; the name is not copied and is read from here.
struct RClassEntry {
    const char* Name;
    // Several classes can share a family: classes 1, 8 and 12 all have family 1. Rules by family
    // therefore reach further than rules by class number.
    quint8 Family;
    bool CheckScripts;
    bool ModbusUsb;
    bool HasAutotuning;
};

// Index = class number; entry 0 is the unknown class.
constexpr std::array<RClassEntry, InvClassCount + 1> ClassTable{{
    {"", 0, false, false, false},
    {"R41", 1, false, false, false},
    {"KT41", 2, false, false, false},
    {"R52", 3, false, false, false},
    {"KT52", 4, false, false, false},
    {"R63P", 5, false, false, false},
    {"KT63", 6, false, false, false},
    {"PN3", 2, false, false, false},
    {"R41IP", 1, false, false, false},
    {"R63IP", 5, false, false, false},
    {"PN31", 4, false, false, false},
    {"PG31", 3, false, false, false},
    {"PG3", 1, false, false, false},
    {"PG4", 5, false, false, false},
    {"PN4", 6, false, false, false},
    {"TOVA7", 1, false, false, false},
    {"TOVAK", 2, false, false, false},
    {"TOVA7HE", 1, false, false, false},
    {"R52-2", 3, false, false, false},
    {"KT52-2", 4, false, false, false},
    {"KT63EL", 6, false, false, false},
    {"KTH63", 6, false, false, false},
    {"KT63GH", 6, false, false, false},
    {"R41-MF", 1, false, false, false},
    {"Z52", 24, false, false, false},
    {"KT85-2", 6, false, false, false},
    {"MV52", 26, true, true, true},
    {"KT85B", 6, false, false, false},
    {"BEX-9", 6, false, false, false},
    {"KT85D", 6, true, false, true},
    {"MQ52", 30, true, true, false},
    {"KT-Q9", 31, true, true, false},
}};

// Slot 0 only fills the place of the unknown region, so that a region number is its own index;
// both region functions start at 1.
constexpr std::array<const char*, 5> RegionNames{"", "EU", "US", "JP", "Global"};

// The position is the enum value, so the order must follow Enum_DisplayKind. Too many names fail
// to compile, but a missing one leaves a null pointer at the end.
constexpr std::array<const char*, DisplayKindCount> DisplayKindNames{
    "SimpleValue", "String", "MenuOnly", "Menu", "MenuHexdec", "HardCodedCustom",
    "Binary", "BinarySet", "ValueWithMenu", "Hexdecimal", "HexdecToOPCode"};

constexpr std::array<const char*, AccessTypeCount> AccessTypeNames{
    "ReadWrite", "Readonly", "Constant", "Writeonly", "NotWriteableByQV",
    "IntermedCalculation", "DeactivatedByOtherParam", "NotSupportedByInvVariation"};

// The position is the group index that ParamOpCode multiplies by 4096, so reordering the letters
// changes every code derived from them.
constexpr std::array<char, 7> GroupLetters{'d', 'F', 'A', 'B', 'C', 'H', 'P'};

// Pairs of family (or class) and IDENT_CheckType value that identify a drive.
struct RCheckTypePair {
    // Tells what Code is compared with: the family when true, the class number when false. With
    // false, code 3 means class 3 alone, not classes 11 and 18, which share family 3.
    bool ByFamily;
    quint8 Code;
    qint32 Value;
};
// A code may appear more than once, each pair adding an accepted value: class 25 fits 71 and 79,
// and through its family 6 also 34.
constexpr std::array<RCheckTypePair, 12> CheckTypePairs{{
    {true, 2, 30},
    {true, 1, 28},
    {true, 6, 34},
    {true, 5, 32},
    {false, 3, 52},
    {false, 4, 51},
    {false, 22, 59},
    {false, 25, 71},
    {false, 25, 79},
    {false, 30, 97},
    {false, 26, 81},
    {false, 26, 768},
}};
// Classes identified by their definition default of IDENT_CheckType.
constexpr std::array<quint8, 14> CheckTypeByDefaultClasses{10, 11, 18, 19, 20, 21, 22,
                                                           23, 24, 25, 27, 28, 29, 31};

constexpr bool InSet(int c, std::initializer_list<int> set) {
    for (int x : set)
        if (x == c)
            return true;
    return false;
}

// The loop starts at 1, so row 0 keeps the value-initialised members and serves as the row of the
// unknown class.
constexpr std::array<RInvClassRow, InvClassCount + 1> MakeRows() {
    std::array<RInvClassRow, InvClassCount + 1> rows{};
    for (int c = 1; c <= InvClassCount; ++c) {
        rows[c].Family = ClassTable[c].Family;
        rows[c].CheckScripts = ClassTable[c].CheckScripts;
        rows[c].ModbusUsb = ClassTable[c].ModbusUsb;
        rows[c].HasAutotuning = ClassTable[c].HasAutotuning;
    }
    return rows;
}

// The capability rules by class, written as the class lists they are known by.
constexpr RInvCapabilities MakeCaps(int c) {
    // Runs for class 0 too, so the unknown class gets the fallback of each rule, such as one relay
    // and forward code 1, not all zeros.
    RInvCapabilities k;
    const bool modbusUsb = c >= 1 && c <= InvClassCount && ClassTable[c].ModbusUsb;
    k.VersionIdFlag = c == 26;
    k.RunTableFlag = InSet(c, {26, 28, 29, 30, 31});
    k.StopRefreshFlag = InSet(c, {26, 30, 31});
    k.TripStatusFlag = InSet(c, {26, 30, 31});
    k.VerificationFlag = c == 26;
    k.TerminalFlag = InSet(c, {26, 30});
    k.SequenceProgramFlag = InSet(c, {26, 30});
    // The class lists are independent of each other: class 30 has code 4 here but is absent from
    // the InitFlag list below.
    k.InitCode = InSet(c, {26, 29, 30, 31}) ? 4 : c == 28 ? 3 : 0;
    k.InitFlag = InSet(c, {26, 29, 31});
    k.TripAssistantFlag = InSet(c, {26, 30, 31});
    k.VersionCompareFlag = InSet(c, {26, 31});
    // Classes in none of the lists, such as 7 or 20, end with a count of 0; the output count works
    // the same way.
    k.InputCount = InSet(c, {1, 3, 5, 18})           ? 5
                   : InSet(c, {2, 4, 19})            ? 6
                   : InSet(c, {6, 21, 25, 27, 29})   ? 9
                   : InSet(c, {24, 28})              ? 5
                   : InSet(c, {26, 30})              ? 7
                   : c == 31                         ? 11
                                                     : 0;
    k.OutputCount = InSet(c, {1, 2, 3, 4, 5, 18, 19, 26, 30}) ? 2
                    : InSet(c, {6, 21, 25, 27, 29})           ? 5
                    : InSet(c, {24, 28})                      ? 1
                    : c == 31                                 ? 7
                                                              : 0;
    k.RelayCount = c == 31 ? 2 : 1;
    k.RelayCode = 6;
    k.SpecialInput = InSet(c, {6, 21, 25, 27, 29}) ? 9 : 0;
    k.ForwardCode = c == 31 ? 2 : 1;
    k.ReverseCode = c == 31 ? 3 : 2;
    // Class 31 must be tested first: its table entry also has ModbusUsb set, so the other order
    // would give it 3 instead of 8.
    k.FreqSourceCode = c == 31 ? 8 : modbusUsb ? 3 : 2;
    k.RunSourceCode = (c == 31 || modbusUsb) ? 3 : 2;
    k.DecimalFlag = c == 31;
    k.NewNamingFlag = c == 31;
    return k;
}

constexpr std::array<RInvCapabilities, InvClassCount + 1> MakeCapsTable() {
    std::array<RInvCapabilities, InvClassCount + 1> t{};
    for (int c = 0; c <= InvClassCount; ++c)
        t[c] = MakeCaps(c);
    return t;
}

// Being constexpr, both tables are ready before any dynamic initialisation runs, so static objects
// elsewhere can use the lookups.
constexpr auto ClassRows = MakeRows();
constexpr auto ClassCaps = MakeCapsTable();

bool ValidClass(int c) { return c >= 1 && c <= InvClassCount; }

QString UnknownText() { return GetMLText(MLUnknown); }

} // namespace

// The reference points into a static table and stays valid for the whole run.
const RInvClassRow& InvClassRowOf(int invClass) {
    return ClassRows[ValidClass(invClass) ? invClass : 0];
}

const RInvCapabilities& InvClassCapabilities(int invClass) {
    return ClassCaps[ValidClass(invClass) ? invClass : 0];
}

QString InvClassName(int invClass) {
    if (!ValidClass(invClass))
        return UnknownText();
    return QString::fromLatin1(ClassTable[invClass].Name);
}

// Matches the whole name regardless of case. Entry 0 is skipped, so the unknown class results only
// from finding nothing.
Enum_InvClass InvClassFromName(const QString& name) {
    for (int c = 1; c <= InvClassCount; ++c)
        if (name.compare(QLatin1String(ClassTable[c].Name), Qt::CaseInsensitive) == 0)
            return Enum_InvClass(c);
    return eicUnknown;
}

QString InvRegionName(int region) {
    if (region < 1 || region >= int(RegionNames.size()))
        return UnknownText();
    return QString::fromLatin1(RegionNames[region]);
}

Enum_InvRegion InvRegionFromName(const QString& name) {
    for (int r = 1; r < int(RegionNames.size()); ++r)
        if (name.compare(QLatin1String(RegionNames[r]), Qt::CaseInsensitive) == 0)
            return Enum_InvRegion(r);
    return eirUnknown;
}

QString DisplayKindName(int kind) {
    if (kind < 0 || kind >= DisplayKindCount)
        kind = edkSimpleValue;
    return QString::fromLatin1(DisplayKindNames[kind]);
}

namespace {

// Texts equal but for case have equal lengths: the length is compared first.
bool SameNameNoCase(QStringView name, QLatin1String known) {
    return name.size() == known.size() && name.compare(known, Qt::CaseInsensitive) == 0;
}

} // namespace

// An unrecognised name gives the same result as "SimpleValue", so a caller cannot detect a
// misspelling from it.
Enum_DisplayKind DisplayKindFromName(QStringView name) {
    for (int k = 0; k < DisplayKindCount; ++k)
        if (SameNameNoCase(name, QLatin1String(DisplayKindNames[k])))
            return Enum_DisplayKind(k);
    return edkSimpleValue;
}

QString AccessTypeName(int type) {
    if (type < 0 || type >= AccessTypeCount)
        type = eatReadWrite;
    return QString::fromLatin1(AccessTypeNames[type]);
}

Enum_AccessType AccessTypeFromName(QStringView name) {
    for (int t = 0; t < AccessTypeCount; ++t)
        if (SameNameNoCase(name, QLatin1String(AccessTypeNames[t])))
            return Enum_AccessType(t);
    return eatReadWrite;
}

char ParamGroupLetter(int index) {
    if (index < 0 || index >= int(GroupLetters.size()))
        return '?';
    return GroupLetters[index];
}

// Only the table letter is upper-cased, so `ch` must already be upper case: 'D' gives 0, while 'd'
// or 'f' gives -1.
int ParamGroupIndex(QChar ch) {
    for (int i = 0; i < int(GroupLetters.size()); ++i)
        if (QChar::fromLatin1(GroupLetters[i]).toUpper() == ch)
            return i;
    return -1;
}

// Number 123 in group 1 becomes 0x123 + 0x1000 = 0x1123. Numbers above 999 need a fourth hex digit
// and so run into the group's part of the code; negative numbers count as 0.
int ParamOpCode(int groupIndex, int number) {
    // The decimal digits of the number, read as hexadecimal digits.
    int hex = 0;
    int shift = 0;
    for (int n = number < 0 ? 0 : number; n > 0 && shift < 32; n /= 10, shift += 4)
        hex |= (n % 10) << shift;
    return groupIndex * 4096 + hex;
}

// A listed pair is sufficient but not required: when none matches, classes in the second list can
// still fit by their default. Class 20, of family 6, thus accepts 34 or its own default. A default
// that is invalid or 0 identifies nothing.
bool CheckTypeValueFits(int invClass, qint32 value, bool defaultValid, qint32 defaultValue) {
    const int family = InvClassRowOf(invClass).Family;
    for (const RCheckTypePair& p : CheckTypePairs) {
        const int code = p.ByFamily ? family : invClass;
        if (code == p.Code && value == p.Value)
            return true;
    }
    for (quint8 c : CheckTypeByDefaultClasses)
        if (c == invClass)
            return defaultValid && defaultValue != 0 && value == defaultValue;
    return false;
}
