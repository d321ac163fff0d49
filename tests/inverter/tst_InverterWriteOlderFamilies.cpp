// Writes to drives of the older serial families (1 and 2), whose parameters
// first get a run-state check and then the write itself. Against the pty
// drive tool playing a family-1 and a family-2 drive: every kind of value,
// written by each way a write starts (the write algorithm of F10, an edit in
// Direct mode, a data-server write in Direct mode), reaches the drive as
// command 01 with the most significant byte first, its batch succeeds only
// once the drive has answered the write, and the drive's memory and a fresh
// read give the value back. While the drive runs, a write goes through the
// remote panel's display where the run rules allow that, and the writes they
// refuse fail their batch and leave the drive's memory alone.

#include "support/DriveRig.h"
#include "support/QvTest.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/CommActions.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "views/PropertyEditLink.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int ComNumber = 13;

// One parameter of each kind, the value written and the bytes the drive
// holds afterwards (most significant first).
struct RKind {
    const char* Ident;
    qint32 Value;
    int Address;
    const char* Bytes;
};
constexpr RKind Kinds[] = {
    {"b050", 200, 0x0100, "C8"},              // one byte
    {"b051", 5000, 0x0102, "13 88"},          // word
    {"b052", 1234567, 0x0104, "00 12 D6 87"}, // double word
    {"b053", -300, 0x0108, "FE D4"},          // signed word
    {"b054", 2, 0x010A, "02"},                // menu
};

enum EWay { WayWriteAlgorithm, WayDirectEdit, WayDataServer };

// What becomes of a write while the drive runs.
enum EOutcome { ThroughDisplay, RefusedWithText, Refused };

constexpr quint16 WriteActions =
    CommActionMask(ecaVerify) | CommActionMask(ecaWrite) | CommActionMask(ecaKPXWrite);

QString Hex4(int value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

// A drive of the definition's class on the pty tool, with the inverter
// bound to it and the tool's log at hand.
struct TOlderDrive : qvtest::TDriveRig {
    TInverter* inv = nullptr;
    QStringList status;
    QString toolLog;
    QObject recorder; // records the status line while the drive lives

    bool Start(const QString& className, int family) {
        idf = qvtest::Fixture(QStringLiteral("idf/Veltrona ") + className + QStringLiteral("_EU.idf"));
        dump = qvtest::Fixture(QStringLiteral("dumps/DriveC_SerialMsbFirst.txt"));
        // The drive has its remote panel: the inverter reads its display.
        if (!StartDrive(ComNumber, QStringList{QStringLiteral("--family"), QString::number(family),
                                               QStringLiteral("--panel")}))
            return false;
        QObject::connect(&rigServices, &TMainServices::statusLine, &recorder,
                         [this](const QString& text) { status << text; });
        StartComm();
        inv = AddInverter(QStringLiteral("Drive"), ComNumber);
        return inv && inv->BoundCommDriver;
    }

    TInvParam* Param(const char* ident) const {
        return inv->Params.FindByIdentifier(QLatin1String(ident));
    }

    QString ToolLog() {
        toolLog += QString::fromUtf8(drives.back()->readAllStandardError());
        return toolLog;
    }

    // A line to the tool; its answer: the first new log line that starts
    // with the prefix (empty when none came).
    QString Ask(const QByteArray& command, const QString& prefix) {
        const qsizetype from = ToolLog().size();
        drives.back()->write(command + '\n');
        QString line;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList lines = ToolLog().mid(from).split(QLatin1Char('\n'));
                for (const QString& l : lines)
                    if (l.startsWith(prefix) && lines.last() != l) {
                        line = l.trimmed();
                        return true;
                    }
                return false;
            },
            20000);
        return line;
    }

    // The bytes of the drive's memory, as "12 34".
    QString Memory(int address, int count) {
        const QString line = Ask(QByteArrayLiteral("peek $") + Hex4(address).toLatin1() + ' ' +
                                     QByteArray::number(count),
                                 QStringLiteral("memory: $") + Hex4(address));
        static const QRegularExpression bytes(QStringLiteral("^memory: \\$[0-9A-F]{4} ([0-9A-F ]+?)( =.*)?$"));
        const QRegularExpressionMatch m = bytes.match(line);
        return m.hasMatch() ? m.captured(1) : QStringLiteral("(no answer: ") + line + QLatin1Char(')');
    }

    // Reads the parameters from the drive; whether every read came back.
    bool ReadBack(const QList<TInvParam*>& params) {
        TParamCollection* batch = inv->NewRecept(erkReRead);
        for (TInvParam* p : params)
            p->QueueRead(batch, 0);
        bool done = false;
        bool ok = false;
        batch->OnFinished = [&done](quintptr) { done = true; };
        batch->OnSuccess = [&ok](quintptr) { ok = true; };
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return false;
        qvtest::RunDeferredCalls(rigServices); // the success callback, queued after
        return ok;
    }

    // The write batch newest of the kind, watched: how it ended, and whether
    // its parameters still had a write pending when it reported success.
    struct TWatch {
        int finished = 0;
        int succeeded = 0;
        QStringList earlyIdents;
    };
    void Watch(Enum_ReceptKind kind, TWatch& watch) {
        TParamCollection* batch = nullptr;
        for (auto it = inv->Recepts.rbegin(); it != inv->Recepts.rend() && !batch; ++it)
            if ((*it)->Kind == kind)
                batch = it->get();
        if (!batch) {
            watch.earlyIdents << QStringLiteral("(no batch)");
            ++watch.finished;
            return;
        }
        QList<TInvParam*> params = batch->Params;
        batch->OnFinished = [&watch](quintptr) { ++watch.finished; };
        batch->OnSuccess = [&watch, params](quintptr) {
            ++watch.succeeded;
            for (TInvParam* p : params)
                if (p->PendingActions & WriteActions)
                    watch.earlyIdents << p->Desc().Ident;
        };
    }

    // Starts the motor ("run") or stops it and waits until the inverter has
    // read the new run state.
    bool SetRunning(bool running) {
        drives.back()->write(running ? QByteArrayLiteral("run\n") : QByteArrayLiteral("stop\n"));
        TInvParam* direction = Param("D003");
        return QTest::qWaitFor(
            [&] {
                if (!ReadBack({direction}))
                    return false;
                return inv->GetRunState() == (running ? TRunState::Running : TRunState::Stopped);
            },
            20000);
    }
};

} // namespace

class tst_InverterWriteOlderFamilies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void everyKindReachesTheDrive_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("way");
        const struct {
            const char* Name;
            int Way;
        } ways[] = {{"write algorithm", WayWriteAlgorithm},
                    {"Direct-mode edit", WayDirectEdit},
                    {"data-server write", WayDataServer}};
        for (const auto& [className, family] : {std::pair{"R41", 1}, std::pair{"KT41", 2}})
            for (const auto& way : ways)
                QTest::addRow("family %d, %s", family, way.Name)
                    << QString::fromLatin1(className) << family << way.Way;
    }

    void everyKindReachesTheDrive() {
        QFETCH(QString, className);
        QFETCH(int, family);
        QFETCH(int, way);
        TOlderDrive d;
        QVERIFY(d.Start(className, family));
        TInverter* inv = d.inv;
        QCOMPARE(inv->Family(), family);

        // The drive's values as they stand, read most significant byte first.
        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty() && d.Param("b054")->EELastRead.Valid, 20000);
        QCOMPARE(d.Param("b051")->EELastRead.Value, 0x0203);
        QCOMPARE(d.Param("b052")->EELastRead.Value, 0x00010203);
        QCOMPARE(d.Param("b053")->EELastRead.Value, -10);

        TOlderDrive::TWatch watch;
        int expectedBatches = 1;
        switch (way) {
        case WayWriteAlgorithm: {
            for (const RKind& k : Kinds)
                d.Param(k.Ident)->SetColumnValue(ehiOFFLineEdit, k.Value,
                                                 NewFlow(eecUserClickOrPressChangesValue), true,
                                                 QString(), true);
            inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, true, {}, {}, false);
            QTRY_VERIFY_WITH_TIMEOUT(d.status.contains(GetMLText(mlWriteUserSettDone)) ||
                                         d.status.contains(GetMLText(MLWriteUSCanceled)) ||
                                         d.status.contains(GetMLText(MLWriteUSFail)),
                                     60000);
            QVERIFY2(d.status.contains(GetMLText(mlWriteUserSettDone)),
                     qPrintable(d.status.join(QLatin1Char('|'))));
            QTRY_COMPARE_WITH_TIMEOUT(int(inv->Writer().Algo.AlgoStep), 0, 5000);
            expectedBatches = 0;
            break;
        }
        case WayDirectEdit:
            inv->SetOnLineMode(eolmDirect, eolmDirect);
            for (const RKind& k : Kinds) {
                TEndEdit_Data edit;
                edit.Param = d.Param(k.Ident);
                edit.HeaderId = ehiOFFLineEdit;
                edit.Value = k.Value;
                edit.Valid = true;
                TPropertyEditLink::ApplyEndEditData(edit);
                d.Watch(erkDirectWrite, watch);
            }
            expectedBatches = int(std::size(Kinds));
            break;
        case WayDataServer:
            inv->SetOnLineMode(eolmDirect, eolmDirect);
            for (const RKind& k : Kinds) {
                d.Param(k.Ident)->WriteFromOPC(QVariant(k.Value));
                d.Watch(erkOPCWrite, watch);
            }
            expectedBatches = int(std::size(Kinds));
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(watch.finished, expectedBatches, 30000);
        qvtest::RunDeferredCalls(d.rigServices);
        QCOMPARE(watch.succeeded, expectedBatches);
        QCOMPARE(watch.earlyIdents, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty(), 20000);

        // What the drive took from each command 01, and what it holds now.
        for (const RKind& k : Kinds) {
            const int size = int(QByteArray::fromHex(k.Bytes).size());
            const quint32 mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
            const QString written = QStringLiteral("write: $") + Hex4(k.Address) + QStringLiteral(" = ") +
                                    QString::number(quint32(k.Value) & mask) + QStringLiteral(" (") +
                                    QLatin1String(k.Bytes) + QLatin1Char(')');
            QVERIFY2(d.ToolLog().contains(written), qPrintable(k.Ident + QStringLiteral(": ") + d.ToolLog()));
            QCOMPARE(d.Memory(k.Address, size), QString::fromLatin1(k.Bytes));
        }
        // And a fresh read gives every value back.
        QList<TInvParam*> params;
        for (const RKind& k : Kinds) {
            d.Param(k.Ident)->EELastRead.Valid = false;
            params << d.Param(k.Ident);
        }
        QVERIFY(d.ReadBack(params));
        for (const RKind& k : Kinds) {
            QVERIFY2(d.Param(k.Ident)->EELastRead.Valid, k.Ident);
            QCOMPARE(d.Param(k.Ident)->EELastRead.Value, k.Value);
        }
    }

    // While the drive runs, a Direct-mode edit goes to the drive only where
    // the run rules allow it: a parameter writeable in RUN with a display
    // descriptor is written through the remote panel's display; one not
    // writeable in RUN, and one writeable in RUN without a descriptor, are
    // refused with their text; one outside the IO area gets no write. A
    // refused batch fails and the drive's memory stays as it was. Once the
    // drive stands, the same edit is a register write.
    void runningDriveFollowsTheRunRules_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("outcome");
        const struct {
            const char* Ident;
            int Address;
            const char* Before;
            int Outcome;
            const char* Why;
        } cases[] = {{"b063", 0x0116, "01 2C", ThroughDisplay, "written through the display"},
                     {"b060", 0x0110, "00 64", RefusedWithText, "not writeable in RUN"},
                     {"b061", 0x0112, "00 65", RefusedWithText, "no display descriptor"},
                     {"b062", 0x0114, "00 66", Refused, "outside the IO area"}};
        for (const auto& [className, family] : {std::pair{"R41", 1}, std::pair{"KT41", 2}})
            for (const auto& c : cases)
                QTest::addRow("family %d, %s", family, c.Why)
                    << QString::fromLatin1(className) << family << QString::fromLatin1(c.Ident)
                    << c.Address << QString::fromLatin1(c.Before) << c.Outcome;
    }

    void runningDriveFollowsTheRunRules() {
        QFETCH(QString, className);
        QFETCH(int, family);
        QFETCH(QString, ident);
        QFETCH(int, address);
        QFETCH(QString, before);
        QFETCH(int, outcome);
        TOlderDrive d;
        QVERIFY(d.Start(className, family));
        TInverter* inv = d.inv;
        TInvParam* param = d.Param(ident.toLatin1().constData());
        QVERIFY(param);
        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty() && param->EELastRead.Valid, 20000);
        inv->SetOnLineMode(eolmDirect, eolmDirect);

        auto edit = [&](qint32 value, TOlderDrive::TWatch& watch) {
            TEndEdit_Data data;
            data.Param = param;
            data.HeaderId = ehiOFFLineEdit;
            data.Value = value;
            data.Valid = true;
            TPropertyEditLink::ApplyEndEditData(data);
            d.Watch(erkDirectWrite, watch);
            QTRY_COMPARE_WITH_TIMEOUT(watch.finished, 1, 60000);
            qvtest::RunDeferredCalls(d.rigServices); // the success callback, queued after
        };

        QVERIFY(d.SetRunning(true));
        d.status.clear();
        TOlderDrive::TWatch running;
        edit(455, running);
        QCOMPARE(running.succeeded, outcome == ThroughDisplay ? 1 : 0);
        QCOMPARE(running.earlyIdents, QStringList());
        QCOMPARE(param->PendingActions & WriteActions, 0);
        const QString refusal = FormatMLText(MLParamCannotDuringRun, {ident});
        QCOMPARE(d.status.contains(refusal), outcome == RefusedWithText);
        QCOMPARE(d.ToolLog().contains(QStringLiteral("panel: stored F-07 = 455")),
                 outcome == ThroughDisplay);
        QCOMPARE(d.Memory(address, 2), before);
        QVERIFY(!d.ToolLog().contains(QStringLiteral("write: $") + Hex4(address)));

        QVERIFY(d.SetRunning(false));
        TOlderDrive::TWatch stopped;
        edit(501, stopped);
        QCOMPARE(stopped.succeeded, 1);
        QCOMPARE(stopped.earlyIdents, QStringList());
        QVERIFY(d.ToolLog().contains(QStringLiteral("write: $") + Hex4(address) + QStringLiteral(" = 501")));
        QCOMPARE(d.Memory(address, 2), QStringLiteral("01 F5"));
    }
};

QTEST_GUILESS_MAIN(tst_InverterWriteOlderFamilies)
#include "tst_InverterWriteOlderFamilies.moc"
