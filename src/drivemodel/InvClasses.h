#pragma once

// The drive model catalogue: the 31 drive model classes with their class-table
// rows and capability blocks, the regions, and the names of display kinds,
// access types and parameter groups. Constant data and small pure functions.

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>

// Drive model class; 0 is unknown, 1..31 are the supported classes.
enum Enum_InvClass : quint8 {
    eicUnknown = 0,
    eicR41 = 1,
    eicKT41 = 2,
    eicR52 = 3,
    eicKT52 = 4,
    eicR63P = 5,
    eicKT63 = 6,
    eicPN3 = 7,
    eicR41IP = 8,
    eicR63IP = 9,
    eicPN31 = 10,
    eicPG31 = 11,
    eicPG3 = 12,
    eicPG4 = 13,
    eicPN4 = 14,
    eicTOVA7 = 15,
    eicTOVAK = 16,
    eicTOVA7HE = 17,
    eicR52_2 = 18,
    eicKT52_2 = 19,
    eicKT63EL = 20,
    eicKTH63 = 21,
    eicKT63GH = 22,
    eicR41_MF = 23,
    eicZ52 = 24,
    eicKT85_2 = 25,
    eicMV52 = 26,
    eicKT85B = 27,
    eicBEX_9 = 28,
    eicKT85D = 29,
    eicMQ52 = 30,
    eicKT_Q9 = 31,
};
inline constexpr int InvClassCount = 31; // highest class number

enum Enum_InvRegion : quint8 {
    eirUnknown = 0,
    eirEU = 1,
    eirUS = 2,
    eirJP = 3,
    eirGlobal = 4,
};

// How a parameter's value is shown (definition-file key "displaykind").
enum Enum_DisplayKind : quint8 {
    edkSimpleValue = 0,
    edkString = 1,
    edkMenuOnly = 2,
    edkMenu = 3,
    edkMenuHexdec = 4,
    edkHardCodedCustom = 5,
    edkBinary = 6,
    edkBinarySet = 7,
    edkValueWithMenu = 8,
    edkHexdecimal = 9,
    edkHexdecToOPCode = 10,
    // The address pseudo parameters of class 31; no definition-file keyword.
    edkIPv4Address = 11,
    edkIPv6Address = 12,
};
inline constexpr int DisplayKindCount = 11; // the kinds with a keyword

// How a parameter may be read and written (definition-file key "accesstype").
enum Enum_AccessType : quint8 {
    eatReadWrite = 0,
    eatReadonly = 1,
    eatConstant = 2,
    eatWriteonly = 3,
    eatNotWriteableByQV = 4,
    eatIntermedCalculation = 5,
    eatDeactivatedByOtherParam = 6,
    eatNotSupportedByInvVariation = 7,
};
inline constexpr int AccessTypeCount = 8;

// One row of the class table (12 bytes); row 0 is all zero. Only the named
// bytes are used, the others are kept so a row keeps its layout.
struct RInvClassRow {
    quint8 Family = 0;        // class whose protocol and identification the class shares
    quint8 Reserved1[7] = {};
    quint8 CheckScripts = 0;  // definition scripts are checked at load
    quint8 ModbusUsb = 0;     // Modbus registers over USB
    quint8 HasAutotuning = 0; // auto-tuning parameter H001 and its assistant
    quint8 Reserved11 = 0;
};
static_assert(sizeof(RInvClassRow) == 12);

// The capability block an inverter takes from its class. Fields not set for a
// class stay 0.
struct RInvCapabilities {
    quint8 VersionIdFlag = 0;      // loader marks the versionid_* parameters
    quint8 RunTableFlag = 0;       // the RUN-writeability table applies
    quint8 StopRefreshFlag = 0;    // an asynchronous stop refreshes A002 and INV_STATUS1 first
    quint8 TripStatusFlag = 0;     // INV_STATUS1 = 10 means trip
    quint8 VerificationFlag = 0;   // write verification by D062/D063
    quint8 TerminalFlag = 0;       // loader binds the terminal function parameters
    quint8 SequenceProgramFlag = 0;// sequence-program pseudo parameter exists
    qint32 InitCode = 0;           // drive-initialisation code
    quint8 InitFlag = 0;           // drive-initialisation assistant offered
    quint8 TripAssistantFlag = 0;  // initialisation assistant checks trip via INV_STATUS1
    quint8 VersionCompareFlag = 0; // "def_version" is handled specially
    quint8 InputCount = 0;         // intelligent input terminals
    quint8 OutputCount = 0;        // intelligent output terminals
    quint8 RelayCount = 0;         // relay outputs after the intelligent outputs
    quint8 RelayCode = 0;          // number of the first relay-output function parameter
    quint8 SpecialInput = 0;       // input terminal with a special display
    quint8 ForwardCode = 0;        // D003 value of forward run
    quint8 ReverseCode = 0;        // D003 value of reverse run
    quint8 FreqSourceCode = 0;     // A001 value for frequency from communication
    quint8 RunSourceCode = 0;      // A002 value for run command from communication
    quint8 DecimalFlag = 0;        // definition values written with decimals; extended script dialect
    quint8 NewNamingFlag = 0;      // terminal parameters under "CA-"/"CC-" names

    friend constexpr bool operator==(const RInvCapabilities&, const RInvCapabilities&) = default;
};

// Class-table row of a class; row 0 for numbers outside 1..31.
const RInvClassRow& InvClassRowOf(int invClass);
// Capability block of a class (the one of class 0 for numbers outside 1..31).
const RInvCapabilities& InvClassCapabilities(int invClass);

QString InvClassName(int invClass);
Enum_InvClass InvClassFromName(const QString& name);
QString InvRegionName(int region);
Enum_InvRegion InvRegionFromName(const QString& name);
QString DisplayKindName(int kind);
Enum_DisplayKind DisplayKindFromName(QStringView name);
QString AccessTypeName(int type);
Enum_AccessType AccessTypeFromName(QStringView name);

// Parameter groups: 0 d, 1 F, 2 A, 3 B, 4 C, 5 H, 6 P; '?' for other indexes.
char ParamGroupLetter(int index);
// Index of the group whose upper-case letter is ch ('D' gives 0, 'd' gives -1).
int ParamGroupIndex(QChar ch);
// Operation code of group index g and number n: g * 4096 plus the decimal
// digits of n read as a hexadecimal number (A001 gives 8193).
int ParamOpCode(int groupIndex, int number);

// Whether the value of IDENT_CheckType read from a drive fits a class, given
// the parameter's definition default (defaultValid false: no default).
bool CheckTypeValueFits(int invClass, qint32 value, bool defaultValid, qint32 defaultValue);
