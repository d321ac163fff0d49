// What the main window does when an inverter of its project asks something
// of the window that shows it: the inverters of the project have the window
// as their host; after a read it asks for the drive's password while one is
// pending, and computes the compare display again while Compare is on and a
// parameter view is shown; an inverter that is not the project's is not
// prompted for.

#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "shell/ui/frmMain.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"
#include "views/VisualGroup.h"
#include "views/ui/frmMsgEnterInvPassword.h"

#include <QAction>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TScene : qvtest::TMainScene {
    QTemporaryDir dir;
    TInverter* inv = nullptr;
    // The dialogs the window showed modally, each cancelled.
    QList<QDialog*> modal;
    bool Start() {
        if (!Show())
            return false;
        NewProjectWithLine();
        const QString idf = qvtest::WriteTestDriveDefinition(
            dir, QStringLiteral("kt52.idf"),
            {{QStringLiteral("A001"), 1}, {QStringLiteral("F001"), 2}});
        inv = form->Session().Projects().AddInverterFromIdf(idf);
        if (!inv)
            return false;
        form->DialogRunner() = [this](QDialog* dialog) {
            modal << dialog;
            return int(QDialog::Rejected);
        };
        form->Session().Projects().SetActiveInverter(inv);
        form->UpdateMainActions();
        return ClickViewInTree(inv->MasterGroup);
    }
};

} // namespace

class tst_MainHost : public QObject {
    Q_OBJECT
private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void passwordPrompt_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("projects");
        QTest::addColumn<bool>("prompted");
        QTest::newRow("password pending") << true << true << true;
        QTest::newRow("none pending") << false << true << false;
        QTest::newRow("not the project's inverter") << true << false << false;
    }
    // The prompt opens for the inverter that asked, modally; cancelled, the
    // password stays pending.
    void passwordPrompt() {
        QFETCH(bool, pending);
        QFETCH(bool, projects);
        QFETCH(bool, prompted);
        TScene s;
        QVERIFY(s.Start());
        QCOMPARE(s.inv->Host(), static_cast<TInverterHost*>(s.form.get()));
        qvtest::TOwnInverterContext strayContext;
        TInverter stray(QStringLiteral("Stray"), false, nullptr, strayContext);
        TInverter* asking = projects ? s.inv : &stray;
        asking->Batch.PasswordNeeded = pending;
        static_cast<TInverterHost&>(*s.form).PromptPassword(asking);
        QCOMPARE(s.modal.size(), prompted ? 1 : 0);
        if (prompted) {
            auto* dialog = qobject_cast<TfrmMsgEnterInvPassword*>(s.modal.first());
            QVERIFY(dialog);
            QCOMPARE(dialog->Inverter, static_cast<TParamOwner*>(asking));
            QVERIFY(asking->Batch.PasswordNeeded);
        }
    }

    void compareRefresh_data() {
        QTest::addColumn<bool>("compareOn");
        QTest::addColumn<bool>("parameterView");
        QTest::addColumn<bool>("recomputed");
        QTest::newRow("compare on, parameters shown") << true << true << true;
        QTest::newRow("compare off") << false << true << false;
        QTest::newRow("compare on, project properties shown") << true << false << false;
    }
    // The compare marks of the shown parameter view are computed again and
    // their count reported, only while Compare is on.
    void compareRefresh() {
        QFETCH(bool, compareOn);
        QFETCH(bool, parameterView);
        QFETCH(bool, recomputed);
        TScene s;
        QVERIFY(s.Start());
        s.RecordStatusLine();
        if (compareOn)
            s.Action("acDoCompare")->trigger();
        QCOMPARE(s.Action("acDoCompare")->isChecked(), compareOn);
        if (!parameterView) {
            QVERIFY(s.form->SelectTreeObject(s.form->Session().Project()));
            QCOMPARE(s.form->ActiveGroup(), s.form->Session().Project()->PropertyGroup.get());
        }
        TVisualGroup* master = s.inv->MasterGroup;
        master->DiffCount = -1; // no count yet
        s.status.clear();
        s.inv->Host()->RefreshCompare(s.inv);
        QCOMPARE(master->DiffCount != -1, recomputed);
        QCOMPARE(s.Said(QStringLiteral("Compare: ")), recomputed);
    }
};

QTEST_MAIN(tst_MainHost)
#include "tst_MainHost.moc"
