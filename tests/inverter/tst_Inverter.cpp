/*
 * Exercises an inverter object without a drive: its identity and texts, parameters, driver
 * binding, run state, scripts and project output. A test typically builds a context, constructs an
 * inverter on it, adds the parameters it needs and assigns them to roles, then sets values and
 * checks what the inverter derives from them. Time-dependent tests pass in a clock that they
 * advance by hand, and tests of messages or port binding use a recorder that collects signals and
 * driver requests. Services, contexts and clocks are declared before the inverter using them, so
 * they outlive it. Inverter numbers are counted across the whole process, which makes the position
 * of the first test matter.
 */
#include "common/Clock.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/TViewNodeHandler.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ScriptMonitor.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "common/MainServices.h"
#include "support/OwnContexts.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/TestInverterContext.h"

#include <QBuffer>
#include <QStandardItemModel>
#include <QLocale>
#include <QTest>

namespace {

// A definition parameter added the way a load adds it.
TInvParam* AddParam(TInverter& inv, const QString& ident, qint32 address,
                    const QString& changeUS = {}) {
    // Identifier, address and script come from the caller, the rest is fixed. The range of 0 to
    // 100000 has room for the values used here, such as 4711.
    RInvParamDescriptor d;
    d.Ident = ident;
    d.Name = ident + QStringLiteral(" name");
    d.IdfAddress = address;
    d.Size = 2;
    d.ChangeUS = changeUS;
    d.IdfRangeLow = RInverterValue::Of(0);
    d.IdfRangeHigh = RInverterValue::Of(100000);
    // The inverter takes ownership, so the returned pointer is borrowed and ends with the
    // inverter. The group only lists the parameter.
    TInvParam* p = inv.AddOwnedParam(TInvParam::CreateForDescriptor(d, &inv));
    inv.MasterGroup->AddParam(p);
    return p;
}

// Records the status and log lines and the driver bindings of the
// inverters made with its context.
struct TRecorder {
    // The context is built from own.services, so own has to stay the first member.
    qvtest::TOwnServices own;
    qvtest::TTestInverterContext context{own.services};
    QStringList status;
    QStringList log;
    QList<int> boundPorts;
    bool driverAvailable = true;
    int defaultPort = 3;
    // Declared last and therefore destroyed first: its connections end before the string lists
    // they append to are gone.
    QObject listener; // the status line and the log are recorded while this lives

    // The connections and callbacks capture this, so a recorder has to stay where it was
    // constructed.
    TRecorder() {
        QObject::connect(&own.services, &TMainServices::statusLine, &listener,
                         [this](const QString& t) { status << t; });
        QObject::connect(&own.services, &TMainServices::logLine, &listener,
                         [this](const QString& t) { log << t; });
        context.defaultComPort = [this] {
            return defaultPort;
        };
        // Only serial requests are recorded, but driverAvailable decides the answer for any kind.
        // A port is noted even when the driver is then refused.
        context.bindDriver = [this](TInverter*, int kind, int port, QString&) {
            if (kind == DriverKindSerial)
                boundPorts << port;
            return driverAvailable;
        };
    }
};

// Gives entries such as "26=MV52", so value and text are checked together. The parameter must have
// a menu, as the pointer is used unchecked.
QStringList MenuTexts(const TInvParam* p) {
    QStringList list;
    for (const RValString& v : *p->MenuItems)
        list << QString::number(v.Value) + QLatin1Char('=') + v.Text;
    return list;
}

QByteArray ProjectSection(TInverter& inv) {
    TIniLikeFileEngine engine;
    // The buffer is read after the engine is closed, and its bytes are returned as a value
    // independent of both local objects.
    auto buffer = engine.OpenMemoryForWrite();
    // The inverters of these tests hold no templates.
    inv.WriteProjectSection(engine, [](TTemplate*, TIniLikeFileEngine&) { QFAIL("no template to write"); });
    engine.Close();
    return buffer->data();
}

} // namespace

class tst_Inverter : public QObject {
    Q_OBJECT

private slots:
    // Sets the default locale to C, so text formatted with it does not depend on the language
    // settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Has to remain the first test that makes an inverter. Qt Test runs the slots in declaration
    // order, and an inverter made earlier would use up number 100001.
    void uniqueNamesAndNumbers() {
        qvtest::TOwnInverterContext aContext;
        TInverter a(QStringLiteral("Drive"), false, nullptr, aContext);
        qvtest::TOwnInverterContext bContext;
        TInverter b(QStringLiteral("Drive"), false, nullptr, bContext);
        // The first inverter of the process (forward frames of distant
        // control identify inverters by these numbers).
        QCOMPARE(a.InvNo, TInverter::FirstInvNo);
        QCOMPARE(a.InvNo, 100001);
        QCOMPARE(b.InvNo, a.InvNo + 1);
        QVERIFY(a.UniqueName != b.UniqueName);
        QVERIFY(a.UniqueName.startsWith(QStringLiteral("Drive_")));
        // Skips the six characters of "Drive_". What remains is the inverter number as eight
        // upper-case hexadecimal digits: 100001 is 000186A1.
        const QString suffix = a.UniqueName.mid(6);
        QCOMPARE(suffix.size(), 8);
        QCOMPARE(suffix, suffix.toUpper());
        bool ok = false;
        QCOMPARE(suffix.toUInt(&ok, 16), quint32(a.InvNo));
        QVERIFY(ok);
        QCOMPARE(a.Name(), QStringLiteral("Drive"));
    }

    // Each inverter asks the context it was made with: what is set on one
    // context reaches its inverters only, and their views join the view
    // context its owner set, else the context's own on its services.
    void inverterAsksItsOwnContext() {
        TMainServices services;
        TViewContext views{services};
        TInverterContext first{services};
        // Only the first context is given a view context; the second has to come up with its own,
        // which must still use the shared services.
        first.SetViews(&views);
        TInverterContext second{services};
        TParamSwitches switches;
        switches.ShowUnits = false;
        // Set on the first context only, so inverter b must still report the defaults.
        first.SetParamSwitches(switches);
        TInverter a(QStringLiteral("A"), false, nullptr, first);
        TInverter b(QStringLiteral("B"), false, nullptr, second);
        QCOMPARE(&a.Context(), &first);
        QCOMPARE(&b.Context(), &second);
        QCOMPARE(a.Switches(), switches);
        QCOMPARE(b.Switches(), TParamSwitches::Defaults());
        QCOMPARE(b.Context().Operation(), nullptr);
        QCOMPARE(&a.PropertyGroup->Context(), &views);
        QCOMPARE(&a.MasterGroup->Context(), &views);
        QCOMPARE(&b.MasterGroup->Context(), &second.Views());
        QVERIFY(&second.Views() != &views);
        QCOMPARE(&second.Views().Services(), &services);
        // A master group is listed among the live views of its own context, so the list shows
        // which context an inverter really joined.
        QVERIFY(views.LiveViews().contains(a.MasterGroup));
        QVERIFY(!views.LiveViews().contains(b.MasterGroup));
    }

    // The connection's value text and the caption name the station the
    // drive is attached to when that is another one.
    void distantStationInTexts_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("local") << QString() << QStringLiteral(" (Local Computer)");
        // The station is named "ST_A" below, so this row requires the comparison to ignore case.
        QTest::newRow("this station, other case") << QStringLiteral("st_a")
                                                  << QStringLiteral(" (Local Computer)");
        QTest::newRow("another station") << QStringLiteral("SVC1")
                                         << QStringLiteral(" (Distant station \"SVC1\")");
    }
    void distantStationInTexts() {
        QFETCH(QString, remote);
        QFETCH(QString, suffix);
        qvtest::TOwnServices own;
        qvtest::TTestInverterContext context{own.services};
        context.stationName = QStringLiteral("ST_A");
        TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
        // Port 1 supplies the "Com 1" part of both texts; the station suffix from the row follows
        // it.
        inv.ComPortParam->SetPrimaryAS(1);
        inv.RemoteNodeName = remote;
        // Only the SVC1 row names a different station. For an empty name and for this station's
        // own name the result is empty.
        QCOMPARE(inv.DistantStationName(), remote == QStringLiteral("SVC1") ? remote : QString());
        QCOMPARE(inv.ComPortParam->GetValueText(), QStringLiteral("Com 1") + suffix);
        QCOMPARE(inv.GetCaption(), QStringLiteral("Drive Serial Com 1") + suffix);
    }

    void constructedState() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        QCOMPARE(inv.InvClass(), eicUnknown);
        QCOMPARE(inv.OnLineMode(), int(eolmOffLine));
        QCOMPARE(inv.ReqOnLineMode(), quint8(eolmOffLine));
        // The forward buffer has its room and holds no request yet.
        QVERIFY(inv.Fwd.Buff.capacity() >= ForwardBuffSize);
        QVERIFY(inv.Fwd.Buff.isEmpty());
        QCOMPARE(inv.Fwd.State, int(TForwardSlot::Idle));
        // One interpreter exists from the start; offlineEditChain shows a second being added once
        // scripts nest.
        QCOMPARE(inv.Interpreters.size(), size_t(1));

        // Built-in menus.
        const QStringList classMenu = MenuTexts(inv.ClassParam);
        // The classes run from 0 to 31 without a gap, so the position in the menu equals the class
        // number.
        QCOMPARE(classMenu.size(), 32);
        QCOMPARE(classMenu.first(), QStringLiteral("0=") + GetMLText(MLUnknown));
        QCOMPARE(classMenu.at(26), QStringLiteral("26=MV52"));
        QCOMPARE(classMenu.last(), QStringLiteral("31=KT-Q9"));
        QCOMPARE(MenuTexts(inv.RegionParam),
                 (QStringList{QStringLiteral("0=") + GetMLText(MLUnknown), "1=EU", "2=US", "3=JP",
                              "4=Global"}));
        const QStringList ports = MenuTexts(inv.ComPortParam);
        // Entry 0 stands for the standard port and is followed by ports 1 to 32, which makes 33
        // entries.
        QCOMPARE(ports.size(), 33);
        QCOMPARE(ports.first(), QStringLiteral("0=") + GetMLText(mlSTDComPort));
        QCOMPARE(ports.at(1), QStringLiteral("1=Com 1"));
        QCOMPARE(ports.last(), QStringLiteral("32=Com 32"));
        // The class is a constant for the user, while the port can be changed.
        QCOMPARE(inv.ClassParam->CurAccessType, quint8(eatConstant));
        QCOMPARE(inv.ComPortParam->CurAccessType, quint8(eatReadWrite));

        // Property view: name, class, region; Com port only after a load.
        QVERIFY(inv.PropertyGroup->FindEntry(inv.NameParam));
        QVERIFY(inv.PropertyGroup->FindEntry(inv.ClassParam));
        QVERIFY(inv.PropertyGroup->FindEntry(inv.RegionParam));
        QVERIFY(!inv.PropertyGroup->FindEntry(inv.ComPortParam));
        // The list of groups holds the owning pointer; MasterGroup is a plain pointer to its first
        // element.
        QCOMPARE(inv.Groups.front().get(), inv.MasterGroup);
        QCOMPARE(inv.MasterGroup->Kind, evgMaster);
        QCOMPARE(inv.MasterGroup->Name, GetMLText(MLAllParametersName));
        QVERIFY(inv.MonitorLineGroup);
        QVERIFY(inv.HasControlBar());

        // Command pseudo parameters are in the collection, built-ins are not.
        struct {
            const char* ident;
            qint32 commandKind;
        } commands[] = {{"KEY_STOP", 4}, {"KEY_RUN", 1}, {"KEY_REV", 2}};
        for (const auto& c : commands) {
            TInvParam* p = inv.FindParam(QLatin1String(c.ident));
            QVERIFY2(p, c.ident);
            QCOMPARE(p->Desc().CommandKind, c.commandKind);
        }
        QVERIFY(inv.FindParam(QStringLiteral("0F_COMMAND"))->Desc().IsStoreCommand);
        QVERIFY(inv.FindParam(QStringLiteral("KPX_DISPLAY_READ"))->Desc().ReadViaDisplay);
        QCOMPARE(inv.FindParam(QStringLiteral("ATWIZ_H01"))->Desc().KpxFunction,
                 QStringLiteral("F05"));
        // The fallback of -1 differs from the expected 0, so it cannot be mistaken for the
        // parameter's value.
        QCOMPARE(ParamASIntDef(inv.FindParam(QStringLiteral("Dummy")), -1), 0);
        QVERIFY(!inv.FindParam(QStringLiteral("Class")));
        // This command is missing while the class is unknown; setInvClass shows it appearing with
        // classes 26 and 31.
        QVERIFY(!inv.FindParam(QStringLiteral("MODBUS_STORE")));
    }

    void auxiliaryHasNoControlBar() {
        qvtest::TOwnInverterContext invContext;
        // The second constructor argument, true, makes the inverter an auxiliary one, which goes
        // without monitor line and control bar. Many tests below use this form.
        TInverter inv(QStringLiteral("Probe"), true, nullptr, invContext);
        QVERIFY(!inv.MonitorLineGroup);
        QVERIFY(!inv.HasControlBar());
        QVERIFY(inv.ControlBarName.isEmpty());
        QVERIFY(inv.IsAuxiliary());
    }

    void setInvClass_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("storeAddress");
        // A store address of -1 means the class has no such command; it also selects the branch
        // that expects no driver to be bound.
        QTest::newRow("class 6: serial")
            << 6 << QStringList{} << QStringList{"MODBUS_RUN_STOP", "MODBUS_STORE"} << -1;
        QTest::newRow("class 26: USB with sequence program")
            << 26 << QStringList{"MODBUS_RUN_STOP",      "MODBUS_DIRECTION", "MODBUS_F001_FREQ",
                                 "MODBUS_STORE_MONITOR", "MODBUS_2ND_MOTOR", "MODBUS_TRIP_RESET",
                                 "MODBUS_VEXOPROXY"}
            << QStringList{} << 2304;
        QTest::newRow("class 31: no frequency, no second motor")
            << 31 << QStringList{"MODBUS_RUN_STOP", "MODBUS_TRIP_RESET"}
            << QStringList{"MODBUS_F001_FREQ", "MODBUS_2ND_MOTOR"} << 9000;
    }
    void setInvClass() {
        QFETCH(int, invClass);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(int, storeAddress);
        TRecorder rec;
        QList<int> kinds;
        // Replaces the recorder's own callback, so the kinds are collected here and boundPorts
        // stays empty.
        rec.context.bindDriver = [&](TInverter*, int kind, int, QString&) {
            kinds << kind;
            return true;
        };
        TInverter inv(QStringLiteral("Drive"), false, nullptr, rec.context);
        // Setting the class adds the commands belonging to it and, for the USB classes, binds the
        // driver at once. For serial class 6 no driver is requested yet.
        inv.SetInvClass(Enum_InvClass(invClass));
        QCOMPARE(int(inv.InvClass()), invClass);
        QCOMPARE(ParamASInt(inv.ClassParam), invClass);
        for (const QString& ident : present)
            QVERIFY2(inv.FindParam(ident), qPrintable(ident));
        for (const QString& ident : absent)
            QVERIFY2(!inv.FindParam(ident), qPrintable(ident));
        if (storeAddress >= 0) {
            TInvParam* store = inv.FindParam(QStringLiteral("MODBUS_STORE"));
            QCOMPARE(store->Desc().IdfAddress, storeAddress);
            QVERIFY(store->Desc().IsWriteOnly && store->Desc().StoresOnWrite);
            QCOMPARE(inv.FindParam(QStringLiteral("MODBUS_TRIP_RESET"))->Desc().WriteDelayMs, 1000);
            // The list holds exactly one element, so the driver must be requested once and not
            // again.
            QCOMPARE(kinds, QList<int>{DriverKindUsb});
            QCOMPARE(inv.DriverKind, DriverKindUsb);
        } else {
            QVERIFY(kinds.isEmpty());
        }
    }

    void setInvClassByName() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        inv.SetInvClassByName(QStringLiteral("KT63"));
        QCOMPARE(inv.InvClass(), eicKT63);
    }

    void comPortBounds_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("driver");
        QTest::addColumn<int>("boundPort");
        QTest::addColumn<QString>("line");
        // The default of 3 comes from the recorder, which shows that value 0 is replaced before
        // the driver is asked for.
        QTest::newRow("0 takes the default port") << 0 << true << 3 << QString();
        QTest::newRow("1 lowest") << 1 << true << 1 << QString();
        QTest::newRow("32 highest") << 32 << true << 32 << QString();
        // The menu ends at 32, but a higher port is still bound; the only effect is the message.
        QTest::newRow("33 unusual")
            << 33 << true << 33 << QStringLiteral("Using unusual Com port 33 on Inverter Drive");
        QTest::newRow("40 unusual")
            << 40 << true << 40 << QStringLiteral("Using unusual Com port 40 on Inverter Drive");
        // Port 5 is asked for and recorded although the driver is refused. The inverter then has
        // no driver and reports the port as nil.
        QTest::newRow("no driver")
            << 5 << false << 5 << QStringLiteral("Warning: Com port nil on Inverter Drive");
    }
    void comPortBounds() {
        QFETCH(int, value);
        QFETCH(bool, driver);
        QFETCH(int, boundPort);
        QFETCH(QString, line);
        TRecorder rec;
        rec.driverAvailable = driver;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, rec.context);
        // Setting this class must bind nothing by itself: the port set next is expected to be the
        // only request in the list.
        inv.SetInvClass(eicKT63);
        inv.ComPortParam->SetAS(value, true, NewFlow(eecSettingsChanged));
        QCOMPARE(rec.boundPorts, QList<int>{boundPort});
        QCOMPARE(inv.DriverKind, driver ? DriverKindSerial : DriverKindNone);
        if (line.isEmpty()) {
            QVERIFY(rec.status.isEmpty());
        } else {
            // The same line is expected on the status line and in the log, once on each.
            QCOMPARE(rec.status, QStringList{line});
            QCOMPARE(rec.log, QStringList{line});
        }
    }

    void comPortNumber() {
        TRecorder rec;
        rec.defaultPort = 7;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, rec.context);
        // While no port has been set, the number comes from the context's default, here 7; a port
        // set on the parameter takes precedence.
        QCOMPARE(inv.GetComPortNumber(), 7);
        inv.ComPortParam->SetPrimaryAS(4);
        QCOMPARE(inv.GetComPortNumber(), 4);
    }

    void freshness_data() {
        QTest::addColumn<bool>("received");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<qint64>("clockStart");
        const qint64 low = 100000;
        // Read 2 s before the 32-bit tick wraps.
        const qint64 nearWrap = (qint64(1) << 32) - 2000;
        // An age of 0 is not enough: a value that was never read is not fresh. For read values the
        // limit is exclusive, 2999 ms being fresh and 3000 ms not.
        QTest::newRow("never received") << false << qint64(0) << false << low;
        QTest::newRow("just now") << true << qint64(0) << true << low;
        QTest::newRow("2999 ms") << true << qint64(2999) << true << low;
        QTest::newRow("3000 ms") << true << qint64(3000) << false << low;
        QTest::newRow("2999 ms across the tick wrap") << true << qint64(2999) << true << nearWrap;
        QTest::newRow("3000 ms across the tick wrap") << true << qint64(3000) << false << nearWrap;
    }
    void freshness() {
        QFETCH(bool, received);
        QFETCH(qint64, ageMs);
        QFETCH(bool, fresh);
        QFETCH(qint64, clockStart);
        // The inverter takes its time from this clock, so the age of a reading is exactly what the
        // test advances by.
        TTestClock clock(clockStart);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext, clock);
        TInvParam* p = AddParam(inv, QStringLiteral("D001"), 0x1001);
        if (received)
            p->SetEELastRead(12, true, true, ecaReadBlock);
        // The wall clock going back does not make an old value fresh.
        clock.Advance(ageMs);
        // This call also updates the parameter's FreshnessMs, so the comparison of the age has to
        // come after it.
        QCOMPARE(inv.IsParamFresh(p, true), fresh);
        if (received)
            QCOMPARE(p->FreshnessMs, ageMs);
        // Without a parameter the second argument is handed back as the answer.
        QCOMPARE(inv.IsParamFresh(nullptr, true), true);
        QCOMPARE(inv.IsParamFresh(nullptr, false), false);
    }

    void runState_data() {
        QTest::addColumn<bool>("direction");
        QTest::addColumn<bool>("statusShowsStop");
        QTest::addColumn<int>("value"); // direction or status value
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("state");
        // In the state column 0 is unknown, 1 stopped and 2 running. With no direction parameter
        // assigned the drive is taken as running, not as unknown.
        QTest::newRow("no direction monitor") << false << false << 0 << qint64(0) << 2;
        QTest::newRow("direction 0") << true << false << 0 << qint64(10) << 1;
        QTest::newRow("direction 1") << true << false << 1 << qint64(10) << 2;
        // The direction is 1, but at 3000 ms the reading is just too old, so the state becomes
        // unknown.
        QTest::newRow("direction stale") << true << false << 1 << qint64(3000) << 0;
        // A direction parameter is assigned here as well but never read, so the result can only
        // come from the status value.
        QTest::newRow("status 3 running") << true << true << 3 << qint64(10) << 2;
        QTest::newRow("status 4 stopped") << true << true << 4 << qint64(10) << 1;
        QTest::newRow("status 10 stopped") << true << true << 10 << qint64(10) << 1;
        QTest::newRow("status stale") << true << true << 3 << qint64(5000) << 0;
    }
    void runState() {
        QFETCH(bool, direction);
        QFETCH(bool, statusShowsStop);
        QFETCH(int, value);
        QFETCH(qint64, ageMs);
        QFETCH(int, state);
        TTestClock clock(5000);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext, clock);
        TInvParam* dir = AddParam(inv, QStringLiteral("D003"), 0x1003);
        TInvParam* status = AddParam(inv, QStringLiteral("INV_STATUS1"), 0x1100);
        inv.Roles.InvStatus1 = status;
        if (direction)
            inv.Roles.RunDirection = dir;
        inv.StatusShowsStop = statusShowsStop;
        // Only the parameter that should decide gets a reading. The reading is made before the
        // clock advances, so ageMs becomes its age.
        TInvParam* source = statusShowsStop ? status : dir;
        source->SetEELastRead(value, true, true, ecaReadBlock);
        source->SetPrimaryAS(value);
        clock.Advance(ageMs);
        QCOMPARE(int(inv.GetRunState()), state);
        // The last known state stands in for an unknown one.
        inv.LastRunState = TRunState::Stopped;
        QCOMPARE(int(inv.GetRunStateOrLast()), state == 0 ? 1 : state);
    }

    void activeMotorSet_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<int>("function"); // C003 value, or Inv_SET value; -1 none
        QTest::addColumn<int>("inputs");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("set");
        // All inputs are on, yet the first set stays active, because no input has been given the
        // SET function.
        QTest::newRow("family 3, no SET function") << 3 << 1 << 0xFF << false << true << 1;
        QTest::newRow("family 3, SET on input 3 off") << 3 << 8 << 0x00 << true << true << 1;
        // Function 8 on C003 makes input 3 select the motor set. The inputs are a bit mask, so
        // input 3 is bit 2, or 0x04; with it on the second set is active.
        QTest::newRow("family 3, SET on input 3 on") << 3 << 8 << 0x04 << true << true << 2;
        // The parameter counts from 0 and the result from 1, so 2 means set 3. The value 7 in the
        // next row is rejected and gives set 1.
        QTest::newRow("class 26, Inv_SET 2") << 26 << 2 << 0 << true << true << 3;
        QTest::newRow("class 26, Inv_SET 7") << 26 << 7 << 0 << false << true << 1;
        // Without the parameter the set is not known, but 1 is still handed out as a usable
        // number.
        QTest::newRow("class 26, no Inv_SET") << 26 << -1 << 0 << false << false << 1;
    }
    void activeMotorSet() {
        QFETCH(int, invClass);
        QFETCH(int, function);
        QFETCH(int, inputs);
        QFETCH(bool, result);
        QFETCH(bool, known);
        QFETCH(int, set);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        inv.SetInvClass(Enum_InvClass(invClass));
        if (invClass == 26) {
            if (function >= 0) {
                // The role is assigned only along with the parameter, so -1 leaves it empty, as on
                // a drive without Inv_SET.
                inv.Roles.MotorSet = AddParam(inv, QStringLiteral("Inv_SET"), 0x4000);
                inv.Roles.MotorSet->SetPrimaryAS(function);
            }
        } else {
            AddParam(inv, QStringLiteral("C003"), 0x3003)->SetPrimaryAS(function);
            inv.Roles.InputTerminals = AddParam(inv, QStringLiteral("D005"), 0x1005);
            inv.Roles.InputTerminals->SetPrimaryAS(inputs);
        }
        // No row expects set 0, so the call has to write the number for the comparison to succeed.
        int gotSet = 0;
        bool gotKnown = false;
        QCOMPARE(inv.GetActiveMotorSet(gotSet, gotKnown), result);
        QCOMPARE(gotKnown, known);
        QCOMPARE(gotSet, set);
    }

    void tripFromStatus() {
        TTestClock clock(1000);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext, clock);
        bool trip = false;
        // There are three stages: no status parameter, one that was never read, and one with a
        // fresh reading. Only the last allows a statement about a trip, and status 10 means there
        // is one.
        QVERIFY(!inv.IsParamToEvalInvTripFresh(trip, false));
        TInvParam* status = AddParam(inv, QStringLiteral("INV_STATUS1"), 0x1100);
        inv.Roles.InvStatus1 = status;
        QVERIFY(!inv.IsParamToEvalInvTripFresh(trip, false));
        status->SetEELastRead(10, true, true, ecaReadBlock);
        status->SetPrimaryAS(10);
        QVERIFY(inv.IsParamToEvalInvTripFresh(trip, false));
        QVERIFY(trip);
    }

    void runWriteClass_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<int>("runState");
        QTest::addColumn<bool>("flag1");
        QTest::addColumn<bool>("flag10");
        QTest::addColumn<int>("b031");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<int>("cls");
        // While the drive is stopped, neither flag is needed and nothing is blocked. The remaining
        // rows have a running drive.
        QTest::newRow("stopped") << 26 << 1 << false << false << 1 << false << 1;
        QTest::newRow("table class, both flags, b031 1")
            << 26 << 2 << true << true << 1 << false << 1;
        // The parameter may be written in run only while b031 is 10, so 1 blocks it with class 4;
        // the next row has 10 and is let through.
        QTest::newRow("table class, only 10, b031 1") << 26 << 2 << false << true << 1 << true << 4;
        QTest::newRow("table class, only 10, b031 10")
            << 26 << 2 << false << true << 10 << false << 1;
        QTest::newRow("table class, no flag") << 26 << 2 << false << false << 10 << true << 3;
        // Both flags are set, but class 6 does not go by them, so the write is blocked with a
        // reason of its own, class 2.
        QTest::newRow("other class") << 6 << 2 << true << true << 1 << true << 2;
    }
    void runWriteClass() {
        QFETCH(int, invClass);
        QFETCH(int, runState);
        QFETCH(bool, flag1);
        QFETCH(bool, flag10);
        QFETCH(int, b031);
        QFETCH(bool, blocked);
        QFETCH(int, cls);
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        inv.SetInvClass(Enum_InvClass(invClass));
        TInvParam* p = AddParam(inv, QStringLiteral("A011"), 0x2011);
        p->RunWriteB031Is1 = flag1;
        p->RunWriteB031Is10 = flag10;
        // The call returns whether the write is blocked and leaves the reason in the parameter, so
        // RunWriteability is read after it.
        QCOMPARE(inv.RunWriteClass(p, TRunState(runState), b031), blocked);
        QCOMPARE(int(p->RunWriteability), cls);
    }

    // An off-line edit runs the ChangeUS scripts along a chain of parameters;
    // each nested run gets an interpreter one level deeper.
    void offlineEditChain() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        inv.SetInvClass(eicKT63);
        // The edit of 21 passes through two scripts: A002 becomes 21 * 2 = 42, and that change
        // makes A003 42 + 1 = 43.
        TInvParam* a = AddParam(inv, QStringLiteral("A001"), 0x2001,
                                QStringLiteral("A002.us := thisparam.us * 2;"));
        TInvParam* b = AddParam(inv, QStringLiteral("A002"), 0x2002,
                                QStringLiteral("A003.us := thisparam.us + 1;"));
        TInvParam* c = AddParam(inv, QStringLiteral("A003"), 0x2003);
        a->SetColumnValue(ehiOFFLineEdit, 21, NewFlow(eecUserClickOrPressChangesValue), true,
                          QString(), true);
        QCOMPARE(a->UserSetting.Value, 21);
        QCOMPARE(b->UserSetting.Value, 42);
        QCOMPARE(c->UserSetting.Value, 43);
        QVERIFY(c->UserSetting.Valid);
        // The level has to be back at 0 when the chain ends. A003 has no script, so two levels,
        // and hence two interpreters, were enough.
        QCOMPARE(inv.InterpreterLevel, 0);
        QCOMPARE(inv.Interpreters.size(), size_t(2));
        // The next edit reuses the interpreters.
        a->SetColumnValue(ehiOFFLineEdit, 5, NewFlow(eecUserClickOrPressChangesValue), true,
                          QString(), true);
        // 5 * 2 + 1 = 11, and the number of interpreters has not grown.
        QCOMPARE(c->UserSetting.Value, 11);
        QCOMPARE(inv.Interpreters.size(), size_t(2));
    }

    void failingScriptLeavesLevel() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        TInvParam* a = AddParam(inv, QStringLiteral("A001"), 0x2001);
        // The unknown identifier makes the run return false. The level must still be given back,
        // otherwise later scripts would start one level too deep.
        QVERIFY(!inv.RunScript(QStringLiteral("nosuchparam.us := 1;"), NewFlow(eecDummy), a,
                               eseChangeUS));
        QCOMPARE(inv.InterpreterLevel, 0);
        QVERIFY(inv.RunScript(QStringLiteral("A001.us := 3;"), NewFlow(eecDummy), a, eseChangeUS));
    }

    void passwordNeverInTrace() {
        // Declared before the monitor because the connection below appends to it for as long as
        // the monitor lives.
        QStringList lines;
        TScriptMonitor monitor;
        monitor.SetShown(true);
        monitor.SetTraceEnabled(true);
        connect(&monitor, &TScriptMonitor::LineAdded, this, [&](const QString& t) { lines << t; });
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), true, nullptr, invContext);
        inv.SetScriptMonitor(&monitor);
        TInvParam* pw = AddParam(inv, QStringLiteral("IDENT_Password"), 0x3000);
        // The secret is placed in the user setting and in the primary value, so a trace of either
        // would show up.
        pw->UserSetting = RInverterValue::Of(4711);
        pw->SetPrimaryAS(4711);
        inv.RunScript(QStringLiteral("comment(1);"), NewFlow(eecDummy), pw, eseWriteUS);
        // An empty trace would not contain the password either, so there must be at least one line
        // for the next check to mean something.
        QVERIFY(!lines.isEmpty());
        QVERIFY2(!lines.join('\n').contains(QStringLiteral("4711")), qPrintable(lines.join('\n')));
    }

    void projectSection() {
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Line 1 drive"), false, nullptr, invContext);
        inv.IdfFileName = QStringLiteral("/somewhere/defs/Sample KT63.idf");
        inv.SetInvClass(eicKT63);
        inv.RemoteNodeName = QStringLiteral("STATION-B");
        inv.RemoteNodeNameOld = QStringLiteral("STATION-A");
        TInvParam* a = AddParam(inv, QStringLiteral("A001"), 0x2001);
        a->UserSetting = RInverterValue::Of(25);
        a->UserSetting.Changed = true;
        a->UnitText = QStringLiteral("Hz");
        TInvParam* b031 = AddParam(inv, QStringLiteral("b031"), 0x3031);
        ValStringAdd(b031->EditDesc().ValueStrings, 0, QStringLiteral("off"));
        ValStringAdd(b031->EditDesc().ValueStrings, 1, QStringLiteral("on"));
        ValStringAdd(b031->EditDesc().ValueStrings, 10, QStringLiteral("ext"));
        // Index 2 is the third entry added, the one with value 10, not the one with value 2.
        b031->EditDesc().ValueStrings[2].Deactivated = true;
        // The menu points to the descriptor's own list and is no copy, so the list has to live as
        // long as the menu is used.
        b031->MenuItems = &b031->Desc().ValueStrings;
        AddParam(inv, QStringLiteral("IDENT_Password"), 0x3000)->SetPrimaryAS(4711);
        // The bytes start at 0 and grow by 7; from i = 37 on they pass 255 and wrap, 259 becoming
        // 3. The image thus includes a zero byte and bytes above 127.
        QByteArray vexo;
        for (int i = 0; i < 40; ++i)
            vexo.append(char(i * 7));
        inv.ProgramImage = vexo;
        const QByteArray written = ProjectSection(inv);
        const QByteArray golden =
            qvtest::ReadBytes(qvtest::Fixture(QStringLiteral("inverter/project_section.txt")));
        // Checked first, because an empty golden text would match an empty section.
        QVERIFY(!golden.isEmpty());
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(golden));
        // The value of IDENT_Password was set above, and it must not appear in the project text.
        QVERIFY(!written.contains("4711"));

        // Without a program image the section leaves out the Vexo part altogether.
        inv.ProgramImage.clear();
        QVERIFY(!ProjectSection(inv).contains("<Vexo>"));
    }

    // The names an inverter is shown by: its label while its name still
    // begins with the definition's base name (any case), its own name once
    // the user gave it another or while its label has no value yet (a newly
    // added inverter); the tree node follows a rename.
    void displayNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withLabel");
        QTest::addColumn<bool>("labelSet");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("labelWithName");
        QTest::addColumn<QString>("descriptive");
        // The name matches the base name "Sample KT63" apart from case, so the label is displayed;
        // the suffix _2 does not prevent that.
        QTest::newRow("named after the definition")
            << QStringLiteral("sample kt63_2") << true << true << QStringLiteral("KT63-040")
            << QStringLiteral("KT63-040 (sample kt63_2)")
            << QStringLiteral("sample kt63_2 (EU, KT63-040)");
        QTest::newRow("named by the user")
            << QStringLiteral("Fan 3") << true << true << QStringLiteral("Fan 3") << QStringLiteral("KT63-040 (Fan 3)")
            << QStringLiteral("Fan 3 (EU, KT63-040)");
        // Without a label parameter "Inv?" takes the label's place, and the descriptive name is
        // the bare name, although the region is set here too.
        QTest::newRow("no label") << QStringLiteral("Sample KT63") << false << false << QStringLiteral("Sample KT63")
                                  << QStringLiteral("Inv?") << QStringLiteral("Sample KT63");
        // The label exists but has no text yet, so its place stays empty: a blank before the
        // bracket and nothing after the comma.
        QTest::newRow("added, label not read yet")
            << QStringLiteral("Sample KT63_2") << true << false << QStringLiteral("Sample KT63_2")
            << QStringLiteral(" (Sample KT63_2)") << QStringLiteral("Sample KT63_2 (EU, )");
    }
    void displayNames() {
        QFETCH(QString, name);
        QFETCH(bool, withLabel);
        QFETCH(bool, labelSet);
        TRecorder recorder;
        recorder.context.projectOpen = true;
        TInverter inv(QStringLiteral("Sample KT63"), false, nullptr, recorder.context);
        // The base name the inverter's name is compared with is "Sample KT63", the file name
        // without directory and extension.
        inv.IdfFileName = QStringLiteral("/defs/Sample KT63.idf");
        inv.SetRegion(eirEU, nullptr);
        if (withLabel) {
            RInvParamDescriptor d;
            d.Ident = QStringLiteral("IDENT_Label");
            d.Name = QStringLiteral("Model");
            d.InverterProperty = true;
            d.DisplayKind = edkMenuOnly;
            // The one value string has value 4, so setting the label to 4 yields the text
            // "KT63-040".
            ValStringAdd(d.ValueStrings, 4, QStringLiteral("KT63-040"));
            inv.Roles.Label = inv.AddOwnedParam(TInvParam::CreateForDescriptor(d, &inv));
            if (labelSet)
                inv.Roles.Label->SetPrimaryAS(4);
        }
        QStandardItemModel tree;
        // The item starts with "?", a text that no row expects, so the later comparison succeeds
        // only if the inverter has rewritten it.
        tree.appendRow(new QStandardItem(QStringLiteral("?")));
        inv.TreeNode->Node = tree.index(0, 0);
        // Renaming goes through the name parameter, and that is what updates the tree item. The
        // node has to be attached before this line.
        inv.NameParam->SetASString(name);
        QTEST(inv.GetDisplayName(), "display");
        QTEST(inv.GetLabelWithName(true), "labelWithName");
        QTEST(inv.GetDescriptiveName(), "descriptive");
        QCOMPARE(tree.item(0)->text(), inv.GetDisplayName());
        QVERIFY(inv.TreeTextSet);
    }

    // An action-process write the drive did not take as written (its
    // read-back differs) leaves the drive needing its APPG and names the
    // parameter in the APPG notice, once; one the drive took as written
    // changes nothing, nor does an ordinary write.
    void actionProcessWriteNeedsAppg_data() {
        QTest::addColumn<bool>("processWrite");
        QTest::addColumn<int>("readBack");
        QTest::addColumn<bool>("needed");
        QTest::newRow("read back as written") << true << 7 << false;
        QTest::newRow("read back differs") << true << 9 << true;
        // The values differ, 7 against 9, but without the process flag that has no consequence.
        QTest::newRow("ordinary write") << false << 9 << false;
    }
    void actionProcessWriteNeedsAppg() {
        QFETCH(bool, processWrite);
        QFETCH(int, readBack);
        QFETCH(bool, needed);
        TRecorder r;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, r.context);
        TInvParam* p = AddParam(inv, QStringLiteral("b031"), 0x20);
        // Stands for a finished write: 7 was sent, and the row says what was read back.
        // CommActionFinished then compares the two.
        p->EEForWrite = RInverterValue::Of(7);
        p->EELastRead = RInverterValue::Of(readBack);
        p->WriteProcessFlag = processWrite;
        p->CommActionFinished(ecaWrite);
        // The flag applies to one write only and is cleared whatever the outcome, so it is set
        // again for the second write below.
        QVERIFY(!p->WriteProcessFlag);
        QCOMPARE(inv.StopRun().AppgPending, needed);
        QCOMPARE(inv.AppgParams, needed ? QList<TInvParam*>{p} : QList<TInvParam*>{});
        QCOMPARE(inv.StopRun().AppgNotice, needed);
        if (!needed)
            return;
        // The same parameter changed again: the list and its notice stay.
        inv.StopRun().AppgNotice = false;
        p->WriteProcessFlag = true;
        p->CommActionFinished(ecaWrite);
        QCOMPARE(inv.AppgParams.size(), 1);
        QVERIFY(!inv.StopRun().AppgNotice);
        QVERIFY(inv.StopRun().AppgPending);
    }
};

// Runs on a QCoreApplication without a display, so the tests here cannot create widgets.
QTEST_GUILESS_MAIN(tst_Inverter)
#include "tst_Inverter.moc"
