// The inverter assistants in the main window: an inverter's auto-tuning
// entry asks its host for the assistant, and the main window opens it for
// that inverter (only for the classes that have it), telling the drivers
// while it shows and at which step; the older drives'
// auto-tuning wizard sets the one wizard-running flag while it shows and
// gives way when the assistant opens or its inverter leaves on-line
// operation.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "comm/InvCommDriver.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/StatesMngr.h"
#include "operation/ui/OperationWindows.h"
#include "shell/CommServices.h"
#include "shell/ui/AssistantWindows.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/frmMain.h"
#include "wizards/ui/frmAsisAutotuning.h"
#include "wizards/ui/frmAsisInitInv.h"
#include "wizards/ui/frmWizAT_KT41.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList Definition(const QString& className) {
    return {"[inverter]", "class=" + className, "region=eu", "", "[parameter]", "identifier=IDENT_Label",
            "name=Model", "defaultvalue=1", "displaykind=MenuOnly", "valuestrings=1:\"M-004\"",
            "inverterproperty=1", "", "[parameter]", "identifier=A004", "name=Maximum frequency",
            "address=$0100", "size=2", "rangelow=30", "rangehigh=400", "", "[parameter]",
            "identifier=H001", "name=Auto-tuning", "address=$0101", "size=2", "rangelow=0", "rangehigh=2",
            "displaykind=Menu", "valuestrings=0:\"off\",1:\"without rotation\",2:\"with rotation\""};
}

QString ClassOf(const QDialog* dialog) { return QString::fromLatin1(dialog->metaObject()->className()); }

} // namespace

class tst_AssistantWindows : public QObject {
    Q_OBJECT
private slots:
    void init() { qvtest::ResetMainWindowState(); }
    void parameterOpensTheAssistant_data();
    void parameterOpensTheAssistant();
    void driversLearnTheAssistantsStep();
    void initialisationAssistantMadeAtFirstUse();
    void olderWizardGivesWay_data();
    void olderWizardGivesWay();
    void handedOverProjectWaitsForTheTuningWindows_data();
    void handedOverProjectWaitsForTheTuningWindows();

private:
    TInverter* AddInverter(qvtest::TMainScene& scene, const QString& className);
    QTemporaryDir m_dir;
};

TInverter* tst_AssistantWindows::AddInverter(qvtest::TMainScene& scene, const QString& className) {
    TfrmMain& form = *scene.form;
    if (!form.Session().Project())
        scene.NewProjectWithLine();
    return form.Session().Projects().AddInverterFromIdf(
        qvtest::WriteStampedIdf(m_dir, className + QStringLiteral(".idf"), Definition(className)));
}

void tst_AssistantWindows::parameterOpensTheAssistant_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("class 26") << "MV52" << QStringList{"TfrmAsisAutotuning"};
    QTest::newRow("class 29") << "KT85D" << QStringList{"TfrmAsisAutotuning"};
    QTest::newRow("class 4") << "KT52" << QStringList{};
}

// The auto-tuning entry of an inverter that is not the selected one: the
// assistant opens for that inverter. The drivers are told that its window
// shows (and when it no longer does).
void tst_AssistantWindows::parameterOpensTheAssistant() {
    QFETCH(QString, className);
    QFETCH(QStringList, opened);
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    TInverter* inv = AddInverter(scene, className);
    TInverter* other = AddInverter(scene, QStringLiteral("KT52"));
    QVERIFY(inv && other);
    scene.form->Session().Projects().SetActiveInverter(other);
    const TCommDriverEnv& drivers = scene.form->Session().Comm()->DriverEnv();
    QVERIFY(!drivers.AutotuningShown);
    QStringList shown;
    TInverter* boundTo = nullptr;
    QList<bool> shownToDrivers;
    scene.form->DialogRunner() = [&](QDialog* dialog) {
        shown << ClassOf(dialog);
        if (auto* window = qobject_cast<TfrmAsisAutotuning*>(dialog)) {
            window->show();
            shownToDrivers << drivers.AutotuningShown;
            boundTo = window->Assistant().Inverter();
            window->close();
            shownToDrivers << drivers.AutotuningShown;
        }
        return 0;
    };
    // The window is made when it is first opened, not at the start.
    QVERIFY(scene.form->findChildren<TfrmAsisAutotuning*>().isEmpty());
    inv->OpenAutotuningAssistant();
    // From the deferred-call queue, not inside the inverter's call.
    QVERIFY(shown.isEmpty());
    qvtest::RunDeferredCalls(scene.services);
    QCOMPARE(shown, opened);
    QCOMPARE(scene.form->findChildren<TfrmAsisAutotuning*>().size(), opened.size());
    if (!opened.isEmpty()) {
        QCOMPARE(boundTo, inv);
        QCOMPARE(shownToDrivers, (QList<bool>{true, false}));
    }
}

// "Initialize Inverter..." is there from the start, its window is not: the
// first opening makes it, later ones show the same window.
void tst_AssistantWindows::initialisationAssistantMadeAtFirstUse() {
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    TAssistantWindows* assistants = TAssistantWindows::Of(*scene.form);
    QVERIFY(assistants && scene.Action("acInitializeInverter"));
    QVERIFY(scene.form->findChildren<TfrmAsisInitInv*>().isEmpty());
    TInverter* inv = AddInverter(scene, QStringLiteral("MV52"));
    QVERIFY(inv);
    scene.form->Session().Projects().SetActiveInverter(inv);
    QList<QDialog*> shown;
    scene.form->DialogRunner() = [&shown](QDialog* dialog) {
        shown << dialog;
        return 0;
    };
    assistants->OpenInitInv(nullptr);
    assistants->OpenInitInv(nullptr);
    QCOMPARE(shown.size(), 2);
    QVERIFY(qobject_cast<TfrmAsisInitInv*>(shown.front()));
    QCOMPARE(shown.back(), shown.front());
    QCOMPARE(scene.form->findChildren<TfrmAsisInitInv*>().size(), 1);
    QVERIFY(scene.form->findChildren<TfrmAsisAutotuning*>().isEmpty());
}

// The drivers are told each step the assistant takes while its window
// shows, and that it shows no longer (at step 0 after an interrupted run).
void tst_AssistantWindows::driversLearnTheAssistantsStep() {
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    TInverter* inv = AddInverter(scene, QStringLiteral("MV52"));
    QVERIFY(inv);
    const TCommDriverEnv& drivers = scene.form->Session().Comm()->DriverEnv();
    QList<QPair<bool, int>> told;
    scene.form->DialogRunner() = [&](QDialog* dialog) {
        if (auto* window = qobject_cast<TfrmAsisAutotuning*>(dialog)) {
            window->show();
            told << qMakePair(drivers.AutotuningShown, drivers.AutotuningStep);
            window->Assistant().Start();
            told << qMakePair(drivers.AutotuningShown, drivers.AutotuningStep);
            window->close();
            told << qMakePair(drivers.AutotuningShown, drivers.AutotuningStep);
        }
        return 0;
    };
    inv->OpenAutotuningAssistant();
    qvtest::RunDeferredCalls(scene.services);
    QCOMPARE(told, (QList<QPair<bool, int>>{{true, 0}, {true, 10}, {false, 0}}));
}

void tst_AssistantWindows::olderWizardGivesWay_data() {
    QTest::addColumn<bool>("assistantOpens");
    QTest::newRow("the assistant opens") << true;
    QTest::newRow("the inverter leaves on-line operation") << false;
}

void tst_AssistantWindows::olderWizardGivesWay() {
    QFETCH(bool, assistantOpens);
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    TfrmMain& form = *scene.form;
    TInverter* kt41 = AddInverter(scene, QStringLiteral("KT41"));
    TInverter* mv52 = AddInverter(scene, QStringLiteral("MV52"));
    QVERIFY(kt41 && mv52);
    form.Session().Projects().SetActiveInverter(kt41);
    TServiceWindows* service = TServiceWindows::Of(form);
    TOperationWindows* windows = form.MainOperation()->Windows();
    QVERIFY(service && windows);
    QStringList seen;
    bool olderShownWithAssistant = true;
    form.DialogRunner() = [&](QDialog* dialog) {
        seen << ClassOf(dialog);
        if (auto* wizard = qobject_cast<TfrmWizAT_KT41*>(dialog)) {
            wizard->show();
            // One flag: the APPG notice stays away while the wizard shows.
            seen << QStringLiteral("running %1 %2").arg(service->WizardRunning()).arg(windows->WizardRunning);
            if (assistantOpens) {
                TAssistantWindows::Of(form)->OpenAutotuning(mv52);
            } else {
                form.Session().Operation().States()->ResetOnLineState(kt41);
                qvtest::RunDeferredCalls(scene.services);
            }
            seen << (wizard->isVisible() ? QStringLiteral("wizard open") : QStringLiteral("wizard closed"));
            wizard->hide();
            return wizard->result();
        }
        if (qobject_cast<TfrmAsisAutotuning*>(dialog)) {
            olderShownWithAssistant = service->WizAT_KT41()->isVisible();
            return 0;
        }
        return 0;
    };
    // In Direct mode already: the wizard opens at once.
    kt41->SetOnLineMode(eolmDirect, eolmDirect);
    service->mnuWizAT_KT41Click();
    QStringList expected{"TfrmWizAT_KT41", "running 1 1"};
    if (assistantOpens)
        expected << "TfrmAsisAutotuning";
    expected << "wizard closed";
    QCOMPARE(seen, expected);
    if (assistantOpens)
        QVERIFY(!olderShownWithAssistant);
    QVERIFY(!service->WizardRunning());
    QVERIFY(!windows->WizardRunning);
}

void tst_AssistantWindows::handedOverProjectWaitsForTheTuningWindows_data() {
    QTest::addColumn<bool>("older");
    QTest::newRow("auto-tuning assistant") << false;
    QTest::newRow("older drives' wizard") << true;
}

// A project handed over by a later start is refused while a tuning window
// shows, also without a project; once it is gone the project opens.
void tst_AssistantWindows::handedOverProjectWaitsForTheTuningWindows() {
    QFETCH(bool, older);
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    TfrmMain& form = *scene.form;
    QWidget* window = TAssistantWindows::Of(form)->Autotuning();
    if (older) {
        // The wizard is made the first time it opens, and kept.
        TInverter* kt41 = AddInverter(scene, QStringLiteral("KT41"));
        QVERIFY(kt41);
        form.Session().Projects().SetActiveInverter(kt41);
        kt41->SetOnLineMode(eolmDirect, eolmDirect);
        form.DialogRunner() = [](QDialog*) { return 0; };
        TServiceWindows::Of(form)->mnuWizAT_KT41Click();
        window = TServiceWindows::Of(form)->WizAT_KT41();
        QVERIFY(window);
        form.Session().Projects().FreeProject();
    }
    QVERIFY(!form.Session().Project());
    scene.RecordStatusLine();
    const QString refused = GetMLText(mlMultiInstClosePrjFirst);
    window->show();
    form.MainInstanceOpenFile(QStringLiteral("/nonexistent/a.qvp"));
    QVERIFY2(scene.status.contains(refused), qPrintable(scene.status.join(u'|')));
    QVERIFY(scene.status.filter(QStringLiteral("a.qvp")).isEmpty());
    window->hide();
    scene.status.clear();
    form.MainInstanceOpenFile(QStringLiteral("/nonexistent/a.qvp"));
    QVERIFY(!scene.status.contains(refused));
    QVERIFY2(!scene.status.filter(QStringLiteral("a.qvp")).isEmpty(), qPrintable(scene.status.join(u'|')));
}

QTEST_MAIN(tst_AssistantWindows)
#include "tst_AssistantWindows.moc"
