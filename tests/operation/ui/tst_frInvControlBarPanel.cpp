// The control bar as the user drives it, offscreen, against the pty drive:
// the main window's F-key actions forward to the bar of the floating window,
// whose buttons and lamps follow the drive; the floating window follows the
// selection between two inverters unless it is fixed, and it cannot be
// closed while its inverter is on-line.

#include "support/OperationDrive.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "common/TroubleReport.h"
#include "shell/QvSession.h"
#include "shell/ui/MainOperation.h"
#include "support/OwnContexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QMainWindow>
#include <QToolButton>
#include <QtTest>

using qvtest::TOperationDrive;

namespace {

// The main window's operation part over the test drive, with the questions
// answered by script.
struct TScene {
    TOperationDrive d;
    QMainWindow window;
    TTroubleReport trouble;
    // The session makes the state and procedure managers for the operation
    // part; the drive stays the operation tools' owner.
    std::unique_ptr<TQvSession> session;
    std::unique_ptr<TMainOperation> op;
    QStringList confirmed;

    bool Start(int com) {
        d.ownManagers = false;
        if (!d.Start(com))
            return false;
        session = std::make_unique<TQvSession>(d.rigServices, TClock::System(), trouble);
        op = std::make_unique<TMainOperation>(&window, *session);
        // The operation part made the session the operation tools' owner;
        // the drive answers for the inverters, the project and the selection,
        // and its inverter's bar follows the session's context.
        d.UseOperation(session->Operation());
        d.selected = d.inv.get();
        d.prompt.Always(qvtest::EAsk::ConfirmWrite, [this](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            confirmed = c.Details;
            return c.OkEnabled ? MrOK : MrCancel;
        });
        d.prompt.Always(qvtest::EAsk::ConfirmRead, IDOK);
        window.resize(1300, 400);
        window.show();
        op->SelectionChanged(d.inv.get());
        return Panel()->Inverter() == d.inv.get();
    }
    ~TScene() {
        op.reset();
        session.reset();
        window.close();
    }
    TfrInvControlBarPanel* Panel() const { return op->FloatingWindow()->Panel(); }
    // The bar's follow of what changed (no tick needed), then the key.
    bool Press(Enum_CBCommand command) {
        d.Turn();
        QAction* action = op->Action(command);
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    bool Idle() {
        return d.inv->Recepts.empty() && d.inv->Writer().WriteAlgoStep() == 0 &&
               d.inv->ReqOnLineMode() == d.inv->OnLineModeValue();
    }
};

} // namespace

class tst_frInvControlBarPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void mainRoadThroughTheKeys() {
        TScene s;
        QVERIFY(s.Start(17));
        TfrInvControlBarPanel* panel = s.Panel();
        QCOMPARE(s.op->Action(ecbRead)->shortcut(), QKeySequence(Qt::Key_F9));
        QCOMPARE(s.op->Action(ecbWrite)->shortcut(), QKeySequence(Qt::Key_F10));
        QCOMPARE(s.op->Action(ecbStore)->shortcut(), QKeySequence(Qt::Key_F11));
        QVERIFY(panel->Button(ecbOffLine)->isChecked());

        QVERIFY(s.Press(ecbOnLine)); // F3
        QVERIFY(s.d.WaitFor([&] { return s.d.inv->OnLineModeValue() == eolmOnLine && s.Idle(); }));
        s.d.Turn();
        QVERIFY(panel->Button(ecbOnLine)->isChecked());
        QVERIFY(panel->LampLit("plSimpleOnLine"));
        QVERIFY(!panel->LampLit("plDirectOnLine"));

        QVERIFY(s.Press(ecbRead)); // F9
        QVERIFY(s.d.WaitFor([&] { return s.Idle() && s.d.P("A061")->UserSetting.Valid; }));
        QCOMPARE(s.d.P("A061")->UserSetting.Value, qvtest::DriveA061);

        s.d.P("A061")->SetColumnValue(ehiOFFLineEdit, 64, NewFlow(eecUserClickOrPressChangesValue),
                                      false, QString(), true);
        QVERIFY(s.Press(ecbWrite)); // F10
        QVERIFY(s.d.WaitFor([&] { return !s.confirmed.isEmpty() && s.Idle(); }));
        QVERIFY(s.d.ReadBack({"A061"}));
        QCOMPARE(s.d.P("A061")->EELastRead.Value, 64);
        s.d.inv->Comm().NoteParamWritten(s.d.P("A062")); // written, not stored
        s.d.Turn();
        QVERIFY(panel->LampLit("plStoreNeeded"));

        QVERIFY(s.Press(ecbStore)); // F11
        QVERIFY(s.d.WaitFor([&] { return s.d.inv->UnstoredParams().isEmpty() && s.Idle(); }));
        s.d.Turn();
        QVERIFY(!panel->LampLit("plStoreNeeded"));

        // The run buttons of a serial drive: the drive's run flag follows.
        s.d.EnableRunKey(true);
        panel->Button(ecbRunFw)->setEnabled(true); // the drive reports no run source
        panel->Button(ecbRunFw)->click();
        QVERIFY(s.d.WaitFor([&] { return s.Idle(); }));
        s.d.EnableRunKey(false);
        QVERIFY(s.d.ReadBack({"D003"}));
        QCOMPARE(s.d.P("D003")->EELastRead.Value, 1);
        QVERIFY(s.Press(ecbStop)); // F7
        QVERIFY(s.d.WaitFor([&] { return s.Idle() && s.d.inv->StopRun().StopRequests.empty(); }));
        QVERIFY(s.d.ReadBack({"D003"}));
        QCOMPARE(s.d.P("D003")->EELastRead.Value, 0);

        // The window stays while its inverter is on-line.
        TfrmFloatingStatusWindow* floating = s.op->FloatingWindow();
        QVERIFY(!floating->close());
        QVERIFY(floating->isVisible());

        QVERIFY(s.Press(ecbOffLine)); // F4
        QVERIFY(s.d.WaitFor([&] { return s.d.inv->OnLineModeValue() == eolmOffLine; }));
        s.d.Turn();
        QVERIFY(!panel->LampLit("plSimpleOnLine"));
        QVERIFY(panel->Button(ecbOffLine)->isChecked());
        QVERIFY(floating->close());
    }

    // The floating bar follows the selection between two inverters; fixed,
    // it stays with its inverter until the fix is released.
    void followsTheSelection() {
        TScene s;
        QVERIFY(s.Start(18));
        qvtest::TOwnInverterContext secondContext;
        TInverter second(QStringLiteral("Second"), false, nullptr, secondContext);
        TfrmFloatingStatusWindow* floating = s.op->FloatingWindow();
        s.d.selected = &second;
        s.op->SelectionChanged(&second);
        QCOMPARE(floating->BoundInverter(), &second);
        QVERIFY(floating->windowTitle().startsWith(GetMLText(MLControlBarCaption) +
                                                   QStringLiteral(" - ")));
        floating->SetFixedToInverter(true);
        s.d.selected = s.d.inv.get();
        s.op->SelectionChanged(s.d.inv.get());
        QCOMPARE(floating->BoundInverter(), &second);
        floating->FixButton()->click(); // released: follows the selection again
        QCOMPARE(floating->BoundInverter(), s.d.inv.get());
        s.op->SelectionChanged(nullptr);
        QCOMPARE(floating->BoundInverter(), nullptr);
        QVERIFY(!s.op->Action(ecbOnLine)->isEnabled());
        s.op->SelectionChanged(s.d.inv.get());
    }

    // A look at the bar as its user sees it.
    void picture() {
        TScene s;
        QVERIFY(s.Start(19));
        s.d.Turn();
        const QImage image = s.op->FloatingWindow()->grab().toImage();
        QVERIFY(!image.isNull());
        const QString path = qEnvironmentVariable("QV_CONTROLBAR_PNG");
        if (!path.isEmpty())
            image.save(path);
    }
};

QTEST_MAIN(tst_frInvControlBarPanel)
#include "tst_frInvControlBarPanel.moc"
