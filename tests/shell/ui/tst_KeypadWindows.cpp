// The "Classic Operator Panel" as the program opens it from its Operate
// menu, against the pty drive's LED panel: the window says which inverter
// it works, its Run key starts the drive (the drive's RUN lamp lights in
// the window), closing it gives the inverter's slot up so the window gets
// no more turns, and a panel that stops answering takes the drive off-line at the
// fourth unanswered read although the drive's own polling is answered.
// Closing the window in the middle of a panel read leaves the drive
// on-line, and a drive taken off-line by its failure is read no more until
// it is on-line again.

#include "support/DriveRig.h"
#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "comm/InvCommDriver.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "common/ui/QvLed.h"
#include "operation/ui/frmKT63Operator.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/CompareColumns.h"
#include "project/ui/frmCompareColumns.h"
#include "shell/QvSession.h"
#include "shell/ui/KeypadWindows.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int ComNumber = 23;

// The operation tests' drive as a KT85D (an LED-panel model, drive type 34,
// words most significant byte first), without the lines the loader reports.
QStringList Definition() {
    QStringList lines = qvtest::OperationDefinitionLines(QStringLiteral("KT85D"));
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    return lines;
}
QByteArray Dump() { return qvtest::OperationDumpBytes() + "Adr: $200\r\n00220003\r\n"; }

// The main window with a project of one line and the panel drive's
// inverter in it; the drive tool's panel lines and the developer trace's
// lines of the tool windows' time-outs recorded.
struct TKeypadScene : qvtest::TDriveRig, qvtest::TMainScene {
    QTemporaryDir idfDir;
    QString definition;
    TInverter* inv = nullptr;
    QString toolLog;
    QStringList reactions;
    QObject recorder; // records the reactions while the scene lives

    bool Start(const QStringList& toolArgs) {
        WriteDump(QStringLiteral("drive.txt"), Dump());
        if (!StartDrive(ComNumber, toolArgs))
            return false;
        definition = qvtest::WriteStampedIdf(idfDir, QStringLiteral("panel.idf"), Definition());
        Form().resize(1300, 700);
        if (!Show())
            return false;
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        // The communication error's dialog, recorded.
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return 0;
        });
        form->DialogRunner() = [this](QDialog* dialog) {
            if (!qobject_cast<TfrmSelectInverter*>(dialog))
                return dialog->exec();
            form->Session().Projects().AddInverterFromIdf(definition);
            return int(QDialog::Accepted);
        };
        NewProjectWithLine();
        form->UpdateMainActions();
        form->MainAction(QStringLiteral("acAddInverter"))->trigger();
        const QList<TInverter*> all = form->Session().Inverters()->UserInverters();
        if (all.isEmpty())
            return false;
        inv = all.last();
        inv->Roles.Label->SetPrimaryAS(qvtest::DriveLabelValue);
        if (!BindToPort(*inv, ComNumber))
            return false;
        // The developer trace says how each time-out of a tool window's
        // request was taken.
        services.DeveloperMode = true;
        QObject::connect(&services, &TMainServices::traceLine, &recorder, [this](const QString& line) {
            if (line.contains(QLatin1String("AltCommMangr")))
                reactions << line.mid(line.indexOf(QLatin1String("AltCommMangr")));
        });
        return true;
    }
    ~TKeypadScene() override {
        form.reset();
    }
    // Opens the window from the Operate menu, as the user does.
    TfrmKT63Operator* Open() {
        form->UpdateMainActions();
        QAction* action = form->MainAction(QStringLiteral("mnuClassicKplPanel"));
        if (!action || !action->isEnabled())
            return nullptr;
        action->trigger();
        TKeypadWindows* windows = TKeypadWindows::Of(*form);
        return windows && windows->Keypad()->isVisible() ? windows->Keypad() : nullptr;
    }
    // The number of LED-panel reads the drive saw so far (answered or not).
    qsizetype PanelReads() {
        const QStringList lines = PanelLog();
        return std::count_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("led read"));
        });
    }
    // The drive tool's LED-panel lines: "led key RUN", "led read", ...
    QStringList PanelLog() {
        toolLog += QString::fromUtf8(drives.front()->readAllStandardError());
        QStringList lines;
        for (const QString& line : toolLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("panel: led")))
                lines << line.mid(7);
        return lines;
    }
};

bool Lit(const TfrmKT63Operator& window, const char* lamp) {
    const auto* led = window.findChild<TQvLed*>(QLatin1String(lamp));
    return led && led->ONOFF();
}

} // namespace

class tst_KeypadWindows : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    // The actions are there from the start, the windows are not: each is
    // made when first asked for (once), in either order, and the keypad's
    // test hears the compare's count of differences either way.
    void windowsMadeAtFirstUse_data() {
        QTest::addColumn<bool>("compareFirst");
        QTest::newRow("keypad first") << false;
        QTest::newRow("compare first") << true;
    }
    void windowsMadeAtFirstUse() {
        QFETCH(bool, compareFirst);
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        TKeypadWindows* windows = TKeypadWindows::Of(*s.form);
        QVERIFY(windows);
        QVERIFY(s.Action("mnuClassicKplPanel") && s.Action("acCompareWithInverter"));
        QVERIFY(s.form->findChildren<TfrmKT63Operator*>().isEmpty());
        QVERIFY(s.form->findChildren<TfrmCompareColumns*>().isEmpty());

        TfrmCompareColumns* compare = compareFirst ? windows->Compare() : nullptr;
        TfrmKT63Operator* keypad = windows->Keypad();
        if (!compare)
            compare = windows->Compare();
        QCOMPARE(windows->Keypad(), keypad);
        QCOMPARE(windows->Compare(), compare);
        QCOMPARE(s.form->findChildren<TfrmKT63Operator*>().size(), 1);
        QCOMPARE(s.form->findChildren<TfrmCompareColumns*>().size(), 1);

        keypad->show();
        QSignalSpy log(&keypad->Operator(), &TKT63Operator::LogAdded);
        emit compare->Compare().CompareResult(0);
        QCOMPARE(log.count(), 1);
        QVERIFY2(log.at(0).at(0).toString().contains(QLatin1String("no difference found")),
                 qPrintable(log.at(0).at(0).toString()));
        keypad->close();
    }

    // Opened for the active inverter: the header names it, the display is
    // read; Run and Stop reach the drive, whose RUN lamp follows; closing
    // gives the slot up and the panel is read no more.
    void runStopAndClose() {
        TKeypadScene s;
        QVERIFY(s.Start({QStringLiteral("--panel")}));
        TfrmKT63Operator* window = s.Open();
        QVERIFY(window);
        QVERIFY(s.inv->AltClients().FindAltCommData(eacOperatorPanel));
        QLabel* label = window->findChild<QLabel*>(QStringLiteral("lbBoundInv"));
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QVERIFY2(label->text().startsWith(QLatin1Char('[')) && label->text().endsWith(s.inv->Name() + QLatin1Char(']')),
                 qPrintable(label->text()));
        QTRY_VERIFY_WITH_TIMEOUT(s.PanelLog().contains(QStringLiteral("led read")), 20000);

        window->findChild<QPushButton*>(QStringLiteral("btRun"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(Lit(*window, "ledRun"), 20000);
        QVERIFY(s.PanelLog().contains(QStringLiteral("led key RUN")));
        window->findChild<QPushButton*>(QStringLiteral("btStop"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Lit(*window, "ledRun"), 20000);
        QVERIFY(s.PanelLog().contains(QStringLiteral("led stopped")));

        window->close();
        QVERIFY(!s.inv->AltClients().FindAltCommData(eacOperatorPanel));
        // From then on the window gets no turn: no reading reaches it.
        QSignalSpy turns(&window->Operator(), &TKT63Operator::Changed);
        QTest::qWait(500);
        QCOMPARE(turns.count(), 0);
    }

    // The window closed at a given moment of one of its panel reads while
    // the drive is on-line: the read in flight ends (or is dropped) without
    // becoming the inverter's own request, and the drive stays on-line with
    // no error.
    void closeDuringAPanelRead_data() {
        QTest::addColumn<QStringList>("toolArgs");
        QTest::addColumn<bool>("inFlight"); // else right after a reply was taken
        QTest::newRow("read sent, reply awaited") << QStringList{QStringLiteral("--panel")} << true;
        QTest::newRow("read sent on a paced line") << QStringList{QStringLiteral("--panel"), QStringLiteral("--pace")}
                                                   << true;
        QTest::newRow("reply just taken") << QStringList{QStringLiteral("--panel")} << false;
    }
    void closeDuringAPanelRead() {
        QFETCH(QStringList, toolArgs);
        QFETCH(bool, inFlight);
        TKeypadScene s;
        QVERIFY(s.Start(toolArgs));
        QVERIFY(s.Press(ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(s.inv->OnLineModeValue() == eolmOnLine && qvtest::BarIdle(s.inv), 30000);
        TfrmKT63Operator* window = s.Open();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(s.PanelReads() >= 3, 20000);

        TInvCommDriver* driver = s.inv->BoundCommDriver;
        QVERIFY(driver);
        bool closed = false;
        QObject watcher;
        if (inFlight) {
            // Closed as soon as the driver waits for the window's read.
            QTimer* poll = new QTimer(&watcher);
            QObject::connect(poll, &QTimer::timeout, &watcher, [&] {
                const TAltCommClient* panel = s.inv->AltClients().FindAltCommData(eacOperatorPanel);
                if (closed || !panel || driver->AltClient != panel || driver->WaitMs() <= 0)
                    return;
                closed = true;
                window->close();
            });
            poll->start(0);
        } else {
            // Closed from the window's handling of a reply.
            QObject::connect(&window->Operator(), &TKT63Operator::Changed, &watcher, [&] {
                if (!closed) {
                    closed = true;
                    window->close();
                }
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(closed, 20000);
        QVERIFY(!s.inv->AltClients().FindAltCommData(eacOperatorPanel));
        const qsizetype readsAtClose = s.PanelReads();
        const int errors = s.inv->CommErrors().Info.Count;
        // Long enough for a read run as the inverter's own request to have
        // used up its resends and taken the drive off-line.
        QTest::qWait(4000);
        QCOMPARE(s.inv->OnLineModeValue(), quint8(eolmOnLine));
        QCOMPARE(s.inv->CommErrors().Info.Count, errors);
        QVERIFY2(s.boxes.isEmpty(), qPrintable(s.boxes.join(QLatin1Char('|'))));
        // At most the read that was under way when the window closed.
        QVERIFY2(s.PanelReads() <= readsAtClose + 1, qPrintable(s.PanelLog().join(QLatin1Char('|'))));
    }

    // The drive on-line, its status poll answered, its LED panel mute: the
    // first three unanswered reads keep it on-line, the fourth runs the
    // standard reaction (the drive goes off-line with "No response").
    void fourthUnansweredReadTakesTheDriveOffLine() {
        TKeypadScene s;
        QVERIFY(s.Start({QStringLiteral("--panel"), QStringLiteral("--panel-fault"), QStringLiteral("mute-led")}));
        QVERIFY(s.Press(ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(s.inv->OnLineModeValue() == eolmOnLine && qvtest::BarIdle(s.inv), 30000);

        TfrmKT63Operator* window = s.Open();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(s.inv->OnLineModeValue() == eolmOffLine, 60000);
        const QString refused = QStringLiteral("AltCommMangr disallowed StdCommReaction");
        const QString allowed = QStringLiteral("AltCommMangr allowed StdCommReaction");
        QCOMPARE(s.reactions.mid(0, 4), (QStringList{refused, refused, refused, allowed}));
        QTRY_VERIFY(std::any_of(s.boxes.begin(), s.boxes.end(), [](const QString& box) {
            return box.contains(QLatin1String("No response"));
        }));

        // Off-line by the failure, the open window sends nothing more.
        QTest::qWait(300);
        const qsizetype offLineReads = s.PanelReads();
        QTest::qWait(1000);
        QVERIFY2(s.PanelReads() == offLineReads, qPrintable(s.PanelLog().join(QLatin1Char('|'))));
        // On-line again, it reads the panel again.
        QVERIFY(s.Press(ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(s.PanelReads() > offLineReads, 30000);
        window->close();
    }
};

QTEST_MAIN(tst_KeypadWindows)
#include "tst_KeypadWindows.moc"
