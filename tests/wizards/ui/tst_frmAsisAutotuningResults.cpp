// The auto-tuning window's result page against the driver service
// simulator: after a successful run the measured motor constants appear in
// a parameter view of the preview kind, whose grid shows the identifier,
// name and actual setting (value and unit) of each result parameter as read
// from the drive; an error result shows no view.

#include "comm/InvCommDriver.h"
#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "shell/CommServices.h"
#include "views/HeaderColumn.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "wizards/ui/frmAsisAutotuning.h"

#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QPushButton>
#include <QtTest>

namespace {

// Builds the definition that the rig writes as mv52.idf: an [inverter] section, then one
// [parameter] section per call of the param lambda. The test looks the H parameters up by these
// identifiers and expects these names in the grid, so a change here needs the same change in its
// rows table.
QStringList Definition() {
    QStringList lines{QStringLiteral("Auto-tuning drive for the result view test."), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=MV52"),
                      QStringLiteral("region=eu")};
    // Appends one section to the captured list. A parameter with a unit also gets one decimal
    // place, so a raw 123 in Ohm reads 12.3; an empty unit leaves both lines out. The address is
    // written as four hex digits, 0x1520 as $1520.
    const auto param = [&lines](const char* ident, const char* name, int address, const char* unit) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(name) + QLatin1Char('"')
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=5000");
        if (*unit)
            lines << QStringLiteral("unit=") + QLatin1String(unit) << QStringLiteral("decimalplaces=1");
    };
    param("A002", "Run source", 0x1202, "");
    param("H001", "Auto-tuning", 0x1501, "");
    param("H020", "Motor resistance R1", 0x1520, "Ohm");
    param("H021", "Motor resistance R2", 0x1521, "Ohm");
    param("H023", "No-load current", 0x1523, "A");
    return lines;
}

// The frames carry the definition's address minus one.
QByteArray Dump() {
    // Values are in hex. H020 at $1520 is read from reg 151f, where 7b is 123; H021 takes 2d,
    // which is 45, from reg 1520; H023 takes 41, which is 65, from reg 1522. Reg 1521 would be
    // address $1522, which the definition does not use.
    return "# class-26 drive with its measured constants\n"
           "slave 1\n"
           "reg 1201 3\n"
           "reg 1500 0\n"
           "reg 151f 7b\n"
           "reg 1520 2d\n"
           "reg 1521 0\n"
           "reg 1522 41\n"
           "reg 6 2a\n"
           "reg 7 2a\n";
}

} // namespace

class tst_frmAsisAutotuningResults : public QObject {
    Q_OBJECT
private slots:
    void resultsShowInAParameterView_data();
    void resultsShowInAParameterView();
};

// The flag picks the observation button the test presses, and with it the outcome the assistant is
// told.
void tst_frmAsisAutotuningResults::resultsShowInAParameterView_data() {
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << true;
    QTest::newRow("error") << false;
}

void tst_frmAsisAutotuningResults::resultsShowInAParameterView() {
    QFETCH(bool, success);
    qvtest::TDriveRig rig;
    qvtest::TScriptedPrompt prompt(rig.rigServices);
    // Any message box is answered with OK, so the run does not depend on how many appear.
    prompt.Always(qvtest::EAsk::MessageBox, IDOK);
    rig.WriteDefinition(QStringLiteral("mv52.idf"), Definition());
    rig.WriteDump(QStringLiteral("mv52.qvdump"), Dump());
    QVERIFY(rig.StartServiceSim());
    rig.StartComm();
    rig.ConnectServiceSim();
    rig.context.projectOpen = true;
    TInverter* inv = rig.AddInverter(QStringLiteral("Tuned"));
    QVERIFY(inv);
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    // Registration comes through the event loop, which this wait keeps running. The window is
    // opened only after it, so Start meets a working link.
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);

    TfrmAsisAutotuning::TContext context;
    context.Inverters = &rig.context;
    context.ActiveInverter = [inv] { return inv; };
    context.InProject = [](const TInverter*) { return true; };
    // The control bar the assistant presses: On-line puts the inverter
    // on-line at once.
    struct TBar final : TAsisAutotuningOwner {
        // Only the on-line command has an effect; other presses are ignored. The bar is declared
        // before the window because the context keeps a bare pointer to it, and locals are
        // destroyed in reverse order.
        void PressBar(TInverter* i, int command) override {
            if (command == ecbOnLine)
                i->SetOnLineMode(eolmOnLine, eolmOnLine);
        }
    } bar;
    context.Assistant.Owner = &bar;
    TfrmAsisAutotuning window(rig.rigServices, context);
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("btStart"))->click();
    // The button exists from the start but becomes visible only when the assistant reaches the
    // observation step, hence the wait before the click.
    auto* observed = window.findChild<QPushButton*>(
        QLatin1String(success ? "btObservedSuccess" : "btObservedError"));
    QTRY_VERIFY_WITH_TIMEOUT(observed->isVisible(), 15000);
    observed->click();
    // Both outcomes end on the Result panel, so the panel alone does not tell them apart; the
    // checks below do.
    QTRY_COMPARE_WITH_TIMEOUT(window.Assistant().Panel(), TAsisAutotuning::EPanel::Result, 30000);
    auto* grid = window.findChild<TParamGrid*>(QStringLiteral("vgReadOutResults"));
    // After an error the grid may be absent or merely hidden; both count as showing no result.
    if (!success) {
        QVERIFY(!window.ResultView());
        QVERIFY(!grid || !grid->isVisible());
        window.close();
        rig.StopComm();
        return;
    }
    QVERIFY(grid && grid->isVisible());
    TVisualGroup* view = window.ResultView();
    QVERIFY(view);
    QCOMPARE(view->Kind, evgPreview);
    const QAbstractItemModel* model = grid->model();
    QCOMPARE(model->columnCount(), 3);
    // Captions are compared through GetHeaderIDCaption, so the check is on which column stands
    // where and not on its wording.
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), GetHeaderIDCaption(ehiIdentifier));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), GetHeaderIDCaption(ehiName));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), GetHeaderIDCaption(ehiActualValue));
    // The rows fill in once the result batch has read them.
    QTRY_VERIFY_WITH_TIMEOUT(!inv->HasReceptOfKinds({erkAsisATResult}), 15000);
    // Raw values as the dump holds them, in the order the grid lists them.
    const struct {
        const char* ident;
        const char* name;
        int value;
    } rows[] = {{"H020", "Motor resistance R1", 123}, {"H021", "Motor resistance R2", 45},
                {"H023", "No-load current", 65}};
    // Three rows: A002 and H001 are in the definition too but are no results.
    QCOMPARE(model->rowCount(), int(std::size(rows)));
    for (int r = 0; r < int(std::size(rows)); ++r) {
        TInvParam* p = inv->Params.FindByIdentifier(QLatin1String(rows[r].ident));
        QVERIFY(p);
        QCOMPARE(p->GetAS().Value, rows[r].value);
        QCOMPARE(model->index(r, 0).data().toString(), QLatin1String(rows[r].ident));
        QCOMPARE(model->index(r, 1).data().toString(), QLatin1String(rows[r].name));
        const QString shown = model->index(r, 2).data().toString();
        // The cell must equal the parameter's own text, and that text must hold the scaled number:
        // 65 / 10.0 gives "6.5". It is a contains check because the unit stands in the same cell.
        QCOMPARE(shown, p->GetColumnText(ehiActualValue));
        QVERIFY2(shown.contains(QString::number(rows[r].value / 10.0, 'f', 1)), qPrintable(shown));
    }
    // Closing frees the view with the page.
    window.close();
    // A second show must not bring back the view of the run before.
    window.show();
    QVERIFY(!window.ResultView());
    window.close();
    rig.StopComm();
}

QTEST_MAIN(tst_frmAsisAutotuningResults)
#include "tst_frmAsisAutotuningResults.moc"
