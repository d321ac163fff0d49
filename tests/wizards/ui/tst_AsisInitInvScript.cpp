// A batch script's "invinit" against the pty drive goes through the
// initialisation assistant's dialog: the dialog takes the script's mode with
// Start hidden, starts by itself, writes the mode and the trigger, and the
// script goes on after it; a drive in RUN ends the script with the reason.

#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/TestScriptOwner.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/AltCommmngrData.h"
#include "operation/BatchScript.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "wizards/ui/frmAsisInitInv.h"

#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using qvtest::TOperationDrive;

namespace {

struct TScene {
    TOperationDrive d;
    qvtest::TTestScriptOwner owner;
    std::unique_ptr<TBatchScript> script;
    // The assistant works with the test drive's procedure manager and the
    // scene's script.
    struct TAssistantOwner final : TAsisInitInvOwner {
        explicit TAssistantOwner(TScene& owner) : scene(owner) {}
        TSMngr* Procedures() const override { return scene.d.procedures.get(); }
        TBatchScript* Script() const override { return scene.script.get(); }
        TScene& scene;
    } assistantOwner{*this};
    std::unique_ptr<TfrmAsisInitInv> dialog;
    QList<int>& exits{owner.exits};
    // What the dialog showed when it opened for the script.
    QStringList shown;
    QObject listener; // the services' requests reach the script while the scene lives

    bool Start(int com) {
        d.context.projectOpen = true;
        d.MakeInitialisable();
        // The mode and the trigger of this model go through its LED panel.
        if (!d.Start(com, {QStringLiteral("--panel")}))
            return false;
        script = std::make_unique<TBatchScript>(*d.procedures, owner);
        d.script = script.get();
        script->ExitOnError = true;
        QObject::connect(&d.rigServices, &TMainServices::abortBatchScriptRequested, &listener,
                         [this] {
                             if (script)
                                 script->Abort();
                         });
        QObject::connect(&d.housekeeping, &QTimer::timeout, [this] {
            if (script)
                script->Tick(300);
        });
        TfrmAsisInitInv::TContext context;
        context.Inverters = &d.context;
        context.ActiveInverter = [this] { return d.inv.get(); };
        context.InProject = [](const TInverter*) { return true; };
        context.Assistant.Owner = &assistantOwner;
        dialog = std::make_unique<TfrmAsisInitInv>(d.rigServices, context);
        // The main window's "Initialize Inverter..." for the script.
        owner.initialiseInverter = [this](QObject*) {
            dialog->show();
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btOK"));
            for (const char* name : {"cbClearTripHistory", "cbInitAllParams", "cbClearVexo"})
                if (dialog->findChild<QCheckBox*>(QLatin1String(name))->isChecked())
                    shown << QLatin1String(name);
            shown << (ok->isVisible() ? QStringLiteral("Start shown") : QStringLiteral("Start hidden"));
        };
        return true;
    }
    ~TScene() {
        QObject::disconnect(&d.rigServices, nullptr, &listener, nullptr);
        dialog.reset();
        script.reset();
    }
    bool Errors(const QString& text) const {
        for (const QString& s : d.status)
            if (s.startsWith(QStringLiteral("Script error: ")) && s.contains(text))
                return true;
        return false;
    }
};

} // namespace

class tst_AsisInitInvScript : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The script's mode 3 reaches the drive through the dialog, which
    // started by itself; the script runs its next statements after it.
    void scriptRunsTheAssistant() {
        TScene s;
        QVERIFY(s.Start(29));
        QVERIFY(s.script->Start({QStringLiteral("invgoonline();"), QStringLiteral("invinit(3);"),
                                 QStringLiteral("msgdbglog(\"after\");"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000));
        QVERIFY2(s.exits == QList<int>{0}, qPrintable(s.d.status.join(QLatin1Char('|'))));
        QCOMPARE(s.shown, (QStringList{"cbClearTripHistory", "cbInitAllParams", "Start hidden"}));
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(s.dialog->Assistant().Mode(), 3);
        QCOMPARE(s.dialog->Assistant().Step(), 0);
        // The drive's panel took the mode, then the trigger.
        QString panel;
        const bool triggered = s.d.WaitFor([&] {
            panel += QString::fromLatin1(s.d.drives.front()->readAllStandardError());
            return panel.contains(QStringLiteral("panel: stored B180 = 1"));
        }, 10000);
        const qsizetype mode = panel.indexOf(QStringLiteral("panel: stored B084 = 3"));
        QVERIFY2(triggered && mode >= 0 && panel.indexOf(QStringLiteral("panel: stored B180 = 1")) > mode,
                 qPrintable(panel.right(1000)));
        const QString log = s.d.log.join(QLatin1Char('|'));
        QVERIFY2(log.contains(QStringLiteral("b084 write (3) (dir)")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("b180 write (1) (dir)")), qPrintable(log));
        QVERIFY(log.indexOf(QStringLiteral("b180 write")) < log.indexOf(QStringLiteral("SLog: after")) ||
                !log.contains(QStringLiteral("SLog: after")));
        QVERIFY(s.d.WaitFor([&] { return !s.d.inv->AltClients().FindAltCommData(eacAsisInitInv); }));
    }

    // A drive in RUN refuses the initialisation: the script ends with exit
    // code 1 and says why, and nothing was written.
    void runningDriveFailsTheScript() {
        TScene s;
        QVERIFY(s.Start(28));
        QObject user;
        auto idle = [&s] {
            return s.d.inv->Recepts.empty() && s.d.inv->Writer().WriteAlgoStep() == 0 &&
                   s.d.inv->ReqOnLineMode() == s.d.inv->OnLineModeValue();
        };
        s.d.Bar()->btSimpleOnLineClick(&user);
        QVERIFY(s.d.WaitFor([&] { return s.d.inv->OnLineModeValue() == eolmOnLine && idle(); }));
        s.d.EnableRunKey(true);
        s.d.Bar()->btRunFwdClick(&user);
        QVERIFY(s.d.WaitFor(idle));
        s.d.EnableRunKey(false);
        QVERIFY(s.d.ReadBack({"D003"}));
        QVERIFY(s.d.P("D003")->EELastRead.Value != 0);
        QVERIFY(s.script->Start({QStringLiteral("invinit(2);"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000));
        QCOMPARE(s.exits, QList<int>{1});
        QCOMPARE(s.shown, (QStringList{"cbInitAllParams", "Start hidden"}));
        QVERIFY2(s.Errors(QStringLiteral("Error at \"invinit\"")) &&
                     s.Errors(GetMLText(mlInitFailDuringRun)),
                 qPrintable(s.d.status.join(QLatin1Char('|'))));
        const QString log = s.d.log.join(QLatin1Char('|'));
        QVERIFY2(!log.contains(QStringLiteral("b084 write")), qPrintable(log));
    }
};

QTEST_MAIN(tst_AsisInitInvScript)
#include "tst_AsisInitInvScript.moc"
