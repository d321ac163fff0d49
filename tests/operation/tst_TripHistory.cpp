// The trip history without a drive: a loaded inverter whose trip parameters
// the test sets, the rows one slot makes, the history file's line and the
// CSV export as golden text (fixed clock, C locale), the two read steps on
// batches the test finishes itself, Clear with its backup, and a history
// file that cannot be written or meets a full disk.

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/TripHistory.h"

#include "support/DriveRig.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"
#include "support/TestOperationOwner.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "shell/CommServices.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// A serial drive of the class with the trip counter and pointer, the status,
// two summary parameters and two trip slots; the second slot has no second
// time.
QStringList TripDefinition(const QString& invClass) {
    QStringList lines{QStringLiteral("Trip history test drive"), QString(), QStringLiteral("[inverter]"),
                      QStringLiteral("class=") + invClass, QStringLiteral("region=eu")};
    auto param = [&lines](const QString& ident, int address, int size, const QStringList& more) {
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + ident
              << QStringLiteral("name=en \"%1\"").arg(ident)
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=") + QString::number(size)
              << QStringLiteral("accesstype=Readonly") << more;
    };
    param(QStringLiteral("INV_STATUS1"), 0x40BA, 1, {});
    param(QStringLiteral("TRIP_counter"), 0x0100, 2, {});
    param(QStringLiteral("TRIP_pointer"), 0x0102, 1, {});
    param(QStringLiteral("d016"), 0x0104, 2, {QStringLiteral("unit=h")});
    param(QStringLiteral("d080"), 0x0106, 2, {});
    for (int n = 1; n <= 2; ++n) {
        const int base = 0x0110 + 0x10 * (n - 1);
        const QString s = QString::number(n);
        param(QStringLiteral("TRIP_cause") + s, base, 1,
              {QStringLiteral("displaykind=Menu"),
               QStringLiteral("valuestrings=5:\"E05:Overload\",7:\"Over-voltage\",69:\"E05:Overload; hot\"")});
        param(QStringLiteral("TRIP_info") + s, base + 1, 1,
              {QStringLiteral("displaykind=Menu"), QStringLiteral("valuestrings=0:\"Stop\",2:\"Accelerating\"")});
        param(QStringLiteral("TRIP_Freq") + s, base + 2, 2,
              {QStringLiteral("decimalplaces=1"), QStringLiteral("unit=Hz")});
        param(QStringLiteral("TRIP_Current") + s, base + 4, 2,
              {QStringLiteral("decimalplaces=1"), QStringLiteral("unit=A")});
        param(QStringLiteral("TRIP_DCBusVoltage") + s, base + 6, 2, {QStringLiteral("unit=V")});
        param(QStringLiteral("TRIP_time") + s, base + 8, 2, {QStringLiteral("unit=h")});
        if (n == 1)
            param(QStringLiteral("TRIP_triptime") + s, base + 10, 2, {QStringLiteral("unit=h")});
    }
    return lines;
}

// A USB drive with the trip counter and pointer; its registers as the frames
// carry them (the parameter's address minus one).
QStringList UsbTripDefinition() {
    QStringList lines{QStringLiteral("Trip counter test drive"), QString(), QStringLiteral("[inverter]"),
                      QStringLiteral("class=MV52"), QStringLiteral("region=eu")};
    auto param = [&lines](const char* ident, int address) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("accesstype=Readonly");
    };
    param("TRIP_counter", 0x0100);
    param("TRIP_pointer", 0x0110);
    return lines;
}

// A disk with room for a number of bytes: writes stop there, part of a write
// first as the kernel does, then every further write fails with ENOSPC.
qint64 g_room = 0;
qint64 FullDiskWrite(int fd, const void* data, qint64 size) {
    if (g_room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const qint64 n = ::write(fd, data, size_t(std::min(size, g_room)));
    if (n > 0)
        g_room -= n;
    return n;
}

const QDateTime FixedWall(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 3600);

} // namespace

class tst_TripHistory : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    qvtest::TOwnInverterContext m_inverterContext;
    std::unique_ptr<TInverter> m_inv;
    // What the history tells the user, and the open project with its
    // inverter, for the operation tools.
    TMainServices m_services;
    qvtest::TTestOperationOwner m_owner{m_services};
    QStringList m_status;
    QStringList m_log;
    TTestClock m_clock{0, FixedWall};

    std::unique_ptr<TInverter> Load(const QString& invClass, const QString& name = QStringLiteral("Drive")) {
        const QString idf = qvtest::WriteStampedIdf(m_dir, invClass + QStringLiteral(".idf"),
                                                    TripDefinition(invClass));
        auto inv = std::make_unique<TInverter>(name, false, nullptr, m_inverterContext, m_clock);
        if (!inv->LoadIdf(idf))
            return nullptr;
        return inv;
    }

    TInvParam* P(const char* ident) const { return m_inv->Params.FindByIdentifier(QLatin1String(ident)); }

    // Slot 1 (index 0): cause, condition, 47.3Hz, 12.3A, 320V, times 1000 and 20 h.
    void SetSlot1(qint32 cause) {
        P("TRIP_cause1")->SetPrimaryAS(cause);
        P("TRIP_info1")->SetPrimaryAS(2);
        P("TRIP_Freq1")->SetPrimaryAS(473);
        P("TRIP_Current1")->SetPrimaryAS(123);
        P("TRIP_DCBusVoltage1")->SetPrimaryAS(320);
        P("TRIP_time1")->SetPrimaryAS(1000);
        P("TRIP_triptime1")->SetPrimaryAS(20);
    }

    QString HistoryPath() const { return m_dir.filePath(QStringLiteral("TripHistory.txt")); }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        connect(&m_services, &TMainServices::statusLine, this,
                [this](const QString& t) { m_status << t; });
        connect(&m_services, &TMainServices::logLine, this,
                [this](const QString& t) { m_log << t; });
    }
    void init() {
        m_status.clear();
        m_log.clear();
        QFile::remove(HistoryPath());
        QFile::remove(HistoryPath() + QStringLiteral(".bkp"));
        m_inv = Load(QStringLiteral("KT52"));
        QVERIFY(m_inv);
        // The open project holds the inverter.
        m_owner.projectOpen = true;
        m_owner.inverters = {m_inv.get()};
    }
    void cleanup() {
        m_owner.folders = {};
        m_owner.inverters.clear();
        m_inv.reset();
    }

    // Times by family, "-" without the second time, the cause's menu text
    // split at the first ":", status bits from the cause.
    void slotRow_data() {
        QTest::addColumn<QString>("invClass");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("statusBits");
        QTest::addColumn<QString>("runTime");
        QTest::addColumn<QString>("powerOnTime");
        QTest::newRow("family 4: first time is power-on time")
            << "KT52" << 0 << 5 << "E05" << "Overload" << 0 << "20h" << "1000h";
        QTest::newRow("family 1: first time is run time")
            << "R41" << 0 << 5 << "E05" << "Overload" << 0 << "1000h" << "20h";
        QTest::newRow("menu text without colon is the code")
            << "KT52" << 0 << 7 << "Over-voltage" << "" << 0 << "20h" << "1000h";
        QTest::newRow("status bits from the cause")
            << "KT52" << 0 << 69 << "E05" << "Overload; hot" << 1 << "20h" << "1000h";
        QTest::newRow("no menu entry: the whole text twice")
            << "KT52" << 0 << 130 << "unknown (130)" << "unknown (130)" << 2 << "20h" << "1000h";
        QTest::newRow("no second time: dash")
            << "KT52" << 1 << 5 << "E05" << "Overload" << 0 << "-" << "1000h";
    }
    void slotRow() {
        QFETCH(QString, invClass);
        QFETCH(int, slot);
        QFETCH(int, cause);
        m_inv = Load(invClass);
        QVERIFY(m_inv);
        SetSlot1(cause);
        P("TRIP_cause2")->SetPrimaryAS(cause);
        P("TRIP_time2")->SetPrimaryAS(1000);
        TTripHistory history(m_owner.Context(), m_clock);
        const RTripVisualIssues row = history.MakeSlotRow(m_inv.get(), slot, 4, 2);
        QFETCH(QString, code);
        QFETCH(QString, description);
        QFETCH(int, statusBits);
        QFETCH(QString, runTime);
        QFETCH(QString, powerOnTime);
        QCOMPARE(row.ErrorValue, cause);
        QCOMPARE(row.ErrorCode, code);
        QCOMPARE(TTripHistory::CellText(row, 1), code);
        QCOMPARE(row.Description, description);
        QCOMPARE(row.StatusBits, statusBits);
        QCOMPARE(row.RunTime, runTime);
        QCOMPARE(row.PowerOnTime, powerOnTime);
        QCOMPARE(row.Counter, 4);
        QCOMPARE(row.Pointer, 2);
        QCOMPARE(row.ReadTime, FixedWall);
    }

    // Without a path of its own, the history lies in the owner's common
    // data folder; without that folder, nowhere.
    void defaultFileIsInTheCommonDataFolder_data() {
        QTest::addColumn<QString>("common");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("path");
        QTest::newRow("common folder") << "/var/q/QuorvelCommonData/" << ""
                                       << "/var/q/QuorvelCommonData/TripHistory.txt";
        QTest::newRow("no folder") << "" << "" << "";
        QTest::newRow("a set path wins") << "/var/q/QuorvelCommonData/" << "/tmp/h.txt" << "/tmp/h.txt";
    }
    void defaultFileIsInTheCommonDataFolder() {
        QFETCH(QString, common);
        QFETCH(QString, set);
        QFETCH(QString, path);
        m_owner.folders.Common = common;
        m_owner.folders.User = QStringLiteral("/home/u/.local/share/Quorvel/");
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(set);
        QCOMPARE(history.FilePath(), path);
    }

    // The history file's line and the export, to the byte.
    void goldenText() {
        SetSlot1(5);
        P("d016")->SetPrimaryAS(1234);
        P("d080")->SetPrimaryAS(4);
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        TParamCollection recept;
        recept.TripCounter = 4;
        recept.TripPrevCounter = 3;
        recept.TripPointer = 0;
        history.EnterNewTrips(m_inv.get(), recept);

        const QByteArray line = "5;0;Drive;2026-03-04T05:06:07+01:00;20h;1000h;47.3Hz;12.3A;320V;4;0;"
                                "E05;Overload;Accelerating;\r\n";
        QCOMPARE(qvtest::ReadBytes(HistoryPath()), line);
        QCOMPARE(TTripHistory::FileLine(history.Rows().front().Trips.front()).toUtf8(), line);

        const QByteArray csv = "Inverter;Error code;Description;Condition;Output frequency;Current;"
                               "DC voltage;Run Time;Power ON Time;\r\n"
                               ";;;;;;;;;\r\n"
                               ";E05;Overload;Accelerating;47.3Hz;12.3A;320V;20h;1000h;\r\n";
        QCOMPARE(history.CsvBytes(), csv);
        const QString csvPath = m_dir.filePath(QStringLiteral("export.csv"));
        QVERIFY(history.SaveCsv(csvPath));
        QCOMPARE(qvtest::ReadBytes(csvPath), csv);
        QCOMPARE(TTripHistory::InverterRowText(history.Rows().front().Row),
                 QStringLiteral("Drive  (d016=1234h; d080=4;)"));
    }

    // A cell with ";", a double quote or a line break is quoted.
    void csvCells_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "Overload" << "Overload";
        QTest::newRow("separator") << "a;b" << "\"a;b\"";
        QTest::newRow("quote") << "say \"hot\"" << "\"say \"\"hot\"\"\"";
        QTest::newRow("line break") << "two\r\nlines" << "\"two\r\nlines\"";
        QTest::newRow("empty") << "" << "";
    }
    void csvCells() {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(TTripHistory::CsvCell(text), cell);
    }

    // The newest trip goes on top, a new inverter row before the others, and
    // each trip adds one line to the file.
    void enterTrips() {
        auto other = Load(QStringLiteral("KT52"), QStringLiteral("Other"));
        QVERIFY(other);
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        SetSlot1(5);
        TParamCollection first;
        first.TripCounter = 1;
        first.TripPointer = 0;
        history.EnterNewTrips(m_inv.get(), first);
        other->Params.FindByIdentifier(QStringLiteral("TRIP_cause1"))->SetPrimaryAS(7);
        history.EnterNewTrips(other.get(), first);
        SetSlot1(69);
        P("TRIP_cause2")->SetPrimaryAS(7);
        TParamCollection second;
        second.TripCounter = 3;
        second.TripPrevCounter = 1;
        second.TripPointer = 1;
        // Pointer 1 with two new trips: slot 0, then slot 1 on top.
        history.EnterNewTrips(m_inv.get(), second);

        QCOMPARE(history.Rows().size(), size_t(2));
        QCOMPARE(history.Rows().at(0).Row.Name, QStringLiteral("Other"));
        const TTripInverterRows* drive = history.FindInverterRows(QStringLiteral("DRIVE"));
        QVERIFY(drive);
        QStringList codes;
        for (const RTripVisualIssues& trip : drive->Trips)
            codes << TTripHistory::CellText(trip, 1) + QLatin1Char('/') + QString::number(trip.Counter);
        QCOMPARE(codes, QStringList({"Over-voltage/3", "E05/3", "E05/1"}));
        QCOMPARE(qvtest::ReadBytes(HistoryPath()).count("\r\n"), 4);
    }

    // The two read steps on batches finished by the test.
    void readSteps() {
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        QSignalSpy show(&history, &TTripHistory::showRequested);

        QVERIFY(history.ReadNew(m_inv.get()));
        TParamCollection* counter = m_inv->FindReceptOfKind(erkTripCounter);
        QVERIFY(counter);
        QVERIFY(counter->TripByUser);
        QCOMPARE(counter->Count(), 2);

        // A counter that changed opens one slot read with the summary
        // parameters and every slot parameter.
        P("TRIP_counter")->SetPrimaryAS(2);
        P("TRIP_pointer")->SetPrimaryAS(1);
        history.NotifyCommReceptAccomplished(m_inv.get(), counter, true);
        QCOMPARE(show.count(), 1);
        QCOMPARE(history.StatusText(), QStringLiteral("Reading error(s)..."));
        TParamCollection* slotRead = m_inv->FindReceptOfKind(erkTripSlots);
        QVERIFY(slotRead);
        QCOMPARE(slotRead->TripCounter, 2);
        QCOMPARE(slotRead->TripPointer, 1);
        QCOMPARE(slotRead->TripPrevCounter, 0);
        QVERIFY(slotRead->TripByUser);
        QCOMPARE(slotRead->Params.at(2)->Desc().Ident, QStringLiteral("d016"));
        QCOMPARE(slotRead->Params.at(3)->Desc().Ident, QStringLiteral("d080"));
        QCOMPARE(slotRead->Params.at(4)->Desc().Ident, QStringLiteral("TRIP_cause1"));
        QCOMPARE(slotRead->Count(), 2 + 2 + 7 + 6);

        // While that slot read is queued, another change opens none.
        history.NotifyCommReceptAccomplished(m_inv.get(), counter, true);
        int slotReads = 0;
        for (const auto& r : m_inv->Recepts)
            slotReads += r->Kind == erkTripSlots;
        QCOMPARE(slotReads, 1);

        SetSlot1(5);
        P("TRIP_cause2")->SetPrimaryAS(7);
        history.NotifyCommReceptAccomplished(m_inv.get(), slotRead, true);
        QCOMPARE(history.StatusText(), QStringLiteral("Reading trip data finished successfully"));
        QCOMPARE(history.Rows().front().Trips.size(), size_t(2));
        QCOMPARE(history.Rows().front().Trips.front().ErrorCode, QStringLiteral("Over-voltage"));

        // Nothing new: "No new errors", and the drive is listed as in trip.
        TParamCollection again;
        again.Kind = erkTripCounter;
        again.TripByUser = true;
        history.NotifyCommReceptAccomplished(m_inv.get(), &again, true);
        QCOMPARE(history.StatusText(), QStringLiteral("No new errors"));
        QCOMPARE(history.InvertersInTrip(), QList<TInverter*>{m_inv.get()});
        QCOMPARE(show.count(), 1);

        // A failed read of the user's says so; one of its own clears it.
        history.NotifyCommReceptAccomplished(m_inv.get(), &again, false);
        QCOMPARE(history.StatusText(), QStringLiteral("Reading trip data failed"));
    }

    // The counter read from a drive behind the driver service: a read the
    // drive refuses with an exception reply fails, it does not find "nothing
    // new".
    void counterReadFromDrive_data() {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("status");
        QTest::newRow("answered, nothing new") << QByteArray() << QStringLiteral("No new errors");
        QTest::newRow("counter refused (02)")
            << QByteArray("error 03 00FF 02\n") << QStringLiteral("Reading trip data failed");
        QTest::newRow("counter refused (22)")
            << QByteArray("error 03 00FF 22\n") << QStringLiteral("Reading trip data failed");
        QTest::newRow("pointer refused")
            << QByteArray("error 03 010F 02\n") << QStringLiteral("Reading trip data failed");
    }
    void counterReadFromDrive() {
        QFETCH(QByteArray, refusal);
        QFETCH(QString, status);
        qvtest::TDriveRig rig;
        rig.WriteDefinition(QStringLiteral("mv52trip.idf"), UsbTripDefinition());
        rig.WriteDump(QStringLiteral("mv52trip.qvdump"),
                      "slave 1\nreg 00FF 0000\nreg 010F 0000\n" + refusal);
        QVERIFY(rig.StartServiceSim());
        rig.StartComm();
        rig.ConnectServiceSim();
        TInverter* inv = rig.AddInverter(QStringLiteral("Mv52"));
        QVERIFY(inv);
        QVERIFY(inv->Roles.TripCounter && inv->Roles.TripPointer);
        QTRY_VERIFY_WITH_TIMEOUT(rig.comm->Manager()->ServiceLink()->LinkState ==
                                     TDriverServiceLink::lsRegistered,
                                 10000);

        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        history.Follow(rig.context);
        QVERIFY(history.ReadNew(inv));
        QTRY_VERIFY_WITH_TIMEOUT(!inv->HasReceptOfKind(erkTripCounter), 15000);
        QCOMPARE(history.StatusText(), status);
        QVERIFY(!inv->HasReceptOfKind(erkTripSlots));
        QVERIFY(history.Rows().empty());
    }

    // The status reading 10 starts a counter read; a drive without a pointer
    // (outside class 31) cannot be read.
    void automaticStart() {
        TTripHistory history(m_owner.Context(), m_clock);
        P("INV_STATUS1")->SetPrimaryAS(3);
        history.CheckTripState(m_inv.get(), P("INV_STATUS1"));
        QVERIFY(!m_inv->HasReceptOfKind(erkTripCounter));
        P("INV_STATUS1")->SetPrimaryAS(10);
        history.CheckTripState(m_inv.get(), P("TRIP_counter"));
        QVERIFY(!m_inv->HasReceptOfKind(erkTripCounter));
        history.CheckTripState(m_inv.get(), P("INV_STATUS1"));
        TParamCollection* counter = m_inv->FindReceptOfKind(erkTripCounter);
        QVERIFY(counter);
        QVERIFY(!counter->TripByUser);

        m_inv->Roles.TripPointer = nullptr;
        QCOMPARE(history.StartTripRead(m_inv.get(), erkTripCounter), nullptr);
    }

    // The newest row of a drive still in trip blinks; one that left the trip
    // stops blinking and leaves the list.
    void blinking() {
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        SetSlot1(5);
        TParamCollection recept;
        recept.TripCounter = 1;
        history.EnterNewTrips(m_inv.get(), recept);
        TParamCollection counter;
        counter.Kind = erkTripCounter;
        P("TRIP_counter")->SetPrimaryAS(1);
        P("TRIP_pointer")->SetPrimaryAS(0);
        history.NotifyCommReceptAccomplished(m_inv.get(), &counter, true);
        m_inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        P("INV_STATUS1")->SetPrimaryAS(10);

        const bool phase = history.BlinkPhase();
        history.FollowTrips();
        history.BlinkTick();
        QVERIFY(history.Rows().front().Trips.front().Blink);
        QCOMPARE(history.BlinkPhase(), !phase);

        P("INV_STATUS1")->SetPrimaryAS(0);
        history.FollowTrips();
        QVERIFY(!history.Rows().front().Trips.front().Blink);
        QVERIFY(history.InvertersInTrip().isEmpty());
        m_inv->SetOnLineMode(eolmOffLine, eolmOffLine);
    }

    // Clear keeps a copy before it deletes; a copy that cannot be written
    // keeps the history and says why.
    void clear() {
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        SetSlot1(5);
        TParamCollection recept;
        recept.TripCounter = 1;
        history.EnterNewTrips(m_inv.get(), recept);
        const QByteArray before = qvtest::ReadBytes(HistoryPath());
        QVERIFY(!before.isEmpty());

        // The backup's name taken by a folder: nothing is deleted.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("TripHistory.txt.bkp")));
        history.Clear();
        QVERIFY(history.Rows().empty());
        QCOMPARE(qvtest::ReadBytes(HistoryPath()), before);
        QVERIFY(history.StatusText().contains(QStringLiteral("was kept")));
        QVERIFY(!m_log.isEmpty() && m_log.last().contains(QStringLiteral("TripHistory.txt.bkp")));

        QVERIFY(QDir(m_dir.filePath(QStringLiteral("TripHistory.txt.bkp"))).removeRecursively());
        history.Clear();
        QVERIFY(!QFile::exists(HistoryPath()));
        QCOMPARE(qvtest::ReadBytes(HistoryPath() + QStringLiteral(".bkp")), before);
    }

    // A history file that cannot be written is reported on the status line
    // and in the session log; the trip is entered all the same.
    void unwritableFile() {
        TTripHistory history(m_owner.Context(), m_clock);
        const QString path = m_dir.filePath(QStringLiteral("missing/TripHistory.txt"));
        history.SetFilePath(path);
        SetSlot1(5);
        TParamCollection recept;
        recept.TripCounter = 1;
        history.EnterNewTrips(m_inv.get(), recept);
        QCOMPARE(history.Rows().front().Trips.size(), size_t(1));
        QVERIFY(!m_status.isEmpty());
        QVERIFY(m_status.last().startsWith(QStringLiteral("Writing to file ") + QDir::toNativeSeparators(path) +
                                           QStringLiteral(" failed")));
        QVERIFY(!m_log.isEmpty() && m_log.last() == m_status.last());
    }

    // A full disk: the line is in the file whole or not at all, the status
    // line and the window say the disk is full instead of the read's
    // success, and once there is room again the next line starts on a line
    // of its own.
    void fullDisk_data() {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room") << qint64(0);
        QTest::newRow("room for part of the line") << qint64(17);
    }
    void fullDisk() {
        QFETCH(qint64, room);
        const QByteArray before = "7;0;;2026-03-01T00:00:00+01:00;1h;2h;1.0Hz;1.0A;1V;1;0;Over-voltage;;Stop;\r\n";
        qvtest::WriteFile(m_dir, QStringLiteral("TripHistory.txt"), before);
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        history.SetWriteCall(FullDiskWrite);
        g_room = room;

        QVERIFY(history.ReadNew(m_inv.get()));
        TParamCollection* counter = m_inv->FindReceptOfKind(erkTripCounter);
        QVERIFY(counter);
        P("TRIP_counter")->SetPrimaryAS(3);
        P("TRIP_pointer")->SetPrimaryAS(1);
        SetSlot1(5);
        P("TRIP_cause2")->SetPrimaryAS(7);
        history.NotifyCommReceptAccomplished(m_inv.get(), counter, true);
        TParamCollection* slotRead = m_inv->FindReceptOfKind(erkTripSlots);
        QVERIFY(slotRead);
        history.NotifyCommReceptAccomplished(m_inv.get(), slotRead, true);

        QCOMPARE(qvtest::ReadBytes(HistoryPath()), before);
        const QString full = QStringLiteral("The disk is full: %1 could not be written (%2)")
                                 .arg(QDir::toNativeSeparators(HistoryPath()),
                                      QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(m_status, QStringList{full});
        QCOMPARE(history.StatusText(), full);
        // The trips were read: the window shows them.
        QCOMPARE(history.Rows().front().Trips.size(), size_t(3));

        g_room = 1 << 20;
        TParamCollection next;
        next.TripCounter = 4;
        next.TripPrevCounter = 3;
        next.TripPointer = 0;
        QVERIFY(history.EnterNewTrips(m_inv.get(), next));
        const QByteArray after = qvtest::ReadBytes(HistoryPath());
        QVERIFY(after.startsWith(before));
        QCOMPARE(after.count("\r\n"), 2);
        QVERIFY(after.mid(before.size()).startsWith("5;0;Drive;"));
    }

    // Two drives trip into one history file: each line names its drive in
    // the third field; a line written before the name was filled keeps its
    // place, and every line has the same fourteen fields.
    void linesNameTheirDrive() {
        const QByteArray older = "7;0;;2026-03-01T00:00:00+01:00;1h;2h;1.0Hz;1.0A;300V;1;0;E07;Hot;Stopped;\r\n";
        qvtest::WriteFile(m_dir, QStringLiteral("TripHistory.txt"), older);
        std::unique_ptr<TInverter> pump = Load(QStringLiteral("KT52"), QStringLiteral("Pump 2"));
        QVERIFY(pump);
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        SetSlot1(5);
        pump->Params.FindByIdentifier(QStringLiteral("TRIP_cause1"))->SetPrimaryAS(7);
        TParamCollection recept;
        recept.TripCounter = 1;
        QVERIFY(history.EnterNewTrips(m_inv.get(), recept));
        QVERIFY(history.EnterNewTrips(pump.get(), recept));
        const QList<QByteArray> lines = qvtest::ReadBytes(HistoryPath()).split('\n');
        QCOMPARE(lines.size(), 4); // three lines and the empty rest
        QCOMPARE(lines[0] + '\n', older);
        const QByteArray names[] = {"", "Drive", "Pump 2"};
        const QByteArray causes[] = {"7", "5", "7"};
        for (int i = 0; i < 3; ++i) {
            const QList<QByteArray> fields = lines[i].split(';');
            QCOMPARE(fields.size(), 15); // each field ends with ";", then CR
            QCOMPARE(fields[0], causes[i]);
            QCOMPARE(fields[2], names[i]);
        }
        // The tree still shows the name on the inverter rows only.
        QCOMPARE(TTripHistory::CellText(history.Rows().front().Trips.front(), 0), QString());
    }

    // A last line left without its line end (torn by a crash) is ended
    // before the next line is appended, never glued to it.
    void tornLastLine() {
        const QByteArray torn = "5;0;;2026-03-01T00:00:00+01:00;1h;2h;1.0";
        qvtest::WriteFile(m_dir, QStringLiteral("TripHistory.txt"), torn);
        TTripHistory history(m_owner.Context(), m_clock);
        history.SetFilePath(HistoryPath());
        SetSlot1(5);
        TParamCollection recept;
        recept.TripCounter = 1;
        QVERIFY(history.EnterNewTrips(m_inv.get(), recept));
        const QByteArray after = qvtest::ReadBytes(HistoryPath());
        QCOMPARE(after.left(torn.size() + 2), torn + "\r\n");
        QCOMPARE(after.mid(torn.size() + 2),
                 TTripHistory::FileLine(history.Rows().front().Trips.front()).toUtf8());
        QVERIFY(m_status.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_TripHistory)
#include "tst_TripHistory.moc"
