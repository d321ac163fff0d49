// The parameter monitor without a window: rows and the per-class default
// layouts that follow them, rows locked while logging, sampling paced by the
// clock and paused until shown, the CSV log and its failure, samples taken
// only for rows, and an inverter's end removing its rows.

#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "operation/DrawHistory.h"
#include "operation/MonitorLog.h"
#include "operation/ParamMonitor.h"
#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "views/VisualGroup.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The member order matters: the context is built on the services, and the monitor gets pointers to
// the layouts and the clock, so it is declared after them and destroyed before them.
struct TMonitorFixture {
    TMainServices services;
    TInverterContext context{services};
    QTemporaryDir dir;
    std::unique_ptr<TInverter> inv;
    TTestClock clock{1000};
    QStringList layouts;
    std::unique_ptr<TParamMonitor> monitor;

    TMonitorFixture() {
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona KT52.idf"),
                                                    qvtest::OperationDefinitionLines());
        inv = std::make_unique<TInverter>(QStringLiteral("Inv"), false, nullptr, context);
        // QVERIFY would merely leave the constructor, and the test would go on with an inverter
        // that has no definition, so a failure ends the program here.
        if (!inv->LoadIdf(idf))
            qFatal("definition not loaded");
        monitor = std::make_unique<TParamMonitor>(services, nullptr, &layouts, &clock);
        // The inverter was made before the monitor, so the monitor is told about it by hand.
        monitor->InverterAdded(inv.get());
    }
    ~TMonitorFixture() { monitor.reset(); }
    TInvParam* P(const QString& ident) const { return inv->FindParam(ident); }
    QList<TInvParam*> Params(const QStringList& idents) const {
        QList<TInvParam*> params;
        for (const QString& ident : idents)
            params << P(ident);
        return params;
    }
    // Layouts are indexed by inverter class. value() returns an empty string when the list is too
    // short, so a missing layout reads like an empty one. It needs a living inverter.
    QString Layout() const { return layouts.value(int(inv->InvClass())); }
    // The rows queued for reading in the inverter's sampling batch.
    int Queued() const {
        // Without a sampling batch the pointer is null and the count stays 0. Otherwise a row adds
        // 1 when its parameter is in the batch.
        const TParamCollection* batch = inv->FindReceptOfKind(erkMonitorSample);
        int n = 0;
        for (TInvParam* p : monitor->RowParams())
            n += batch && batch->IndexOf(p) >= 0;
        return n;
    }
    // Skipping empty parts drops the blank line ahead of a header, so the size is headers plus
    // samples: one header and two samples give 3. A file that cannot be opened gives an empty
    // list.
    QStringList LogLines(const QString& name) const {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

} // namespace

class tst_ParamMonitor : public QObject {
    Q_OBJECT
private slots:
    // The log's texts can depend on the locale, so the default is fixed and not taken from the
    // machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void rowsRebuildLayouts_data();
    void rowsRebuildLayouts();
    void ratePositions_data();
    void ratePositions();
    void samplingAndLogFollowTheClock();
    void rowsLockedWhileLogging();
    void unwritableLog();
    void samplesOnlyForRows();
    void inverterEndRemovesRows();
};

void tst_ParamMonitor::rowsRebuildLayouts_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QString>("layout");
    // The layout is the identifiers in row order, not sorted, with a semicolon after each one, the
    // last included.
    QTest::newRow("rows in order") << QStringList{"A062", "A061", "P001"} << QStringList{}
                                   << QStringLiteral("A062;A061;P001;");
    // An empty choice still succeeds and still rebuilds the layouts, so the stale X001 entry goes,
    // but RowsChanged is not sent.
    QTest::newRow("chooser cancelled") << QStringList{} << QStringList{} << QString();
    QTest::newRow("deleted row leaves") << QStringList{"A061", "A062"} << QStringList{"A061"}
                                        << QStringLiteral("A062;");
    QTest::newRow("all deleted") << QStringList{"A061"} << QStringList{"A061"} << QString();
}

void tst_ParamMonitor::rowsRebuildLayouts() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, deleted);
    QFETCH(QString, layout);
    TMonitorFixture f;
    // A stale layout of another class is replaced by the rows' layouts.
    f.layouts = QStringList{QStringLiteral("X001;")};
    QSignalSpy rowsChanged(f.monitor.get(), &TParamMonitor::RowsChanged);
    QVERIFY(f.monitor->AddRows(f.Params(added)));
    QCOMPARE(f.monitor->RowParams(), f.Params(added));
    QCOMPARE(rowsChanged.isEmpty(), added.isEmpty());
    if (!deleted.isEmpty()) {
        // Deletion works on the grid's selection, so the parameters are first turned into grid
        // entries and selected.
        for (TInvParam* p : f.Params(deleted))
            f.monitor->Grid()->SelectEntry(f.monitor->Grid()->FindEntry(p));
        QVERIFY(f.monitor->DeleteSelectedRows());
    }
    QCOMPARE(f.layouts.size(), MonitorLayoutClasses);
    QCOMPARE(f.Layout(), layout);
    // The rows all belong to one inverter, so the layouts of the other classes must end up empty,
    // the stale one among them.
    for (int c = 0; c < MonitorLayoutClasses; ++c)
        if (c != int(f.inv->InvClass()))
            QVERIFY(f.layouts[c].isEmpty());
}

void tst_ParamMonitor::ratePositions_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("periodMs");
    // Positions outside 0 to 5 are held at the nearest end: -1 gives the 50 ms of position 0, and
    // 9 gives the 600000 ms, or ten minutes, of position 5.
    QTest::newRow("below") << -1 << 50;
    QTest::newRow("0") << 0 << 50;
    QTest::newRow("1") << 1 << 250;
    QTest::newRow("3") << 3 << 10000;
    QTest::newRow("5") << 5 << 600000;
    QTest::newRow("above") << 9 << 600000;
}

void tst_ParamMonitor::ratePositions() {
    QFETCH(int, position);
    QFETCH(int, periodMs);
    TMainServices services;
    // The rate needs neither rows nor an inverter, so the monitor is made without a layout list.
    TParamMonitor monitor(services, nullptr, nullptr);
    QCOMPARE(monitor.DrawHistory()->RedrawPeriod(), 50); // position 0 from the start
    monitor.SetRatePosition(position);
    QCOMPARE(monitor.DrawHistory()->RedrawPeriod(), periodMs);
}

void tst_ParamMonitor::samplingAndLogFollowTheClock() {
    TMonitorFixture f;
    f.monitor->AddRows(f.Params({"A061", "A062"}));
    const QString name = f.dir.filePath(QStringLiteral("monitor.csv"));
    // The name is set before the log is turned on, because activation without a file name fails.
    f.monitor->SetLogFileName(name);
    QVERIFY(f.monitor->SetLogActive(true));
    QCOMPARE(f.LogLines(name).size(), 1); // the header after an empty line

    // Paused until shown: neither reads nor log lines.
    QVERIFY(f.monitor->SamplingPaused());
    QVERIFY(f.monitor->DrawHistory()->Paused());
    f.monitor->SampleAndLog();
    QCOMPARE(f.Queued(), 0);
    QCOMPARE(f.LogLines(name).size(), 1);

    f.monitor->Show();
    QVERIFY(!f.monitor->SamplingPaused());
    QVERIFY(!f.monitor->DrawHistory()->Paused());
    f.monitor->SampleAndLog();
    QCOMPARE(f.Queued(), 2);
    // The first sampling after Show is not held back, though the clock still stands where it was
    // at activation: the header and one line make 2.
    QCOMPARE(f.LogLines(name).size(), 2);
    // Redraws less than 50 ms apart give one sampling.
    f.clock.Advance(49);
    f.monitor->SampleAndLog();
    QCOMPARE(f.LogLines(name).size(), 2);
    // 49 + 1 ms reaches the period exactly, and that is enough for the next sampling.
    f.clock.Advance(1);
    f.monitor->SampleAndLog();
    QCOMPARE(f.LogLines(name).size(), 3);
    // Field 2, counted from 0, is the time since activation. The clock stood still until the two
    // advances, so it reads 50.
    QCOMPARE(f.LogLines(name).last().section(u';', 2, 2), QStringLiteral("50"));

    // Hidden: drawing goes on, sampling stops.
    f.monitor->Hide();
    // 100 ms is well past the 50 ms period, so the missing line is due to the hidden window and
    // not to the pacing.
    f.clock.Advance(100);
    f.monitor->SampleAndLog();
    QCOMPARE(f.LogLines(name).size(), 3);
    QVERIFY(!f.monitor->DrawHistory()->Paused());

    // Closed: the thread pauses and the log goes off.
    f.monitor->Show();
    // The spy starts after the log was turned on, so the one signal it counts comes from Close.
    QSignalSpy logActive(f.monitor.get(), &TParamMonitor::LogActiveChanged);
    f.monitor->Close();
    QVERIFY(f.monitor->DrawHistory()->Paused());
    QVERIFY(!f.monitor->LogActive());
    QCOMPARE(logActive.size(), 1);
    QCOMPARE(logActive[0][0].toBool(), false);

    // Activating again appends an empty line and a new header.
    f.monitor->Show();
    QVERIFY(f.monitor->SetLogActive(true));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList all = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // The parts are: empty, header, two samples, empty, header, empty. The last one stands after
    // the final line break, which makes three.
    QCOMPARE(all.count(QString()), 3); // two empty lines and the end of the last line
    // The header is the last line, so neither Show nor the activation takes a sample by itself.
    QCOMPARE(f.LogLines(name).last(), TMonitorLog::HeaderLine(f.monitor->RowParams()));
}

void tst_ParamMonitor::rowsLockedWhileLogging() {
    TMonitorFixture f;
    f.monitor->AddRows(f.Params({"A061"}));
    f.monitor->SetLogFileName(f.dir.filePath(QStringLiteral("monitor.csv")));
    QVERIFY(f.monitor->SetLogActive(true));
    QVERIFY(!f.monitor->RowsEditable());
    QVERIFY(!f.monitor->AddRows(f.Params({"A062"})));
    // Selecting is still possible while logging. The refused deletion leaves the selection in
    // place, so the later deletion works without selecting again.
    f.monitor->Grid()->SelectAll();
    QVERIFY(!f.monitor->DeleteSelectedRows());
    QCOMPARE(f.monitor->RowParams(), f.Params({"A061"}));
    // SetLogActive returns whether the log is on afterwards, not whether the call succeeded, so
    // turning it off gives false.
    QVERIFY(!f.monitor->SetLogActive(false));
    QVERIFY(f.monitor->DeleteSelectedRows());
    QVERIFY(f.monitor->RowParams().isEmpty());
}

void tst_ParamMonitor::unwritableLog() {
    TMonitorFixture f;
    qvtest::TScriptedPrompt prompt(f.services);
    QStringList boxes;
    // Answers the message boxes with OK and keeps their texts, so that both their number and their
    // wording can be checked.
    prompt.Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked& q) {
        boxes << q.Text;
        return IDOK;
    });
    f.monitor->AddRows(f.Params({"A061"}));
    // Without a file name the log stays off, silently.
    QVERIFY(!f.monitor->SetLogActive(true));
    QVERIFY(boxes.isEmpty());

    const QString name = f.dir.filePath(QStringLiteral("no/such/folder/log.csv"));
    f.monitor->SetLogFileName(name);
    QSignalSpy logActive(f.monitor.get(), &TParamMonitor::LogActiveChanged);
    QVERIFY(!f.monitor->SetLogActive(true));
    QVERIFY(!f.monitor->LogActive());
    // The failed attempt signals twice and ends with false, so a listener that follows the signal
    // finishes in the off state.
    QCOMPARE(logActive.size(), 2);
    QCOMPARE(logActive.last()[0].toBool(), false);
    QCOMPARE(boxes, QStringList{GetMLText(MLFileWriteFail).replace(QStringLiteral("%s"), name)});
    QVERIFY(f.monitor->RowsEditable());

    // A file that goes away while logging turns the log off at the next line.
    const QString gone = f.dir.filePath(QStringLiteral("gone/log.csv"));
    // Just the folder is made; the log has to create the file itself when it is activated.
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("gone")));
    f.monitor->SetLogFileName(gone);
    QVERIFY(f.monitor->SetLogActive(true));
    // The folder goes along with the file, so appending cannot simply create the file anew.
    QVERIFY(QDir(f.dir.filePath(QStringLiteral("gone"))).removeRecursively());
    // A monitor that is not shown does not sample, so without this no line would be tried and the
    // failure would not be noticed.
    f.monitor->Show();
    f.monitor->SampleAndLog();
    QVERIFY(!f.monitor->LogActive());
    // One box is from the bad folder and one from the lost file; the attempt without a file name
    // added none.
    QCOMPARE(boxes.size(), 2);
}

void tst_ParamMonitor::samplesOnlyForRows() {
    TMonitorFixture f;
    for (TInvParam* p : f.Params({"A061", "A062"}))
        p->Clock = &f.clock;
    f.monitor->AddRows(f.Params({"A061"}));
    TInverterNotifier* notifier = f.inv->Notifier();
    QVERIFY(notifier);
    // Sent by hand in place of a real read. No event loop runs before the counts are checked, so
    // the test relies on the monitor handling the signal directly.
    emit notifier->ValueRead(f.P("A061"), true);
    emit notifier->ValueRead(f.P("A062"), true);
    // Taken after the signals, so that a handler they run can take the same lock. The locker is
    // declared after the fixture and so lets go before the monitor is destroyed.
    QMutexLocker samples(&f.monitor->Locks().Sample);
    QCOMPARE(f.P("A061")->SampleBuffers(0).Count, 1);
    QCOMPARE(f.P("A062")->SampleBuffers(0).Count, 0);
}

void tst_ParamMonitor::inverterEndRemovesRows() {
    TMonitorFixture f;
    f.monitor->AddRows(f.Params({"A061", "A062"}));
    // Two rows of the same inverter count as one resource, which has to go with the inverter.
    QCOMPARE(f.monitor->DrawHistory()->ResourceCount(), 1);
    // Read beforehand, because Layout() uses the inverter and cannot be called once it is gone.
    const int c = int(f.inv->InvClass());
    QSignalSpy rowsChanged(f.monitor.get(), &TParamMonitor::RowsChanged);
    // The reverse of the fixture's usual order: the inverter ends while the monitor lives, so the
    // monitor has to drop its rows or be left with pointers to destroyed parameters.
    f.inv.reset();
    QVERIFY(f.monitor->RowParams().isEmpty());
    QVERIFY(!rowsChanged.isEmpty());
    QCOMPARE(f.monitor->DrawHistory()->ResourceCount(), 0);
    // The layouts keep what they had: only a user's change rebuilds them.
    QCOMPARE(f.layouts.value(c), QStringLiteral("A061;A062;"));
}

QTEST_MAIN(tst_ParamMonitor)
#include "tst_ParamMonitor.moc"
