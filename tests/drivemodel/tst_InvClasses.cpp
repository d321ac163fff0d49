/*
 * Checks the lookup functions that turn inverter class numbers, names, regions, display kinds,
 * access types, parameter groups and check values into one another. Most of the work sits in the
 * _data functions: each fills a table, and Qt Test runs the matching test function once per row,
 * fetching the columns by name and type. The tests keep no state between rows, so rows can be
 * added or reordered freely. Checks that use constants instead of a fetched column simply repeat
 * for each row.
 */
#include "drivemodel/InvClasses.h"

#include <QTest>

class tst_InvClasses : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name and runs X_data before X, so renaming one half of a pair
    // leaves the other without its table.
    void classRows_data();
    void classRows();
    void classNames_data();
    void classNames();
    void capabilities_data();
    void capabilities();
    void regions_data();
    void regions();
    void displayKinds_data();
    void displayKinds();
    void accessTypes_data();
    void accessTypes();
    void groups_data();
    void groups();
    void opCode_data();
    void opCode();
    void checkType_data();
    void checkType();
};

// The family is a number of its own and not derived from the class: 28 and 29 share family 6,
// while 24, 26, 30 and 31 are each listed under their own number.
void tst_InvClasses::classRows_data() {
    QTest::addColumn<int>("cls");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("checkScripts");
    QTest::addColumn<bool>("modbusUsb");
    QTest::addColumn<bool>("autotuning");

    QTest::newRow("1") << 1 << "R41" << 1 << false << false << false;
    QTest::newRow("7 shares family 2") << 7 << "PN3" << 2 << false << false << false;
    QTest::newRow("18") << 18 << "R52-2" << 3 << false << false << false;
    QTest::newRow("24 own family") << 24 << "Z52" << 24 << false << false << false;
    QTest::newRow("26 all flags") << 26 << "MV52" << 26 << true << true << true;
    QTest::newRow("28") << 28 << "BEX-9" << 6 << false << false << false;
    QTest::newRow("29 no usb") << 29 << "KT85D" << 6 << true << false << true;
    QTest::newRow("30 no autotuning") << 30 << "MQ52" << 30 << true << true << false;
    QTest::newRow("31") << 31 << "KT-Q9" << 31 << true << true << false;
}

void tst_InvClasses::classRows() {
    QFETCH(int, cls);
    QFETCH(QString, name);
    QFETCH(int, family);
    QFETCH(bool, checkScripts);
    QFETCH(bool, modbusUsb);
    QFETCH(bool, autotuning);
    const RInvClassRow& row = InvClassRowOf(cls);
    QCOMPARE(InvClassName(cls), name);
    QCOMPARE(int(row.Family), family);
    QCOMPARE(bool(row.CheckScripts), checkScripts);
    QCOMPARE(bool(row.ModbusUsb), modbusUsb);
    QCOMPARE(bool(row.HasAutotuning), autotuning);
    // The round trip shows that the name is unique in the table: "PN3" has to lead back to 7 and
    // not to another class of family 2.
    QCOMPARE(int(InvClassFromName(name)), cls);
}

void tst_InvClasses::classNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cls");
    // Case is ignored, but blanks count: "kt52" finds class 4, while "R41 " with its trailing
    // blank gives 0 although "R41" is class 1.
    QTest::newRow("lower case") << "kt52" << 4;
    QTest::newRow("with dash") << "kt-q9" << 31;
    QTest::newRow("unknown") << "KT99" << 0;
    QTest::newRow("empty") << "" << 0;
    // The text shown for class 0 leads back to 0, the same answer as for a name that is not found,
    // so a caller cannot tell the two apart.
    QTest::newRow("the unknown text") << "Unknown" << 0;
    QTest::newRow("trailing blank") << "R41 " << 0;
}

void tst_InvClasses::classNames() {
    QFETCH(QString, name);
    QFETCH(int, cls);
    QCOMPARE(int(InvClassFromName(name)), cls);
    // Out-of-table numbers and the unknown class fall back to the unknown text,
    // and row 0 stays all zero.
    QCOMPARE(InvClassName(0), QStringLiteral("Unknown"));
    // 32 directly follows 31, the highest class in the tables here, and -1 lies below the first
    // row; both must be caught before they index anything.
    QCOMPARE(InvClassName(32), QStringLiteral("Unknown"));
    QCOMPARE(InvClassName(-1), QStringLiteral("Unknown"));
    QCOMPARE(int(InvClassRowOf(0).Family), 0);
    QCOMPARE(int(InvClassRowOf(200).ModbusUsb), 0);
}

void tst_InvClasses::capabilities_data() {
    // Both lists are positional. Their order has to match gotCodes and gotFlags in capabilities(),
    // so a new capability goes into the same place in each row and in the test.
    QTest::addColumn<int>("cls");
    // forward, reverse, frequency source, run source, inputs, outputs, relays, special input
    QTest::addColumn<QList<int>>("codes");
    // version id, run table, stop refresh, trip status, verification, terminal,
    // sequence program, init code, init flag, trip assistant, version compare,
    // decimal, new naming
    QTest::addColumn<QList<int>>("flags");

    // The eighth entry of the second list is the init code, a number such as 3 or 4 and not a
    // switch, which is why the flags are kept as int.
    QTest::newRow("31") << 31 << QList<int>{2, 3, 8, 3, 11, 7, 2, 0}
                        << QList<int>{0, 1, 1, 1, 0, 0, 0, 4, 1, 1, 1, 1, 1};
    QTest::newRow("26") << 26 << QList<int>{1, 2, 3, 3, 7, 2, 1, 0}
                        << QList<int>{1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 0, 0};
    QTest::newRow("30") << 30 << QList<int>{1, 2, 3, 3, 7, 2, 1, 0}
                        << QList<int>{0, 1, 1, 1, 0, 1, 1, 4, 0, 1, 0, 0, 0};
    QTest::newRow("6") << 6 << QList<int>{1, 2, 2, 2, 9, 5, 1, 9}
                       << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("28") << 28 << QList<int>{1, 2, 2, 2, 5, 1, 1, 0}
                        << QList<int>{0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    QTest::newRow("29") << 29 << QList<int>{1, 2, 2, 2, 9, 5, 1, 9}
                        << QList<int>{0, 1, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0};
    QTest::newRow("19") << 19 << QList<int>{1, 2, 2, 2, 6, 2, 1, 0}
                        << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // No inputs and no outputs does not mean no relay: class 7 still reports one.
    QTest::newRow("7 no terminals") << 7 << QList<int>{1, 2, 2, 2, 0, 0, 1, 0}
                                    << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void tst_InvClasses::capabilities() {
    QFETCH(int, cls);
    QFETCH(QList<int>, codes);
    QFETCH(QList<int>, flags);
    const RInvCapabilities& k = InvClassCapabilities(cls);
    const QList<int> gotCodes{k.ForwardCode, k.ReverseCode, k.FreqSourceCode, k.RunSourceCode,
                              k.InputCount,  k.OutputCount, k.RelayCount,     k.SpecialInput};
    const QList<int> gotFlags{k.VersionIdFlag, k.RunTableFlag,     k.StopRefreshFlag,
                              k.TripStatusFlag, k.VerificationFlag, k.TerminalFlag,
                              k.SequenceProgramFlag, k.InitCode,   k.InitFlag,
                              k.TripAssistantFlag, k.VersionCompareFlag, k.DecimalFlag,
                              k.NewNamingFlag};
    // For lists QCOMPARE reports the index of the first difference; look that index up in the
    // column order given in capabilities_data().
    QCOMPARE(gotCodes, codes);
    QCOMPARE(gotFlags, flags);
    // The relay code is the same for the classes listed, so it is checked here and has no place in
    // the table.
    QCOMPARE(int(k.RelayCode), 6);
}

void tst_InvClasses::regions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("region");
    QTest::newRow("Global") << "Global" << 4;
    QTest::newRow("eu") << "eu" << 1;
    QTest::newRow("US") << "US" << 2;
    QTest::newRow("jp") << "jp" << 3;
    QTest::newRow("trailing blank") << "EU " << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_InvClasses::regions() {
    QFETCH(QString, name);
    QFETCH(int, region);
    QCOMPARE(int(InvRegionFromName(name)), region);
    // Names that are not found are left out of the way back: "EU " gives 0, and the name of 0 is
    // "Unknown", not the input. Both sides are lowered because the lookup ignores case, while
    // InvRegionName() returns its own spelling.
    if (region != 0)
        QCOMPARE(InvRegionName(region).toLower(), name.toLower());
    QCOMPARE(InvRegionName(0), QStringLiteral("Unknown"));
    // 5 is one past Global, the highest region in the table.
    QCOMPARE(InvRegionName(5), QStringLiteral("Unknown"));
}

void tst_InvClasses::displayKinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("lower case") << "menuhexdec" << 4;
    // 0 is a real kind and also the answer for an unknown name, so "Fancy" is treated as
    // SimpleValue and not reported as an error.
    QTest::newRow("first") << "SimpleValue" << 0;
    QTest::newRow("last") << "HexdecToOPCode" << 10;
    QTest::newRow("binaryset") << "BINARYSET" << 7;
    QTest::newRow("unknown") << "Fancy" << 0;
}

void tst_InvClasses::displayKinds() {
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(DisplayKindFromName(name)), kind);
    QCOMPARE(DisplayKindName(edkValueWithMenu), QStringLiteral("ValueWithMenu"));
    // 11 is one past the last kind, 10. Numbers outside the table get the name of kind 0, in line
    // with the lookup by name.
    QCOMPARE(DisplayKindName(11), QStringLiteral("SimpleValue"));
    QCOMPARE(DisplayKindName(-3), QStringLiteral("SimpleValue"));
}

void tst_InvClasses::accessTypes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("readonly") << "readonly" << 1;
    QTest::newRow("last") << "NotSupportedByInvVariation" << 7;
    QTest::newRow("deactivated") << "DeactivatedByOtherParam" << 6;
    // An unknown word and an empty one both give 0.
    QTest::newRow("unknown") << "sameaslast" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_InvClasses::accessTypes() {
    QFETCH(QString, name);
    QFETCH(int, type);
    QCOMPARE(int(AccessTypeFromName(name)), type);
    QCOMPARE(AccessTypeName(eatIntermedCalculation), QStringLiteral("IntermedCalculation"));
    // 8 is one past the last type, 7; the name falls back to ReadWrite instead of an unknown text.
    QCOMPARE(AccessTypeName(8), QStringLiteral("ReadWrite"));
}

void tst_InvClasses::groups_data() {
    QTest::addColumn<QChar>("ch");
    QTest::addColumn<int>("index");
    // The letters are matched with exact case, each group in one spelling: 'A' is found and 'a' is
    // not. Group 0 is asked for as 'D' but named 'd' by ParamGroupLetter(), so letter and index do
    // not round-trip there.
    QTest::newRow("A") << QChar('A') << 2;
    QTest::newRow("a not found") << QChar('a') << -1;
    QTest::newRow("D is d") << QChar('D') << 0;
    QTest::newRow("d not found") << QChar('d') << -1;
    QTest::newRow("P") << QChar('P') << 6;
    QTest::newRow("Z") << QChar('Z') << -1;
}

void tst_InvClasses::groups() {
    QFETCH(QChar, ch);
    QFETCH(int, index);
    QCOMPARE(ParamGroupIndex(ch), index);
    QCOMPARE(ParamGroupLetter(0), 'd');
    QCOMPARE(ParamGroupLetter(5), 'H');
    QCOMPARE(ParamGroupLetter(7), '?');
    QCOMPARE(ParamGroupLetter(-1), '?');
}

void tst_InvClasses::opCode_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("code");
    // The group fills the bits from 4096 upwards, and the decimal digits of the number are read as
    // hex digits: A001 is 2 * 4096 + 1 = 8193, and d080 is 0x80 = 128, not 80.
    QTest::newRow("A001") << 2 << 1 << 8193;
    QTest::newRow("d080") << 0 << 80 << 128;
    QTest::newRow("F001") << 1 << 1 << 4097;
    QTest::newRow("C123") << 4 << 123 << 4 * 4096 + 0x123;
    QTest::newRow("b000") << 3 << 0 << 3 * 4096;
}

void tst_InvClasses::opCode() {
    QFETCH(int, group);
    QFETCH(int, number);
    QFETCH(int, code);
    QCOMPARE(ParamOpCode(group, number), code);
}

void tst_InvClasses::checkType_data() {
    QTest::addColumn<int>("cls");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("defaultValid");
    QTest::addColumn<int>("defaultValue");
    QTest::addColumn<bool>("fits");
    // Which values fit depends on the class or its family: 30 fits class 7 through family 2, but
    // not class 12 of family 1.
    QTest::newRow("family 2 by class 7") << 7 << 30 << false << 0 << true;
    QTest::newRow("family 1 wrong value") << 12 << 30 << false << 0 << false;
    QTest::newRow("class 25 second value") << 25 << 79 << false << 0 << true;
    QTest::newRow("class 26 768") << 26 << 768 << false << 0 << true;
    // The default helps class 31 alone in these rows: 5 equals the default of class 26 and is
    // still refused, while 120 is accepted for class 31 because it equals a valid default. A
    // default of 0 does not count even there.
    QTest::newRow("class 26 equal default does not count") << 26 << 5 << true << 5 << false;
    QTest::newRow("class 31 by default") << 31 << 120 << true << 120 << true;
    QTest::newRow("class 31 default 0") << 31 << 0 << true << 0 << false;
    QTest::newRow("class 31 no default") << 31 << 0 << false << 0 << false;
    QTest::newRow("class 31 other value") << 31 << 121 << true << 120 << false;
    QTest::newRow("class 13 family 5") << 13 << 32 << false << 0 << true;
    // Class 0 refuses even a value that fits another family and equals the default.
    QTest::newRow("unknown class") << 0 << 30 << true << 30 << false;
}

void tst_InvClasses::checkType() {
    QFETCH(int, cls);
    QFETCH(int, value);
    QFETCH(bool, defaultValid);
    QFETCH(int, defaultValue);
    QFETCH(bool, fits);
    QCOMPARE(CheckTypeValueFits(cls, value, defaultValid, defaultValue), fits);
}

// The test class is declared in this .cpp, so the code moc generates for it has to be included
// below, after the class. The guiless main sets up a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(tst_InvClasses)
#include "tst_InvClasses.moc"
