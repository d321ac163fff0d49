// The main window's Add Inverter command (Ctrl+I) and the comm port
// selector the property view opens: the user picks a model and its type in
// the dialog, the new inverter joins the project's line, and its Modbus
// address is set in the selector.

#include "support/QvTest.h"

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frmCommResourceSelector.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/ui/frmMain.h"
#include "views/ViewServices.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

namespace {

QStringList Definition() {
    return {QStringLiteral("[inverter]"), QStringLiteral("class=MQ52"), QStringLiteral("region=eu"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_Label"),
            QStringLiteral("name=en \"Label\""), QStringLiteral("address=$1003"), QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=1:\"MQ52-A\",2:\"MQ52-B\""), QStringLiteral("inverterproperty=1")};
}

} // namespace

class tst_frmMainAddInverter : public QObject {
    Q_OBJECT

private slots:
    void addThroughTheDialogAndSetTheAddress();
};

void tst_frmMainAddInverter::addThroughTheDialogAndSetTheAddress() {
    MainServices().Closing = false;
    QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"))
        .setValue(QStringLiteral("Settings/cbStartupAction"), 0);
    QTemporaryDir dir;
    qvtest::WriteStampedIdf(dir, QStringLiteral("Veltrona MQ52.idf"), Definition());

    TfrmMain form;
    form.show();
    QVERIFY(QTest::qWaitFor([&form] { return form.StartupFinished; }, 10000));
    form.Project = std::make_unique<TQVProject>();
    form.Project->Lines.append(new TProductionLine);
    form.Project->Modified = false;
    form.AddInverterDialog()->Detection().DefinitionFolder = dir.path();
    form.UpdateMainActions();

    QStringList seen;
    form.ModalRunner = [&seen](QDialog* d) {
        if (auto* dialog = qobject_cast<TfrmSelectInverter*>(d)) {
            dialog->show();
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("DrawTree"));
            if (!QTest::qWaitFor([tree] { return tree->topLevelItemCount() > 0; }, 5000))
                return 0;
            seen << QStringLiteral("add dialog");
            dialog->FocusRow(dialog->RowOfFile(QStringLiteral("Veltrona MQ52.idf")));
            dialog->ChooseLabel(2);
            dialog->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
            return dialog->result();
        }
        if (auto* selector = qobject_cast<TfrmCommResourceSelector*>(d)) {
            selector->show();
            seen << QStringLiteral("selector");
            selector->findChild<QLineEdit*>(QStringLiteral("edCommResourceVal"))->setText(QStringLiteral("5"));
            selector->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
            return selector->result();
        }
        return 0;
    };

    QAction* add = form.MainAction(QStringLiteral("acAddInverter"));
    QCOMPARE(add->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    add->trigger();
    QCOMPARE(seen, QStringList{"add dialog"});
    const QList<TInverter*> added = form.Inverters->UserInverters();
    QCOMPARE(added.size(), 1);
    TInverter* inv = added.first();
    QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, 2);
    QCOMPARE(inv->ProductionLine, form.Project->Lines.first());
    QVERIFY(form.Project->Modified);
    // The project tree shows and selects the new inverter by its label.
    auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvView"));
    QCOMPARE(TreeNodeObject(tree->currentIndex()), inv);
    QCOMPARE(tree->currentIndex().data().toString().trimmed(), QStringLiteral("MQ52-B"));
    QCOMPARE(form.ActiveInverter, inv);

    form.Project->Modified = false;
    ViewServices().ShowCommResourceSelector(inv);
    QCOMPARE(seen.last(), QStringLiteral("selector"));
    QCOMPARE(inv->ModbusAdrParam->GetAS().Value, 5);
    QVERIFY(form.Project->Modified);
    form.Project->Modified = false; // nothing to ask at closing
    form.close();
}

QTEST_MAIN(tst_frmMainAddInverter)
#include "tst_frmMainAddInverter.moc"
