// The trip history window against the demo's serial drive on a pty
// (qv-drivesim with its trip memory): the drive trips and the window shows
// the new trip on top while the history file gains one line; "Read from
// inverter" without new trips says "No new errors" and the newest row of the
// drive still in trip blinks. Also the window's parts: captions, names,
// the hidden Print button, Clear and Save.

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "operation/TripHistory.h"
#include "operation/ui/frmTripHistory.h"

#include "support/DriveRig.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestOperationOwner.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QString DemoFolder = QStringLiteral(QV_SOURCE_DATA_DIR "/demo/");

int LineCount(const QString& path) { return int(qvtest::ReadBytes(path).count("\r\n")); }

// The demo's serial drive on a pty, one inverter of the demo definition bound
// to it, the on-line state and procedure managers ticked as the main window
// does, the history and its window.
struct TTripScene : qvtest::TDriveRig {
    // The open project and its one inverter, selected.
    qvtest::TTestOperationOwner owner{rigServices};
    std::unique_ptr<TInverter> inv;
    std::unique_ptr<TStatesMngr> states;
    std::unique_ptr<TSMngr> procedures;
    QTimer fastTimer;
    QTimer housekeeping;
    QStringList boxes;
    qvtest::TScriptedPrompt prompt{rigServices};
    std::unique_ptr<TTripHistory> history;
    std::unique_ptr<TfrmTripHistory> window;
    QProcess* tool = nullptr;

    bool Start(int comNumber) {
        dump = DemoFolder + QStringLiteral("DemoKT52.txt");
        tool = StartDrive(comNumber);
        if (!tool) {
            qWarning("the drive tool did not start: %s %s", qPrintable(dump),
                     drives.back()->readAllStandardError().constData());
            return false;
        }
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return IDOK;
        });
        prompt.Always(qvtest::EAsk::ConfirmRead, [](const qvtest::TAsked&) { return IDOK; });
        inverterList = [this] { return inv ? QList<TInverter*>{inv.get()} : QList<TInverter*>{}; };
        StartComm();
        owner.projectOpen = true;
        context.SetOperation(&owner.Context());
        states = std::make_unique<TStatesMngr>(owner.Context());
        owner.Context().SetStates(states.get());
        procedures = std::make_unique<TSMngr>(owner.Context());
        owner.Context().SetProcedures(procedures.get());
        context.procedures = true;

        history = std::make_unique<TTripHistory>(owner.Context());
        history->SetFilePath(dir.filePath(QStringLiteral("TripHistory.txt")));
        history->Follow(context);
        window = std::make_unique<TfrmTripHistory>(*history);
        QObject::connect(history.get(), &TTripHistory::showRequested, window.get(),
                         [this] { window->ShowWindow(); }, Qt::QueuedConnection);

        inv = std::make_unique<TInverter>(QStringLiteral("Conveyor"), false, nullptr, context);
        owner.inverters = {inv.get()};
        owner.active = inv.get();
        if (!inv->LoadIdf(QStringLiteral(QV_SOURCE_DATA_DIR "/Veltrona KT52_Demo.idf"))) {
            qWarning("the demo definition did not load");
            return false;
        }
        inv->Roles.Label->SetPrimaryAS(3);
        if (!BindToPort(*inv, comNumber)) {
            qWarning("the inverter has no driver");
            return false;
        }

        fastTimer.setInterval(30);
        QObject::connect(&fastTimer, &QTimer::timeout, [this] {
            if (TStatesMngr* manager = owner.Context().States())
                manager->Tick();
        });
        housekeeping.setInterval(300);
        QObject::connect(&housekeeping, &QTimer::timeout, [this] {
            rigServices.CountDownDeferredCalls(300);
            if (TInvControlBar* bar = owner.Context().ControlBar(inv.get()))
                bar->Tick(300);
            if (TSMngr* manager = owner.Context().Procedures())
                manager->CheckTimeouts();
            history->FollowTrips();
        });
        fastTimer.start();
        housekeeping.start();
        return true;
    }

    ~TTripScene() {
        fastTimer.stop();
        housekeeping.stop();
        window.reset();
        history.reset();
        owner.Context().SetStates(nullptr);
        owner.Context().SetProcedures(nullptr);
        owner.inverters.clear();
        owner.active = nullptr;
        inv.reset();
        states.reset();
        procedures.reset();
        StopComm();
    }

    bool Idle() const {
        return inv->Recepts.empty() && inv->ReqOnLineMode() == inv->OnLineModeValue();
    }
    bool GoOnLine() {
        QObject user;
        owner.Context().ControlBar(inv.get())->btSimpleOnLineClick(&user);
        return QTest::qWaitFor([this] { return inv->OnLineModeValue() == eolmOnLine && Idle(); }, 30000);
    }
    // Presses "Read from inverter" (enabled as the main window's action
    // table enables it for an on-line inverter) and waits for the status.
    bool Read(const QString& status) {
        window->ReadAction()->setEnabled(true);
        window->StatusLabel()->clear();
        QTest::mouseClick(window->Button("btReadNew"), Qt::LeftButton);
        return QTest::qWaitFor([&] { return window->StatusLabel()->text() == status; }, 30000);
    }
    QString TopTrip(int column) const {
        QTreeWidgetItem* top = window->Tree()->topLevelItem(0);
        return top && top->childCount() > 0 ? top->child(0)->text(column) : QStringLiteral("<none>");
    }
};

} // namespace

class tst_frmTripHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // What the window is made of: the captions of the nine columns, the
    // controls' names, Print hidden, the blink timer.
    void parts() {
        qvtest::TOwnOperationContext operation;
        TTripHistory history(operation);
        TfrmTripHistory window(history);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Error History"));
        QTreeWidget* tree = window.Tree();
        QCOMPARE(tree->objectName(), QStringLiteral("StringTree"));
        QStringList captions;
        for (int c = 0; c < tree->columnCount(); ++c)
            captions << tree->headerItem()->text(c);
        QCOMPARE(captions, QStringList({"Inverter", "Error code", "Description", "Condition",
                                        "Output frequency", "Current", "DC voltage", "Run Time",
                                        "Power ON Time"}));
        for (const char* name : {"btReadNew", "btTripStopReset", "btClear", "btSaveAs", "btClose"})
            QVERIFY2(window.Button(name) && window.Button(name)->isVisible(), name);
        QVERIFY(window.Button("btPrintTrips") && !window.Button("btPrintTrips")->isVisible());
        QVERIFY(!window.Button("btReadNew")->isEnabled());
        QVERIFY(!window.Button("btTripStopReset")->isEnabled());
        QCOMPARE(window.BlinkTimer()->objectName(), QStringLiteral("tmBlinkTimer"));
        QCOMPARE(window.BlinkTimer()->interval(), 500);
        // The main window's action table enables Read.
        window.ReadAction()->setEnabled(true);
        QVERIFY(window.Button("btReadNew")->isEnabled());
    }

    // The drive trips: the new trip on top with its code and description,
    // one more line in the history file. Read twice without new trips: "No
    // new errors", and the newest row blinks while the drive stays in trip.
    // Stop/Reset resets the trip and the blinking ends.
    void driveTrips() {
        TTripScene scene;
        QVERIFY(scene.Start(21));
        QVERIFY(scene.GoOnLine());
        const QString file = scene.history->FilePath();

        // The trip the drive had before: one line.
        QVERIFY(scene.Read(QStringLiteral("Reading trip data finished successfully")));
        QCOMPARE(scene.TopTrip(1), QStringLiteral("E05"));
        QCOMPARE(scene.TopTrip(2), QStringLiteral("Overload"));
        QCOMPARE(LineCount(file), 1);
        scene.window->hide();

        // The drive trips; the status poll sees it and the history reads it.
        scene.tool->write("trip\n");
        QTRY_COMPARE_WITH_TIMEOUT(scene.TopTrip(1), QStringLiteral("E07"), 30000);
        QCOMPARE(scene.TopTrip(2), QStringLiteral("Over-voltage"));
        QCOMPARE(scene.TopTrip(3), QStringLiteral("Decelerating"));
        QCOMPARE(scene.window->Tree()->topLevelItem(0)->childCount(), 2);
        QCOMPARE(scene.window->Tree()->topLevelItem(0)->child(1)->text(1), QStringLiteral("E05"));
        QCOMPARE(LineCount(file), 2);
        QTRY_VERIFY(scene.window->isVisible());
        QVERIFY(scene.window->Tree()->topLevelItem(0)->text(0).startsWith(QStringLiteral("Conveyor  (")));

        QVERIFY(scene.Read(QStringLiteral("No new errors")));
        QVERIFY(scene.Read(QStringLiteral("No new errors")));
        QCOMPARE(LineCount(file), 2);
        QTreeWidgetItem* newest = scene.window->Tree()->topLevelItem(0)->child(0);
        QTRY_COMPARE_WITH_TIMEOUT(newest->data(1, TfrmTripHistory::ImageRole).toInt(),
                                  TfrmTripHistory::BlinkImage, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(newest->data(1, TfrmTripHistory::ImageRole).toInt(),
                                  TfrmTripHistory::TripImage, 10000);
        QCOMPARE(scene.window->Tree()->topLevelItem(0)->child(1)->data(1, TfrmTripHistory::ImageRole).toInt(),
                 TfrmTripHistory::TripImage);

        // Stop/Reset through the control bar: the drive leaves the trip.
        QTRY_VERIFY_WITH_TIMEOUT(scene.window->Button("btTripStopReset")->isEnabled(), 30000);
        QTest::mouseClick(scene.window->Button("btTripStopReset"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(scene.history->InvertersInTrip().isEmpty(), 30000);
        QTRY_COMPARE(newest->data(1, TfrmTripHistory::ImageRole).toInt(), TfrmTripHistory::TripImage);
    }
};

QTEST_MAIN(tst_frmTripHistory)
#include "tst_frmTripHistory.moc"
