// qv-test: dbus
// The getting-started wizard end to end: the program starts gskt52_2 from
// its Wizards folder for an active inverter of a class the wizard serves
// (and gskt52 from the Wizards menu for a KT52);
// the wizard (offscreen, its steps given by QV_WIZARD_DRIVE) sets the base
// frequency in its edit and presses "Finish..."; the program shows the
// result, the user applies it, the inverter holds the value and the wizard
// has ended by itself on the exit signal.

#include "support/QvTest.h"
#include "shell/DataServer.h"
#include "support/ui/MainScene.h"

#include "common/DataFolders.h"
#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "shell/WizardBridge.h"
#include "shell/ui/WizardWindows.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A drive of the class (KT52-2 unless said) with the eighteen parameters the
// wizard edits.
QStringList driveLines(const QString& invClass = QStringLiteral("KT52-2")) {
    QStringList lines{"[inverter]", "class=" + invClass, "region=eu", "",
                      "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
                      "displaykind=MenuOnly", "valuestrings=1:\"KT52-2-004\",2:\"KT52-2-007\"", "inverterproperty=1", ""};
    struct TDef {
        const char* Ident;
        const char* Range;
        const char* Default;
        const char* Menu;
    };
    const TDef defs[] = {
        {"A001", "0,10", "1", "0:\"Keypad\",1:\"O input\",2:\"F001\",3:\"Modbus\",10:\"Calc\""},
        {"A002", "1,3", "1", "1:\"Terminal\",2:\"Run key\",3:\"Modbus\""},
        {"A141", "0,4", "1", "0:\"F001\",1:\"Pot\",2:\"O\",3:\"OI\",4:\"Modbus\""},
        {"A142", "0,4", "2", "0:\"F001\",1:\"Pot\",2:\"O\",3:\"OI\",4:\"Modbus\""},
        {"A143", "0,2", "0", "0:\"Add\",1:\"Subtract\",2:\"Multiply\""},
        {"A003", "30,400", "50", nullptr},
        {"A004", "30,400", "60", nullptr},
        {"A082", "200,480", "230", nullptr},
        {"A061", "0,400", "0", nullptr},
        {"A062", "0,400", "0", nullptr},
        {"A020", "0,400", "0", nullptr},
        {"F002", "1,3600", "10", nullptr},
        {"F003", "1,3600", "5", nullptr},
        {"A092", "1,3600", "20", nullptr},
        {"A093", "1,3600", "10", nullptr},
        {"A095", "0,400", "25", nullptr},
        {"A096", "0,400", "25", nullptr},
        {"A094", "0,1", "0", "0:\"Single\",1:\"Two\""},
    };
    int address = 0x100;
    for (const TDef& d : defs) {
        const QString range = QLatin1String(d.Range);
        lines << "[parameter]" << QStringLiteral("identifier=%1").arg(QLatin1String(d.Ident))
              << QStringLiteral("name=P %1").arg(QLatin1String(d.Ident))
              << QStringLiteral("address=$%1").arg(address++, 4, 16, QLatin1Char('0')) << "size=2"
              << QStringLiteral("rangelow=") + range.section(QLatin1Char(','), 0, 0)
              << QStringLiteral("rangehigh=") + range.section(QLatin1Char(','), 1, 1)
              << QStringLiteral("defaultvalue=%1").arg(QLatin1String(d.Default));
        if (d.Menu)
            lines << "displaykind=Menu" << QStringLiteral("valuestrings=") + QLatin1String(d.Menu);
        lines << "";
    }
    return lines;
}

struct TScene : qvtest::TMainScene {
    TTestClock clock{1000};
    TTroubleReport troubleReport;
    QTemporaryDir dir;
    TInverter* inv = nullptr;
    // The window runs on this clock and reports to this report to its last
    // line: it goes first.
    ~TScene() { form.reset(); }

    // The window of a program in `programFolder` (empty: unknown).
    bool Start(const QString& invClass = QStringLiteral("KT52-2"), const QString& programFolder = {}) {
        TCommandLine commandLine;
        commandLine.ProgramFolder = programFolder;
        form.Make(services, clock, troubleReport, commandLine);
        if (!Show())
            return false;
        const QString idf = qvtest::WriteStampedIdf(dir, "Drive " + invClass + ".idf", driveLines(invClass));
        form->Session().Projects().SetProjectUnannounced(
            std::make_unique<TQVProject>(*form->Session().Inverters(), form->Session().Services()));
        auto made = std::make_unique<TInverter>(QStringLiteral("Fan"), false, nullptr, form->Session().InverterContext());
        if (!made->LoadIdf(idf))
            return false;
        // The user settings the wizard's result starts from: the defaults.
        for (int i = 0; i < made->Params.Count(); ++i)
            if (TInvParam* p = made->Params.GetItem(i); p->DefaultValue.Valid)
                p->SetColumnValue(4, p->DefaultValue.Value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
        inv = form->Session().Inverters()->Add(std::move(made));
        form->Session().Projects().SetActiveInverter(inv);
        return true;
    }
    TWizardBridge& Bridge() const { return *form->Session().DataServer().WizardBridge(); }
    TfrmWizardPreview& Preview() const { return form->WizardWindows().Preview(); }
    qint32 UserSetting(const char* ident) const {
        return inv->Params.FindByIdentifier(QLatin1String(ident))->UserSetting.Value;
    }
};

QString appFolder() { return QFileInfo(qvtest::AppPath()).absolutePath() + QLatin1Char('/'); }

QString wizardPath() { return appFolder() + QStringLiteral("Wizards/gskt52_2"); }

} // namespace

class tst_GettingStartedWizard : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void baseFrequencySetInTheWizardIsApplied() {
        QVERIFY2(QFileInfo(wizardPath()).isExecutable(), qPrintable(wizardPath()));
        TScene scene;
        QVERIFY(scene.Start());
        QCOMPARE(scene.UserSetting("A003"), 50);
        // The wizard's user: the base frequency typed, then "Finish...".
        const QString steps =
            qvtest::WriteFile(scene.dir, QStringLiteral("steps.txt"), "set ueA003 45\nclick btFinish\n");
        qputenv("QV_WIZARD_DRIVE", steps.toLocal8Bit());
        QVERIFY(scene.Bridge().RunExternalWizard(wizardPath()));
        qunsetenv("QV_WIZARD_DRIVE");
        QTRY_VERIFY(!scene.form->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(scene.Preview().isVisible(), 60000);
        const TTemplate* result = scene.Preview().Template();
        QVERIFY(result);
        QCOMPARE(result->TName, QStringLiteral("Getting started wizard result"));
        QCOMPARE(scene.UserSetting("A003"), 50); // nothing applied yet
        QVERIFY(scene.Bridge().WizardRunning());

        QTest::mouseClick(scene.Preview().findChild<QPushButton*>(QStringLiteral("btApply")), Qt::LeftButton);
        QCOMPARE(scene.UserSetting("A003"), 45);
        // The wizard hears the exit signal and ends by itself, with 0.
        QPointer<QProcess> process = scene.Bridge().Process();
        int exitCode = -1;
        if (process)
            connect(process, &QProcess::finished, this, [&exitCode](int code) { exitCode = code; });
        QTRY_VERIFY_WITH_TIMEOUT(!scene.Bridge().WizardRunning(), 30000);
        QCOMPARE(exitCode, 0);
        QTRY_VERIFY(scene.form->isEnabled());
    }

    // The shipped Wizards.mnu (in the shared data) lists the three builds,
    // which lie in Wizards/ beside the built program; for a KT52 the menu
    // shows GSKT52's item alone, and it starts gskt52.
    void kt52ItemOfTheWizardsMenuStartsGskt52() {
        const TDataFolders folders{appFolder(), {}, {}, {}};
        QVERIFY2(QFileInfo(SharedDataFolder(folders) + "Wizards.mnu").isFile(), qPrintable(SharedDataFolder(folders)));
        TScene scene;
        QVERIFY(scene.Start(QStringLiteral("KT52"), appFolder()));
        scene.form->UpdateMainActions();
        QList<QAction*> shown;
        for (QAction* item : scene.form->findChild<QMenu*>(QStringLiteral("mnuWizards"))->actions())
            if (item->isVisible())
                shown << item;
        QCOMPARE(shown.size(), 2); // the PID wizard of the class, and GSKT52
        QCOMPARE(shown.last()->text(), GetMLText(mlWizExtGSKT52exe));
        const QString steps =
            qvtest::WriteFile(scene.dir, QStringLiteral("steps.txt"), "set ueA004 55\nclick btFinish\n");
        qputenv("QV_WIZARD_DRIVE", steps.toLocal8Bit());
        shown.last()->trigger();
        qunsetenv("QV_WIZARD_DRIVE");
        QVERIFY(scene.boxes.isEmpty());
        QCOMPARE(QFileInfo(scene.Bridge().ProgramPath).fileName(), QStringLiteral("gskt52"));
        QTRY_VERIFY_WITH_TIMEOUT(scene.Preview().isVisible(), 60000);
        QCOMPARE(scene.UserSetting("A004"), 60);
        QTest::mouseClick(scene.Preview().findChild<QPushButton*>(QStringLiteral("btApply")), Qt::LeftButton);
        QCOMPARE(scene.UserSetting("A004"), 55);
        QPointer<QProcess> process = scene.Bridge().Process();
        int exitCode = -1;
        if (process)
            connect(process, &QProcess::finished, this, [&exitCode](int code) { exitCode = code; });
        QTRY_VERIFY_WITH_TIMEOUT(!scene.Bridge().WizardRunning(), 30000);
        QCOMPARE(exitCode, 0);
        QTRY_VERIFY(scene.form->isEnabled());
    }
};

QTEST_MAIN(tst_GettingStartedWizard)
#include "tst_GettingStartedWizard.moc"
