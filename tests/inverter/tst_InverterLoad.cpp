/*
 * Loads drive definitions into inverters and checks what the load leaves behind: roles, trip
 * history, write orders, menus, scripts and network addresses. Load takes a fixture file through
 * the whole of LoadIdf, while Add places single parameters by hand, so that a case can call one
 * step of the load, such as AssignWriteOrder or LinkParams, on a small known set. The class
 * members share one inverter context for plain loads; cases that count trouble lines or answer
 * questions of the load make their own, since messages of other loads would mix in. A context is
 * declared before the inverters using it and so outlives them.
 */
#include "common/TroubleReport.h"
#include "drivemodel/CompiledScript.h"
#include "drivemodel/IdfCache.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterLoad.h"
#include "common/MainServices.h"
#include "drivemodel/CommActions.h"
#include "support/OwnContexts.h"
#include "views/AddressEdit.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/TestInverterContext.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

// The name is taken relative to the fixtures' idf folder. A failed load gives null, so callers
// check the pointer before going on.
std::unique_ptr<TInverter> Load(TInverterContext& context, const QString& file, bool auxiliary = false) {
    auto inv = std::make_unique<TInverter>(QStringLiteral("Drive"), auxiliary, nullptr, context);
    if (!inv->LoadIdf(qvtest::Fixture(QStringLiteral("idf/") + file)))
        return nullptr;
    return inv;
}

// Gives "-" for a role or history place that was left null, so a comparison fails with a readable
// text instead of a crash.
QString IdentOf(const TInvParam* p) {
    return p ? p->Desc().Ident : QStringLiteral("-");
}

// An inverter of a class with parameters added as a load adds them.
TInvParam* Add(TInverter& inv, const QString& ident, qint32 address, const QString& changeUS = {}) {
    RInvParamDescriptor d;
    d.Ident = ident;
    d.Name = ident + QStringLiteral(" name");
    d.IdfAddress = address;
    d.Size = 2;
    d.ChangeUS = changeUS;
    // The inverter takes ownership; the returned pointer is good for as long as the inverter
    // lives. Fields set later through EditDesc have to be set before the step that reads them.
    TInvParam* p = inv.AddOwnedParam(TInvParam::CreateForDescriptor(d, &inv));
    inv.MasterGroup->AddParam(p);
    return p;
}

} // namespace

class tst_InverterLoad : public QObject {
    Q_OBJECT

    // The context of the inverters the cases load without one of their own.
    qvtest::TOwnInverterContext m_inverterContext;

private slots:
    // Fixes the number format, so texts made from values do not depend on the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The three models name the same roles differently: the output frequency is D001, d001 or
    // dA-01. The two flags run opposite ways here: the serial class shows a stop status and has no
    // Modbus address, the other two the reverse.
    void createFromFixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("invClass");
        QTest::addColumn<QString>("outputFreq");
        QTest::addColumn<QString>("runDirection");
        QTest::addColumn<QString>("freqSource");
        QTest::addColumn<bool>("statusShowsStop");
        QTest::addColumn<bool>("modbusAdr");
        QTest::newRow("family-4 serial") << "Veltrona KT52_EU.idf" << 4 << "D001"
                                         << "D003"
                                         << "A001" << true << false;
        QTest::newRow("class 26") << "Veltrona MV52_EU.idf" << 26 << "d001"
                                  << "d003"
                                  << "A001" << false << true;
        QTest::newRow("class 31") << "Veltrona KT-Q9_EU.idf" << 31 << "dA-01"
                                  << "dA-03"
                                  << "AA101" << false << true;
    }
    void createFromFixtures() {
        QFETCH(QString, file);
        QFETCH(int, invClass);
        QFETCH(QString, outputFreq);
        QFETCH(QString, runDirection);
        QFETCH(QString, freqSource);
        QFETCH(bool, statusShowsStop);
        QFETCH(bool, modbusAdr);
        qvtest::TOwnServices own;
        TInverterContext context{own.services};
        // The services and context belong to this row alone, so the trouble lines checked at the
        // end stem from this one load.
        auto inv = Load(context, file, false);
        QVERIFY(inv);
        QCOMPARE(int(inv->InvClass()), invClass);
        // The class is held twice, as the inverter's own value and as a parameter; the load has to
        // keep both in step.
        QCOMPARE(ParamASInt(inv->ClassParam), invClass);
        // Lower bounds rather than exact counts, so a fixture may gain parameters without breaking
        // this case.
        QVERIFY(inv->Params.Count() > 15);
        QVERIFY(inv->MasterGroup->Count() > 5);
        QCOMPARE(IdentOf(inv->Roles.InvStatus1), QStringLiteral("INV_STATUS1"));
        QCOMPARE(IdentOf(inv->Roles.Label), QStringLiteral("IDENT_Label"));
        QCOMPARE(IdentOf(inv->Roles.OutputFreq), outputFreq);
        QCOMPARE(IdentOf(inv->Roles.RunDirection), runDirection);
        QCOMPARE(IdentOf(inv->Roles.FreqSource), freqSource);
        QCOMPARE(inv->StatusShowsStop, statusShowsStop);
        QCOMPARE(inv->ModbusAdrParam != nullptr, modbusAdr);
        // With a Modbus address the COM port parameter is marked invisible in its descriptor, yet
        // it stays an entry of the property group, as the check after this block shows for all
        // three rows.
        if (modbusAdr) {
            QCOMPARE(ParamASInt(inv->ModbusAdrParam), 1);
            QVERIFY(!inv->ComPortParam->Desc().Visible);
            QVERIFY(inv->PropertyGroup->FindEntry(inv->ModbusAdrParam));
        }
        QVERIFY(inv->PropertyGroup->FindEntry(inv->ComPortParam));
        // Every parameter of the master view got a write order from 200 on.
        for (TInvParam* p : inv->MasterGroup->VisibleParams())
            QVERIFY2(p->WriteOrder >= 100 && p->WriteOrder < inv->NextWriteOrder,
                     qPrintable(p->Desc().Ident));
        QVERIFY(inv->RunStatusParams.contains(inv->Roles.InvStatus1));
        // The class-26 fixture also defines the trip-reset register that the
        // class already brings as a pseudo parameter; nothing else is reported.
        for (const TTroubleLine& line : context.TroubleReport().Lines())
            if (line.IsError)
                QVERIFY2(
                    line.Text.contains(QStringLiteral("\"MODBUS_TRIP_RESET\" is defined twice")),
                    qPrintable(line.Text));
    }

    void missingFileFails() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        // A file that can't be opened is told by the return value; the inverter itself can still
        // be destroyed normally.
        QVERIFY(!inv.LoadIdf(QStringLiteral("/nonexistent/none.idf")));
    }

    void tripHistoryAndModbusBinding() {
        auto kt52 = Load(m_inverterContext, QStringLiteral("Veltrona KT52_EU.idf"));
        QVERIFY(kt52);
        QCOMPARE(IdentOf(kt52->TripHistory[0][etrCause]), QStringLiteral("TRIP_cause1"));
        QCOMPARE(IdentOf(kt52->TripHistory[0][etrFreq]), QStringLiteral("TRIP_Freq1"));
        // The history has room for more trips than this definition describes; places without a
        // matching parameter stay null.
        QCOMPARE(kt52->TripHistory[1][etrCause], nullptr);
        auto q9 = Load(m_inverterContext, QStringLiteral("Veltrona KT-Q9_EU.idf"));
        QVERIFY(q9);
        // On this model cause and frequency of one trip are parts of the same entry, told apart by
        // the suffixes _0 and _1.
        QCOMPARE(IdentOf(q9->TripHistory[0][etrCause]), QStringLiteral("dE-11_0"));
        QCOMPARE(IdentOf(q9->TripHistory[0][etrFreq]), QStringLiteral("dE-11_1"));
        QCOMPARE(IdentOf(q9->Roles.TripCounter), QStringLiteral("dE-01"));
        // This role is the drive's own address register, CF-02 here and C072 on class 26. It is
        // separate from ModbusAdrParam, the address kept among the inverter's properties.
        QCOMPARE(IdentOf(q9->Roles.DriveModbusAdr), QStringLiteral("CF-02"));
        auto mv = Load(m_inverterContext, QStringLiteral("Veltrona MV52_EU.idf"));
        QVERIFY(mv);
        QCOMPARE(IdentOf(mv->Roles.DriveModbusAdr), QStringLiteral("C072"));
        QCOMPARE(IdentOf(mv->Roles.TripCounter), QStringLiteral("TRIP_counter"));
    }

    void tempAlteredOfClass26() {
        auto mv = Load(m_inverterContext, QStringLiteral("Veltrona MV52_EU.idf"));
        QVERIFY(mv);
        QStringList list;
        // Each entry is turned into "ident=value", so one comparison covers parameter, value and
        // order. Both classes set b031 to 1, but differ in the first entry: A017=0 on class 26 and
        // A002=2 on class 4.
        for (const TTempAlteredParam& t : mv->Writer().TempAltered)
            list << t.Param->Desc().Ident + QLatin1Char('=') + QString::number(t.Value);
        QCOMPARE(list, (QStringList{"A017=0", "b031=1"}));
        auto kt52 = Load(m_inverterContext, QStringLiteral("Veltrona KT52_EU.idf"));
        // The list is reused; without clearing it the class-26 entries would stand in front of
        // these.
        list.clear();
        for (const TTempAlteredParam& t : kt52->Writer().TempAltered)
            list << t.Param->Desc().Ident + QLatin1Char('=') + QString::number(t.Value);
        QCOMPARE(list, (QStringList{"A002=2", "b031=1"}));
    }

    // The first flag is about writing while b031 is 1, the second while it is 10. No row has the
    // first without the second, which matches the table checked in runWriteTable, where each line
    // allows 10.
    void runFlagsOfClass26_data() {
        QTest::addColumn<QString>("ident");
        QTest::addColumn<bool>("flag1");
        QTest::addColumn<bool>("flag10");
        QTest::newRow("A001 not in the table") << "A001" << false << false;
        QTest::newRow("F001 both") << "F001" << true << true;
        QTest::newRow("A017 not in the table") << "A017" << false << false;
        QTest::newRow("b031 only 10") << "b031" << false << true;
        QTest::newRow("P100 both") << "P100" << true << true;
    }
    void runFlagsOfClass26() {
        QFETCH(QString, ident);
        QFETCH(bool, flag1);
        QFETCH(bool, flag10);
        auto mv = Load(m_inverterContext, QStringLiteral("Veltrona MV52_EU.idf"));
        QVERIFY(mv);
        TInvParam* p = mv->Params.FindByIdentifier(ident);
        QVERIFY(p);
        QCOMPARE(p->RunWriteB031Is1, flag1);
        QCOMPARE(p->RunWriteB031Is10, flag10);
    }

    // The flags come from a table meant for class 26. On a serial class no parameter may get one,
    // even if its identifier, such as F001, stands in that table.
    void noRunFlagsOnSerialClass() {
        auto kt52 = Load(m_inverterContext, QStringLiteral("Veltrona KT52_EU.idf"));
        QVERIFY(kt52);
        for (TInvParam* p : kt52->Params.Params)
            QVERIFY2(!p->RunWriteB031Is1 && !p->RunWriteB031Is10, qPrintable(p->Desc().Ident));
    }

    // Several rows sit at the ends of ranges: A035 is in and A036 out, U032 in and U033 out. A
    // table shifted by one line would be caught there.
    void runWriteTable_data() {
        QTest::addColumn<char>("letter");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("expected"); // -1 absent, 1 both, 10 only b031 = 10
        QTest::newRow("A020 both") << 'A' << 20 << 1;
        QTest::newRow("A035 both") << 'A' << 35 << 1;
        QTest::newRow("A036 absent") << 'A' << 36 << -1;
        QTest::newRow("A011 10") << 'A' << 11 << 10;
        QTest::newRow("A262 10") << 'A' << 262 << 10;
        QTest::newRow("B001 10") << 'B' << 1 << 10;
        QTest::newRow("B913 10") << 'B' << 913 << 10;
        QTest::newRow("B165 both") << 'B' << 165 << 1;
        QTest::newRow("C241 both") << 'C' << 241 << 1;
        QTest::newRow("C169 10") << 'C' << 169 << 10;
        QTest::newRow("F303 both") << 'F' << 303 << 1;
        QTest::newRow("H306 both") << 'H' << 306 << 1;
        QTest::newRow("P901 10") << 'P' << 901 << 10;
        QTest::newRow("P179 both") << 'P' << 179 << 1;
        QTest::newRow("U032 both") << 'U' << 32 << 1;
        QTest::newRow("U033 absent") << 'U' << 33 << -1;
        QTest::newRow("D001 absent") << 'D' << 1 << -1;
    }
    void runWriteTable() {
        QFETCH(char, letter);
        QFETCH(int, number);
        QFETCH(int, expected);
        // The size is pinned, so adding or removing a table line means changing this number along
        // with it.
        QCOMPARE(RunWriteTable().size(), size_t(542));
        // Stays -1 when no line matches, which is the value the absent rows expect.
        int found = -1;
        int rows = 0;
        for (const RRunWriteRow& r : RunWriteTable()) {
            // As each line allows writing at b031 = 10, the other flag alone decides between the
            // results 1 and 10.
            QVERIFY(r.WriteableB031Is10);
            if (r.Letter == letter && r.Number == number) {
                ++rows;
                found = r.WriteableB031Is1 ? 1 : 10;
            }
        }
        QCOMPARE(found, expected);
        // A second line for the same letter and number would overwrite the first result unnoticed,
        // so duplicates are ruled out separately.
        QVERIFY(rows <= 1);
    }

    void codeTable() {
        const QList<RMenuOfParItems>& table = MenuOfParItems();
        // The first entry, "no", is outside the groups; the other 1435 are exactly the sum of the
        // group counts below. A new entry changes both this size and its group's count.
        QCOMPARE(table.size(), 1436);
        QCOMPARE(table.first().Name, QStringLiteral("no"));
        QCOMPARE(table.first().Code, 65535);
        const std::map<QString, int> counts{
            {"dA", 42}, {"db", 41}, {"dC", 19}, {"FA", 13}, {"AA", 22}, {"Ab", 19}, {"AC", 54},
            {"Ad", 11}, {"AE", 42}, {"AF", 66}, {"AG", 22}, {"AH", 63}, {"AJ", 48}, {"bA", 67},
            {"bb", 47}, {"bC", 21}, {"bd", 4},  {"CA", 56}, {"Cb", 32}, {"CC", 49}, {"Cd", 21},
            {"CE", 44}, {"CF", 29}, {"HA", 37}, {"Hb", 70}, {"HC", 18}, {"Hd", 51}, {"oA", 12},
            {"ob", 11}, {"oC", 13}, {"oE", 56}, {"oH", 16}, {"oJ", 60}, {"oL", 58}, {"PA", 17},
            {"UA", 50}, {"Ub", 4},  {"UC", 1},  {"Ud", 47}, {"UE", 66}, {"UF", 16}};
        std::map<QString, int> seen;
        int exceptions = 0;
        // Starts at 1 because "no" is a fixed code and no identifier that SelectorCodeOf could
        // turn into a number.
        for (qsizetype i = 1; i < table.size(); ++i) {
            ++seen[table[i].Name.left(2)];
            // The table's code wins over the computed one in a single entry, Hd-58. The comparison
            // inside names it, and the count after the loop makes sure it is really met and stays
            // the sole exception.
            if (table[i].Code != SelectorCodeOf(table[i].Name)) {
                ++exceptions;
                QCOMPARE(table[i].Name, QStringLiteral("Hd-58"));
                QCOMPARE(table[i].Code, 15353);
            }
        }
        // A group missing from the expected map would appear as an extra key in seen, so unknown
        // prefixes fail here as well.
        QCOMPARE(seen, counts);
        QCOMPARE(exceptions, 1);
        QCOMPARE(CodeSelectorIdents().size(), 47);
    }

    // The letters give the hundreds and the digits the rest: dA-01 is 10000 + 1 and UF-32 is 18500
    // + 32. In the AA group the first digit picks the motor, and motor 2 adds 10000, from 12001 to
    // 22001. An identifier of another form gives -1.
    void selectorCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("expected");
        QTest::newRow("dA-01") << "dA-01" << 10001;
        QTest::newRow("AA101") << "AA101" << 12001;
        QTest::newRow("AA201 motor 2") << "AA201" << 22001;
        QTest::newRow("UF-32") << "UF-32" << 18532;
        QTest::newRow("not a code") << "A001" << -1;
    }
    void selectorCodes() {
        QFETCH(QString, code);
        QFETCH(int, expected);
        QCOMPARE(SelectorCodeOf(code), expected);
    }

    void selectorMenuNamesCodes() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        // The class is set by hand because nothing is loaded here; the menu step is then called
        // directly.
        inv.SetInvClass(eicKT_Q9);
        TInvParam* sel = Add(inv, QStringLiteral("Cd-03"), 0x100);
        // The four values cover the four outcomes: the fixed "no", a code whose parameter exists,
        // a code whose parameter does not, and a value that is no code. The "x" texts have to be
        // replaced, while "kept" must survive.
        ValStringAdd(sel->EditDesc().ValueStrings, 65535, QStringLiteral("x"));
        ValStringAdd(sel->EditDesc().ValueStrings, 12001, QStringLiteral("x"));
        ValStringAdd(sel->EditDesc().ValueStrings, 10001, QStringLiteral("x"));
        ValStringAdd(sel->EditDesc().ValueStrings, 4, QStringLiteral("kept"));
        Add(inv, QStringLiteral("AA101"), 0x200)->EditDesc().Name =
            QStringLiteral("Frequency source");
        // Has to run after the parameters and their names are in place: AA101 is shown with its
        // name because it is found on the inverter, whereas dA-01 was not added and is shown by
        // its identifier alone.
        inv.BuildCodeTableMenus();
        QCOMPARE(sel->Desc().ValueStrings[0].Text, QStringLiteral("no"));
        QCOMPARE(sel->Desc().ValueStrings[1].Text, QStringLiteral("AA101 (Frequency source)"));
        QCOMPARE(sel->Desc().ValueStrings[2].Text, QStringLiteral("dA-01"));
        QCOMPARE(sel->Desc().ValueStrings[3].Text, QStringLiteral("kept"));
    }

    void opCodeMenu() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        inv.SetInvClass(eicKT63);
        // The menu code widens the address: group digit 2 and number 01 of 0x201 become 0x2001, or
        // 8193, and 0x101 becomes 0x1001, or 4097. D080 at 0x80 keeps its 128.
        Add(inv, QStringLiteral("A001"), 0x201)->EditDesc().Name =
            QStringLiteral("Frequency source");
        Add(inv, QStringLiteral("F001"), 0x101)->EditDesc().Name =
            QStringLiteral("Output frequency");
        Add(inv, QStringLiteral("D080"), 0x80)->EditDesc().Name = QStringLiteral("Trip count");
        // Added to show that a parameter without a group letter and number gets no line in the
        // menu; the size check at the end would reveal it.
        Add(inv, QStringLiteral("IDENT_Label"), 0x300);
        TInvParam* sel = Add(inv, QStringLiteral("C027"), 0x227);
        // The display kind marks C027 as a parameter that gets this menu, so it must be set before
        // the menu is built.
        sel->EditDesc().DisplayKind = edkHexdecToOPCode;
        inv.BuildOpCodeMenu();
        auto text = [&](qint32 v) {
            return ValStringText(*sel->MenuItems, v);
        };
        QCOMPARE(text(65535), QStringLiteral("__no"));
        QCOMPARE(text(8193), QStringLiteral("A001 Frequency source"));
        QCOMPARE(text(4097), QStringLiteral("F001 Output frequency"));
        QCOMPARE(text(128), QStringLiteral("D080 Trip count"));
        // Codes 129 to 134 are filled in as d081 to d086 although no such parameters exist here;
        // D080 itself is a real one and shows its name.
        QCOMPARE(text(129), QStringLiteral("d081"));
        QCOMPARE(text(134), QStringLiteral("d086"));
        // One line for "__no", four for A001, F001, D080 and C027, and six for d081 to d086.
        QCOMPARE(sel->MenuItems->size(), 1 + 4 + 6); // C027 itself is in group C
    }

    void writeOrder_data() {
        QTest::addColumn<bool>("withB049");
        QTest::newRow("B049 and P015 fixed") << true;
        QTest::newRow("without B049, P015 from 200") << false;
    }
    // With b049 present, it and P015 take the fixed numbers 100 and 101, and A002 and A001 share
    // 200 and 201, so the next is 202. Without it P015 joins the others, 200 to 202 are used and
    // the next is 203.
    void writeOrder() {
        QFETCH(bool, withB049);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        inv.SetInvClass(eicKT63);
        // A002's ChangeUS sets A001, so A001 comes after A002.
        TInvParam* a001 = Add(inv, QStringLiteral("A001"), 0x201);
        TInvParam* a002 = Add(inv, QStringLiteral("A002"), 0x202, QStringLiteral("A001.us := 1;"));
        TInvParam* p015 = Add(inv, QStringLiteral("P015"), 0x515);
        TInvParam* b049 = withB049 ? Add(inv, QStringLiteral("b049"), 0x349) : nullptr;
        // The analysis fills the links between parameters, and AssignWriteOrder needs them to see
        // that A002's script sets A001. Without it nothing would tell the order that A002 has to
        // go first.
        for (TInvParam* p : inv.Params.Params)
            p->AnalyzeScriptDependencies(NewFlow(eecAnalyzingScriptDependencies));
        inv.AssignWriteOrder();
        if (withB049) {
            QCOMPARE(b049->WriteOrder, 100);
            QCOMPARE(p015->WriteOrder, 101);
            QVERIFY(b049->WriteOrderFixed && p015->WriteOrderFixed);
        } else {
            QVERIFY(p015->WriteOrder >= 200);
            QVERIFY(!p015->WriteOrderFixed);
        }
        QVERIFY(a002->WriteOrder >= 200);
        QVERIFY(a001->WriteOrder > a002->WriteOrder);
        QCOMPARE(inv.NextWriteOrder, withB049 ? 202 : 203);
    }

    // The first value has to stay above the second at each step. Rising from 20/10 to 40/30,
    // writing the second first would give 20/30, so the first goes first, passing 40/10. Falling
    // from 40/30 to 20/10, writing the first first would give 20/30, so the second goes first.
    void limitPairs_data() {
        QTest::addColumn<int>("firstAS");
        QTest::addColumn<int>("firstUS");
        QTest::addColumn<int>("secondAS");
        QTest::addColumn<int>("secondUS");
        QTest::addColumn<bool>("firstWrittenFirst");
        QTest::newRow("both rise") << 20 << 40 << 10 << 30 << true;
        QTest::newRow("both fall") << 40 << 20 << 30 << 10 << false;
    }
    void limitPairs() {
        QFETCH(int, firstAS);
        QFETCH(int, firstUS);
        QFETCH(int, secondAS);
        QFETCH(int, secondUS);
        QFETCH(bool, firstWrittenFirst);
        // Runs with both starting orders, so the result must come from OrderLimitPairs and not
        // from the order the pair already had: in one of the two runs the orders have to be
        // swapped.
        for (bool startLower : {true, false}) {
            qvtest::TOwnInverterContext invContext;
            TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
            TInvParam* first = Add(inv, QStringLiteral("A061"), 0x261);
            TInvParam* second = Add(inv, QStringLiteral("A062"), 0x262);
            first->WriteOrder = startLower ? 200 : 201;
            second->WriteOrder = startLower ? 201 : 200;
            // The AS value is what the drive holds now, the user setting what is to be written;
            // the direction of the change is found by comparing them.
            first->SetPrimaryAS(firstAS);
            first->UserSetting = RInverterValue::Of(firstUS);
            second->SetPrimaryAS(secondAS);
            second->UserSetting = RInverterValue::Of(secondUS);
            inv.OrderLimitPairs();
            QCOMPARE(first->WriteOrder < second->WriteOrder, firstWrittenFirst);
        }
    }

    // A layout is a list of identifiers, each ended by a semicolon. When it is empty or none of
    // its names is known, the load falls back to the output frequency pair D001 and F001, so the
    // monitor line is not left blank.
    void monitorLayout_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("remembered") << "D001;F001;" << QStringList{"D001", "F001"};
        QTest::newRow("empty: fallback") << "" << QStringList{"D001", "F001"};
        QTest::newRow("unknown names: fallback") << "X1;Y2;" << QStringList{"D001", "F001"};
    }
    void monitorLayout() {
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        qvtest::TOwnServices own;
        qvtest::TTestInverterContext context{own.services};
        // The load asks the context for the remembered layout, so the answer has to be set before
        // Load is called.
        context.monitorLayout = [layout](int) {
            return layout;
        };
        auto inv = Load(context, QStringLiteral("Veltrona KT52_EU.idf"), false);
        QVERIFY(inv);
        QStringList idents;
        for (const TVGroupEntry* e : inv->MonitorLineGroup->Entries())
            idents << e->Param->Desc().Ident;
        QCOMPARE(idents, expected);
    }

    // Two inverters of one model run their scripts from one compiled set,
    // made by the first; the second load compiles nothing. Values stay
    // each inverter's own.
    void compiledScriptsShared() {
        // Without this, the first load could find a set compiled by an earlier case, and the test
        // would not show that the first inverter makes it.
        IdfCache().Clear();
        auto first = Load(m_inverterContext, QStringLiteral("Veltrona KT52_EU.idf"));
        QVERIFY(first);
        QVERIFY(first->Scripts);
        // Read after the first load, so that the comparison below counts just what the second load
        // compiles.
        const int compiled = TCompiledScript::Compilations();
        auto second = Load(m_inverterContext, QStringLiteral("Veltrona KT52_EU.idf"));
        QVERIFY(second);
        QCOMPARE(TCompiledScript::Compilations(), compiled);
        QCOMPARE(second->Scripts.get(), first->Scripts.get());

        TInvParam* a003 = second->Params.FindByIdentifier(QStringLiteral("A003"));
        TInvParam* a004 = second->Params.FindByIdentifier(QStringLiteral("A004"));
        QVERIFY(a003 && a004);
        // A compiled script is looked up by its source text. The same text gives both inverters
        // the same object, not an equal copy.
        const TCompiledScript* script = second->CompiledScript(a003->Desc().ChangeUS);
        QVERIFY(script);
        QCOMPARE(first->CompiledScript(a003->Desc().ChangeUS), script);
        // A procedure is found by name and yields its source text, which then leads to its
        // compiled form like a parameter's script.
        const QString* limitfreq = second->FindProcedure(QStringLiteral("limitfreq"));
        QVERIFY(limitfreq);
        QVERIFY(second->CompiledScript(*limitfreq));

        // The analysis from compiled scripts links the second inverter's own
        // parameters.
        QVERIFY(a004->Links().MySelfIncludedInToChangeUSScripts.contains(a003));
        QVERIFY(a003->DependenciesAnalysed);

        TInvParam* firstA004 = first->Params.FindByIdentifier(QStringLiteral("A004"));
        const RInverterValue before = firstA004->RangeLow;
        // Entering 120 in the offline column runs A003's ChangeUS script, which moves A004's lower
        // limit. The limit of the first inverter was noted beforehand to show that it stays as it
        // was.
        a003->SetColumnValue(ehiOFFLineEdit, 120, NewExecFlow(eecDummy), true, QString(), true);
        QCOMPARE(a004->RangeLow.Value, 120);
        QVERIFY(a004->RangeLow.Valid);
        QCOMPARE(firstA004->RangeLow.Value, before.Value);
    }

    void aliasAndTriggerErrors() {
        qvtest::TOwnServices own;
        TInverterContext context{own.services};
        TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
        TInvParam* v = Add(inv, QStringLiteral("A001"), 0x201);
        // No parameter A901 exists, which gives the first of the three expected errors.
        v->EditDesc().WriteableViaParam = QStringLiteral("A901");
        TInvParam* w = Add(inv, QStringLiteral("A002"), 0x202);
        // Written with one zero less than the parameter is named; LinkParams still has to match it
        // with A003.
        w->EditDesc().WriteableViaParam = QStringLiteral("A03");
        // The script on an alias is an error, but the link is made all the same, as the two
        // pointer checks below show.
        TInvParam* alias = Add(inv, QStringLiteral("A003"), 0x203, QStringLiteral("A004.us := 1;"));
        Add(inv, QStringLiteral("A004"), 0x204);
        // One known and one unknown name: A004 becomes a link, A999 is reported. After linking,
        // the list of names in the descriptor is emptied and the links alone remain.
        w->EditDesc().RepeatWriteTrigger = QStringList{"A004", "A999"};
        inv.LinkParams();
        QCOMPARE(w->AliasParam, alias);
        QCOMPARE(alias->VariationOf, w);
        QCOMPARE(w->Links().RepeatWriteTriggers.size(), 1);
        QVERIFY(w->Desc().RepeatWriteTrigger.isEmpty());
        const QStringList lines = context.TroubleReport().Texts();
        QVERIFY(
            lines.contains("Parameter A002 has undefined identifiers in RepeatWriteTrigger list"));
        QVERIFY(lines.contains("Parameter A001 refers to unknown alias \"A901\""));
        QVERIFY(lines.contains("Alias param A003 may not have a ChangeUS script"));
        // The exact count makes sure that the valid links raise nothing beyond the three messages
        // above.
        QCOMPARE(context.TroubleReport().ErrorCount(), 3);
    }

    // A class-31 drive whose definition has the "oL-" registers gets its
    // twelve network addresses: shown in the slot view of a card, read from
    // the registers, edited through the address editor into the registers
    // (to be written). A definition without the registers gets none.
    void networkAddressesOfClass31() {
        QTemporaryDir dir;
        QStringList lines{QStringLiteral("Class-31 drive with network address registers"), QString(),
                          QStringLiteral("[inverter]"), QStringLiteral("class=KT-Q9"),
                          QStringLiteral("region=global")};
        // Appends one parameter section to the definition. The address is written as four hex
        // digits, so 0x5001 becomes "$5001", and further lines go to the end of the section.
        auto param = [&lines](const QString& ident, int address, const QStringList& more = {}) {
            lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + ident
                  << QStringLiteral("name=en \"") + ident + QLatin1Char('"')
                  << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0')) << QStringLiteral("size=2")
                  << more;
        };
        param(QStringLiteral("def_Option1"), 0x3100,
              {QStringLiteral("displaykind=MenuOnly"),
               QStringLiteral("valuestrings=0:\"None\",1:\"Modbus TCP/IP\",2:\"EtherCAT\",3:\"Profinet\"")});
        param(QStringLiteral("def_Option2"), 0x3101);
        param(QStringLiteral("def_Option3"), 0x3102);
        // Makes oL-01 to oL-76 at consecutive addresses, 0x5001 to 0x504C. Numbers are padded to
        // two digits, because the registers are looked up by exact identifier. The range up to
        // 65535 leaves room for the 16-bit groups of an IPv6 address.
        for (int n = 1; n <= 76; ++n)
            param(QStringLiteral("oL-%1").arg(n, 2, 10, QLatin1Char('0')), 0x5000 + n,
                  {QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=65535")});
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Own Q9.idf"), lines);
        qvtest::TOwnServices own;
        TInverterContext context{own.services};
        // Built directly instead of through Load, which would look for the file in the fixtures'
        // folder.
        TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
        QVERIFY(inv.LoadIdf(idf));
        QCOMPARE(int(inv.InvClass()), 31);

        // The rows of the card's slot view, with their names and defaults.
        inv.FindParam(QStringLiteral("def_Option1"))->SetPrimaryAS(1);
        // Before the view is made, slot 1 is given the card with value 1, "Modbus TCP/IP", so that
        // the slot view has network addresses to show. The view uses the inverter and is declared
        // after it, so it is destroyed first.
        TVisualGroup view({ehiIdentifier, ehiOFFLineEdit}, &inv, evgParamGroup, inv.Context().Views());
        view.MakeOptionSlotView(1);
        view.Show(true);
        QStringList rows;
        for (const TVGroupEntry* e : view.Entries())
            rows << e->Param->Desc().Ident;
        QCOMPARE(rows, (QStringList{"Addr1Ipv4A_Ip", "Addr1Ipv4B_Subnm", "Addr1Ipv4C_DefGatw", "Addr1Ipv6A_Ip",
                                    "Addr1Ipv6B_Subnp", "Addr1Ipv6C_DefGatw", "Addr2Ipv4A_Ip", "Addr2Ipv4B_Subnm",
                                    "Addr2Ipv4C_DefGatw", "Addr2Ipv6A_Ip", "Addr2Ipv6B_Subnp", "Addr2Ipv6C_DefGatw"}));
        TInvParam* ip = inv.FindParam(QStringLiteral("Addr1Ipv4A_Ip"));
        TInvParam* mask = inv.FindParam(QStringLiteral("Addr2Ipv4B_Subnm"));
        TInvParam* ipv6 = inv.FindParam(QStringLiteral("Addr2Ipv6A_Ip"));
        TInvParam* prefix = inv.FindParam(QStringLiteral("Addr1Ipv6B_Subnp"));
        QCOMPARE(ip->Desc().Name, QStringLiteral("IPv4 Address (Group1) (oL-01, oL-02, oL-03, oL-04)"));
        QCOMPARE(prefix->Desc().Name, QStringLiteral("IPv6 Subnet prefix (oL-28)"));
        QCOMPARE(int(ip->Desc().DisplayKind), int(edkIPv4Address));
        QCOMPARE(int(ipv6->Desc().DisplayKind), int(edkIPv6Address));
        QCOMPARE(mask->UserSetting.Text(), QStringLiteral("255.255.255.0"));
        QCOMPARE(ipv6->UserSetting.Text(), QStringLiteral("0000:0000:0000:0000:0000:0000:0000:0000"));
        QCOMPARE(prefix->DefaultValue.Value, 64);
        // The generated definition and the added addresses together must load without an error,
        // their scripts included.
        QCOMPARE(context.TroubleReport().ErrorCount(), 0);

        // Read: reading the address brings its registers, whose values the
        // address shows (a class-31 drive hands them to the script as
        // decimal numbers).
        const QList<TInvParam*> needed = ip->Links().MyScriptReadASAssignmentsDependOfFollowingParameters;
        for (int n = 1; n <= 4; ++n)
            QVERIFY(needed.contains(inv.FindParam(QStringLiteral("oL-0%1").arg(n))));
        // The 0 in the second place checks that a register holding zero is kept as a part of the
        // address and not dropped.
        const int parts[] = {10, 0, 12, 7};
        // Sets the registers as a block read would, but this alone does not renew the address; its
        // ReadAS script has to be run by RecalcReadAS afterwards.
        for (int n = 1; n <= 4; ++n)
            inv.FindParam(QStringLiteral("oL-0%1").arg(n))->SetEELastRead(parts[n - 1], true, true, ecaReadBlock);
        ip->RecalcReadAS(NewFlow(eecReaddone));
        QCOMPARE(ip->GetASText(), QStringLiteral("10.0.12.7"));
        // oL-60 to oL-67 hold the eight groups, FE80 followed by 1 to 7. The text pads each to
        // four digits, in upper case and without the short "::" form.
        for (int n = 0; n < 8; ++n)
            inv.FindParam(QStringLiteral("oL-%1").arg(60 + n))->SetEELastRead(n == 0 ? 0xFE80 : n, true, true,
                                                                            ecaReadBlock);
        ipv6->RecalcReadAS(NewFlow(eecReaddone));
        QCOMPARE(ipv6->GetASText(), QStringLiteral("FE80:0001:0002:0003:0004:0005:0006:0007"));

        // Edit: the editor's address goes into the registers' user settings.
        TAddressEdit(false).Apply(ip, {QStringLiteral("172"), QStringLiteral("16"), QStringLiteral("0"),
                                       QStringLiteral("9")});
        QCOMPARE(ip->UserSetting.Text(), QStringLiteral("172.16.0.9"));
        const int edited[] = {172, 16, 0, 9};
        for (int n = 1; n <= 4; ++n) {
            const TInvParam* reg = inv.FindParam(QStringLiteral("oL-0%1").arg(n));
            QCOMPARE(reg->UserSetting.Value, edited[n - 1]);
            QVERIFY(reg->UserSetting.Valid);
        }
        // A register of another address is left alone.
        QVERIFY(!inv.FindParam(QStringLiteral("oL-05"))->UserSetting.Valid);
        // With the flag set the parts are hexadecimal. The group at index 2, "db8", lands in oL-62
        // as 0xDB8, and the last, "ff", in oL-67.
        TAddressEdit(true).Apply(ipv6, {"20", "1", "db8", "0", "0", "0", "0", "ff"});
        QCOMPARE(inv.FindParam(QStringLiteral("oL-62"))->UserSetting.Value, 0xDB8);
        QCOMPARE(inv.FindParam(QStringLiteral("oL-67"))->UserSetting.Value, 0xFF);

        // The definition of the fixtures has no such registers: no addresses.
        auto q9 = Load(m_inverterContext, QStringLiteral("Veltrona KT-Q9_EU.idf"));
        QVERIFY(q9);
        // FindParam gives null for an unknown identifier, so the class alone is not enough to
        // create the addresses.
        QVERIFY(!q9->FindParam(QStringLiteral("Addr1Ipv4A_Ip")));
    }
};

// Runs on a QCoreApplication, without a GUI, so cases may use the view models but can't create
// widgets.
QTEST_GUILESS_MAIN(tst_InverterLoad)
#include "tst_InverterLoad.moc"
