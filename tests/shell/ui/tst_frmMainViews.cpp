// The main window's view holder: the selected view is shown there, one at a
// time, with its caption; a view that goes takes its grid along; a column
// the user drags is stored as the column layout and applied to every
// parameter view.

#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "common/Settings.h"
#include "shell/ui/frmMain.h"
#include "support/ui/MainWindow.h"
#include "views/ViewContext.h"
#include "support/GridTestInverter.h"
#include "support/QvTest.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridHeader.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

namespace {

struct TWindow {
    TTestClock clock{1000};
    TMainServices services{clock};
    TTroubleReport troubleReport;
    qvtest::TMainWindow form;
    // The session's settings store reads and writes `userFile` (empty: the
    // user's own) from its start on.
    explicit TWindow(const QString& userFile = {}) {
        if (!userFile.isEmpty())
            form.SetBeforeStart([userFile](TQvSession& session) { session.Settings()->SetUserFile(userFile); });
        form.Make(services, clock, troubleReport);
    }
    QStackedWidget* holder() const {
        return form->findChild<QStackedWidget*>(QStringLiteral("pnVisualGroupHolder"));
    }
    QString caption() const {
        return form->findChild<QLabel*>(QStringLiteral("lbViewCaption"))->text();
    }
};

const QList<int> Columns{ehiIdentifier, ehiName, ehiOFFLineEdit};

} // namespace

class TestfrmMainViews : public QObject {
    Q_OBJECT

private slots:
    void showsOneViewAtATime() {
        TWindow w;
        TGridTestInverter inv{w.services};
        auto master = std::make_unique<TVisualGroup>(Columns, &inv, evgMaster, w.form->Session().ViewContext());
        master->Name = QStringLiteral("All parameters");
        master->AddParam(inv.Add(RTestParam{QStringLiteral("A001")}));
        TVisualGroup properties({ehiGenProperty, ehiGenValue}, &inv, evgProperties,
                                w.form->Session().ViewContext());

        w.form->SelectGroup(master.get());
        QCOMPARE(w.form->ActiveGroup(), master.get());
        TParamGrid* grid = w.form->GridOf(master.get());
        QVERIFY(grid);
        QCOMPARE(w.holder()->currentWidget(), grid);
        QCOMPARE(w.caption(), QStringLiteral(" All parameters"));
        QVERIFY(master->IsShown());
        QCOMPARE(master->FocusedEntry(), master->FirstEntry()); // the first row is focused

        w.form->SelectGroup(&properties);
        QCOMPARE(w.form->ActiveGroup(), &properties);
        QVERIFY(!master->IsShown());
        QCOMPARE(w.holder()->currentWidget(), w.form->GridOf(&properties));
        QCOMPARE(w.caption(), QStringLiteral(" Inv1"));

        // The same grid again when the view comes back.
        w.form->SelectGroup(master.get());
        QCOMPARE(w.form->GridOf(master.get()), grid);

        master.reset();
        QCOMPARE(w.form->ActiveGroup(), nullptr);
        QCOMPARE(w.holder()->count(), 1);
    }

    void columnDragStoresLayout() {
        TWindow w;
        TGridTestInverter inv{w.services};
        TVisualGroup master(Columns, &inv, evgMaster, w.form->Session().ViewContext());
        TVisualGroup group(Columns, &inv, evgParamGroup, w.form->Session().ViewContext());
        w.form->SelectGroup(&master);
        TParamGrid* grid = w.form->GridOf(&master);
        // The user drags the User setting column to the front.
        grid->GridHeader()->moveSection(2, 0);
        QTRY_COMPARE(group.Columns(), QList<int>({ehiOFFLineEdit, ehiIdentifier, ehiName}));
        QCOMPARE(master.Columns(), QList<int>({ehiOFFLineEdit, ehiIdentifier, ehiName}));
        QCOMPARE(w.form->Session().Settings()->Array(TOptionKey::ViewColumns),
                 TSettingArray({4, 100, 0, 100, 15, 100}));
        // The grid shows the new order as its own.
        QCOMPARE(grid->DisplayOrder(), QList<int>({0, 1, 2}));
    }

    // The master views' columns are the same at the first start, after the
    // settings are loaded and after a normal exit and a restart, and show
    // the actual setting read from the drive with its unit and status.
    void defaultColumnsSurviveRestart() {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("Quorvel.conf"));
        const QList<int> expected{ehiIdentifier, ehiName,  ehiRange, ehiDefault,
                                  ehiOFFLineEdit, ehiActualValue, ehiUnit, ehiStatus};
        {
            TWindow w(store);
            QCOMPARE(w.form->Session().InverterContext().MasterColumns(), expected);
            w.form->Session().Settings()->RegisterOptions(TSettingDefaults{});
            w.form->Session().Settings()->Load();
            QCOMPARE(w.form->Session().InverterContext().MasterColumns(), expected);
            QVERIFY(w.form->Session().Settings()->Save(true, true));
        }
        TWindow w(store);
        w.form->Session().Settings()->RegisterOptions(TSettingDefaults{});
        w.form->Session().Settings()->Load();
        QCOMPARE(w.form->Session().InverterContext().MasterColumns(), expected);
    }
};

QTEST_MAIN(TestfrmMainViews)
#include "tst_frmMainViews.moc"
