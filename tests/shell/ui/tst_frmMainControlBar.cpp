// The control bar in the running program: the main window tells the drive
// operations its inverters and the selected one, the floating bar follows
// the selection, the F-keys act through it against a drive, the Tx/Rx lamps
// follow the traffic, closing takes on-line drives off-line first, and the
// floating window comes back where it was.

#include "support/OperationDrive.h"
#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/ui/frmSelectInverter.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QSettings>
#include <QToolButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The operation tests' drive definition, without the lines the loader
// reports (a report would open modally), with the run source A002: the
// drive holds 2, the tool's run command.
QStringList Definition() {
    QStringList lines = qvtest::OperationDefinitionLines();
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("default=")); });
    lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=A002")
          << QStringLiteral("name=en \"A002\"") << QStringLiteral("address=$0314") << QStringLiteral("size=2")
          << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=1000");
    return lines;
}
QByteArray Dump() { return qvtest::OperationDumpBytes() + "Adr: $314\r\n0200\r\n"; }

// A shown main window with a project of one line, the questions answered by
// script and what the user would see recorded.
struct TBarScene : qvtest::TMainScene {
    QTemporaryDir dir;
    QString idf;
    QStringList steps, freed, confirmed;
    QObject recorder; // goes before `steps`, and with it what records into them

    bool Start(const QStringList& definition = Definition()) {
        idf = qvtest::WriteStampedIdf(dir, QStringLiteral("drive.idf"), definition);
        QObject::connect(&Form().Session(), &TQvSession::stepRun, &recorder,
                         [this](const QString& step) { steps << step; });
        form->resize(1300, 700);
        if (!Show())
            return false;
        prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        // The add-inverter dialog, answered with the definition.
        form->DialogRunner() = [this](QDialog* dialog) {
            if (!qobject_cast<TfrmSelectInverter*>(dialog))
                return dialog->exec();
            form->Session().Projects().AddInverterFromIdf(idf);
            return int(QDialog::Accepted);
        };
        prompt.Always(qvtest::EAsk::ConfirmWrite, [this](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            confirmed << c.Details;
            return c.OkEnabled ? MrOK : MrCancel;
        });
        NewProjectWithLine();
        return true;
    }
    ~TBarScene() override { form.reset(); }
    // Records in `freed` how the inverter is freed (on-line or off-line);
    // the program's own handling (which drops its control bar) follows the
    // same notice.
    QObject watcher;
    void WatchFreed(TInverter* inv) {
        QObject::connect(inv->Notifier(), &TInverterNotifier::Destroying, &watcher, [this, inv] {
            freed << inv->Name() + (inv->OnLineModeValue() == eolmOffLine ? QStringLiteral(" off-line")
                                                                          : QStringLiteral(" on-line"));
        });
    }
    // "&Add Inverter..." with the definition chosen; the new inverter.
    TInverter* Add() {
        const int before = int(form->Session().Inverters()->UserInverters().size());
        form->UpdateMainActions();
        form->MainAction(QStringLiteral("acAddInverter"))->trigger();
        const QList<TInverter*> all = form->Session().Inverters()->UserInverters();
        if (all.size() <= before)
            return nullptr;
        WatchFreed(all.last());
        return all.last();
    }
    TfrmFloatingStatusWindow* Floating() const { return form->MainOperation()->FloatingWindow(); }
    // What the program's idle time does (a test's waits never leave the
    // event loop idle).
    void IdleUpdate() {
        QTest::qWait(5);
        form->mainActionsUpdate();
    }
};

bool Idle(TInverter* inv) { return qvtest::BarIdle(inv); }

// The value the drive holds now (read into the last-read value).
std::optional<qint32> DriveValue(TInverter* inv, const char* ident) {
    TInvParam* p = inv->Params.FindByIdentifier(QLatin1String(ident));
    p->EELastRead.Valid = false;
    p->QueueRead(nullptr, 0);
    if (!QTest::qWaitFor([&] { return p->EELastRead.Valid; }, 30000))
        return std::nullopt;
    return p->EELastRead.Value;
}

} // namespace

class tst_frmMainControlBar : public QObject {
    Q_OBJECT

private slots:
    void init() {
        qvtest::ResetMainWindowState();
        // The wish to hide the bar that an earlier case stored (the test's
        // configuration outlives the run) is not this case's: the default.
        QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")).remove(QStringLiteral("Settings/SettID201"));
    }

    // The bar follows the selected inverter: the one whose view is shown
    // (or one set directly), none once it is deleted; without a bar the
    // control-bar keys are disabled.
    void selectionDrivesTheBar() {
        TBarScene s;
        QVERIFY(s.Start());
        for (Enum_CBCommand c : {ecbOnLine, ecbOffLine, ecbRead})
            QVERIFY(!s.Key(c)->isEnabled());
        // A disabled command's key says why instead of doing nothing.
        s.RecordStatusLine();
        QTest::keyClick(s.form.get(), Qt::Key_F9);
        QVERIFY2(s.Said(QStringLiteral("Read from Inverter (F9) cannot run now: no inverter is selected")),
                 qPrintable(s.status.join(QLatin1Char('|'))));
        // Its words come from the text table, which a language file translates.
        SetMLText(mlCtrlCannotRunNow, QStringLiteral("%s (%s) geht jetzt nicht: %s"));
        SetMLText(mlCtrlBlockNoInverter, QStringLiteral("kein Umrichter gew\u00e4hlt"));
        QTest::keyClick(s.form.get(), Qt::Key_F9);
        InitMLTexts();
        QVERIFY2(s.Said(QStringLiteral("Read from Inverter (F9) geht jetzt nicht: kein Umrichter gew\u00e4hlt")),
                 qPrintable(s.status.join(QLatin1Char('|'))));
        TInverter* first = s.Add();
        QVERIFY(first);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), first);
        QCOMPARE(s.Floating()->BoundInverter(), first);
        QCOMPARE(s.form->Session().Operation().Inverters(), QList<TInverter*>{first});
        QCOMPARE(s.form->Session().Operation().ActiveInverter(), first);
        QTRY_VERIFY(s.Key(ecbOffLine)->isEnabled());
        QTRY_VERIFY(s.Key(ecbOnLine)->isEnabled()); // off-line and idle, no drive needed yet
        first->SetBusy(true); // as while a write runs
        s.IdleUpdate();
        QTRY_VERIFY(!s.Key(ecbStore)->isEnabled());
        QTest::keyClick(s.form.get(), Qt::Key_F11);
        QVERIFY2(s.Said(QStringLiteral("Store/APPG (F11) cannot run now: ") + first->GetCaption()
                              + QStringLiteral(" is busy")),
                 qPrintable(s.status.join(QLatin1Char('|'))));
        first->SetBusy(false);
        s.IdleUpdate();
        QTRY_VERIFY(s.Key(ecbStore)->isEnabled());

        TInverter* second = s.Add();
        QCOMPARE(s.Floating()->BoundInverter(), second);
        s.form->SelectGroup(first->MasterGroup);
        QCOMPARE(s.Floating()->BoundInverter(), first);
        // Made active on the session (as a later tree may): the bar follows.
        s.form->Session().Projects().SetActiveInverter(second);
        s.form->UpdateMainActions();
        QCOMPARE(s.Floating()->BoundInverter(), second);
        QVERIFY(s.Floating()->windowTitle().endsWith(second->GetCaption()));

        s.form->MainAction(QStringLiteral("acDeleteInverter"))->trigger();
        QTRY_VERIFY(!s.form->Session().Inverters()->Contains(second));
        QCOMPARE(s.Floating()->BoundInverter(), nullptr);
        QVERIFY(!s.Key(ecbOffLine)->isEnabled());
        QVERIFY(!s.Key(ecbRead)->isEnabled());
    }

    // Through the main window against the pty drive: F3 on-line, F9 reads,
    // an edit, F10 writes it (the drive holds it), F11 stores, run and
    // stop; the lamps follow; closing takes the drive off-line first.
    void mainRoadAgainstThePtyDrive() {
        qvtest::TDriveRig drive;
        drive.WriteDump(QStringLiteral("drive.txt"), Dump());
        QVERIFY(drive.StartDrive(21));
        TBarScene s;
        QVERIFY(s.Start());
        TInverter* inv = s.Add();
        QVERIFY(inv);
        inv->Roles.Label->SetPrimaryAS(qvtest::DriveLabelValue); // the drive's model, as the add dialog sets it
        QVERIFY(drive.BindToPort(*inv, 21));
        TfrInvControlBarPanel* panel = s.Panel();
        QCOMPARE(panel->Inverter(), inv);

        QVERIFY(s.Press(ecbOnLine)); // F3
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOnLine && Idle(inv), 30000);
        QTRY_VERIFY(panel->LampLit("plSimpleOnLine"));
        QVERIFY(panel->Button(ecbOnLine)->isChecked());
        // The status poll's traffic flashes the lamps of the shown bar.
        QTRY_VERIFY_WITH_TIMEOUT(panel->LampLit("plTx"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->LampLit("plRx"), 10000);

        QVERIFY(s.Press(ecbRead)); // F9
        TInvParam* a061 = inv->Params.FindByIdentifier(QStringLiteral("A061"));
        QTRY_VERIFY_WITH_TIMEOUT(Idle(inv) && a061->UserSetting.Valid, 30000);
        QCOMPARE(a061->UserSetting.Value, qvtest::DriveA061);

        a061->SetColumnValue(ehiOFFLineEdit, 64, NewFlow(eecUserClickOrPressChangesValue), false, QString(), true);
        QVERIFY(s.Press(ecbWrite)); // F10
        QTRY_VERIFY_WITH_TIMEOUT(!s.confirmed.isEmpty() && Idle(inv), 30000);
        QCOMPARE(DriveValue(inv, "A061").value_or(-1), 64);
        // A value written but not stored (this drive's write stores at its end).
        inv->Comm().NoteParamWritten(inv->Params.FindByIdentifier(QStringLiteral("A062")));
        QTRY_VERIFY(panel->LampLit("plStoreNeeded"));

        QVERIFY(s.Press(ecbStore)); // F11
        QTRY_VERIFY_WITH_TIMEOUT(inv->UnstoredParams().isEmpty() && Idle(inv), 30000);
        QTRY_VERIFY(!panel->LampLit("plStoreNeeded"));

        // F5 runs forward (the drive tool starts its motor on key code 1,
        // which the run command sends as its address), F7 stops the motor.
        inv->Params.FindByIdentifier(QStringLiteral("KEY_RUN"))->Address = 1;
        QVERIFY(s.Press(ecbRunFw)); // F5
        QVERIFY(inv->HasReceptOfKind(erkRunStop));
        QTRY_VERIFY_WITH_TIMEOUT(!inv->HasReceptOfKind(erkRunStop), 30000);
        inv->Params.FindByIdentifier(QStringLiteral("KEY_RUN"))->Address = -1;
        QCOMPARE(DriveValue(inv, "D003").value_or(-1), 1);
        QVERIFY(s.Press(ecbStop)); // F7
        QTRY_VERIFY_WITH_TIMEOUT(Idle(inv) && inv->StopRun().StopRequests.empty(), 30000);
        QCOMPARE(DriveValue(inv, "D003").value_or(-1), 0);

        const QString png = qEnvironmentVariable("QV_MAINBAR_PNG");
        if (!png.isEmpty())
            s.form->grab().save(png);

        // Closing with the drive on-line: refused for now, the drive goes
        // off-line from the event loop, then the window closes.
        s.form->Session().Project()->SetModified(false);
        const qsizetype boxes = s.boxes.size();
        const QString name = inv->Name();
        QVERIFY(!s.form->close());
        QVERIFY(s.steps.contains(QStringLiteral("CloseQuery:off-line wait")));
        QTRY_VERIFY_WITH_TIMEOUT(!s.form->isVisible(), 20000);
        QCOMPARE(s.boxes.size(), boxes); // nothing asked: nothing was left to store
        QCOMPARE(s.freed, QStringList{name + QStringLiteral(" off-line")});
    }

    // The floating window comes back where it was: floating at its place,
    // docked in the top or bottom area, hidden.
    void placementIsKept_data() {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("shown");
        QTest::newRow("floating") << true << int(Qt::BottomDockWidgetArea) << true;
        QTest::newRow("docked top") << false << int(Qt::TopDockWidgetArea) << true;
        QTest::newRow("hidden, docked bottom") << false << int(Qt::BottomDockWidgetArea) << false;
    }
    // The bar shows only with a project, as far as the user wants it: the
    // View item and the window's own close button say so, and closing the
    // project hides it without changing the wish.
    void barShowsOnlyWithAProject() {
        TBarScene s;
        QVERIFY(s.Start());
        TfrmFloatingStatusWindow* w = s.Floating();
        QAction* item = s.form->MainAction(QStringLiteral("acShowInverterControlBar"));
        s.IdleUpdate();
        QVERIFY(w->isVisible());
        QVERIFY(item->isChecked());
        s.form->Session().Projects().SetProjectUnannounced(nullptr);
        s.IdleUpdate();
        QVERIFY(!w->isVisible());
        QVERIFY(!item->isChecked());
        QVERIFY(s.form->Session().Settings()->Flag(TOptionKey::ControlBarShown));
        s.NewProjectWithLine();
        s.IdleUpdate();
        QVERIFY(w->isVisible());
        w->close(); // its own close button
        QVERIFY(!item->isChecked());
        QVERIFY(!s.form->Session().Settings()->Flag(TOptionKey::ControlBarShown));
        s.IdleUpdate();
        QVERIFY(!w->isVisible());
        item->trigger();
        QVERIFY(w->isVisible());
        QVERIFY(s.form->Session().Settings()->Flag(TOptionKey::ControlBarShown));
    }

    // In a small main window the docked bar leaves the views two thirds
    // of the height, and Tab walks from the bar's first control through
    // its enabled buttons in their order, each scrolled into sight as it
    // takes the focus; of the mode buttons Tab stops at one (the arrow keys
    // move between them, as in any group of exclusive buttons).
    void smallWindowTabReachesTheBar() {
        TBarScene s;
        QVERIFY(s.Start());
        TInverter* inv = s.Add();
        QVERIFY(inv);
        s.IdleUpdate();
        TfrmFloatingStatusWindow* w = s.Floating();
        QVERIFY(w->isVisible() && !w->isFloating());
        QTRY_VERIFY(Idle(inv));
        s.form->resize(640, 420);
        QTRY_VERIFY(w->height() <= s.form->height() / 3);
        QApplication::setActiveWindow(s.form.get());
        QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
        auto* scroll = qobject_cast<QScrollArea*>(w->widget());
        QVERIFY(scroll);
        w->FixButton()->setFocus();
        QTRY_VERIFY(w->FixButton()->hasFocus());
        QStringList reached;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (!button || !s.Panel()->isAncestorOf(button))
                break;
            reached << button->objectName();
            const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(button->objectName()));
        }
        QCOMPARE(reached, QStringList({QStringLiteral("btReadAllUS"), QStringLiteral("btWriteUserSettings"),
                                       QStringLiteral("btStore"), QStringLiteral("btDirectOnLine")}));
    }

    void placementIsKept() {
        QFETCH(bool, floating);
        QFETCH(int, area);
        QFETCH(bool, shown);
        const QPoint place(140, 90);
        {
            TBarScene s;
            QVERIFY(s.Start());
            s.IdleUpdate(); // the bar shows with the project
            TfrmFloatingStatusWindow* w = s.Floating();
            w->setFloating(false);
            s.form->addDockWidget(Qt::DockWidgetArea(area), w);
            if (floating) {
                w->setFloating(true);
                w->move(place);
            }
            w->setVisible(shown);
            s.form->Session().Projects().SetProjectUnannounced(nullptr);
            QVERIFY(s.form->close());
        }
        TBarScene s;
        QVERIFY(s.Start());
        TfrmFloatingStatusWindow* w = s.Floating();
        QCOMPARE(w->isFloating(), floating);
        s.IdleUpdate(); // the bar shows with the project
        QCOMPARE(w->toggleViewAction()->isChecked(), shown);
        if (floating)
            QCOMPARE(w->pos(), place);
        else
            QCOMPARE(int(s.form->dockWidgetArea(w)), area);
    }
};

QTEST_MAIN(tst_frmMainControlBar)
#include "tst_frmMainControlBar.moc"
