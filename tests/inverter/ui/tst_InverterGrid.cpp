// The grid of an inverter's view follows the inverter: a value read from the
// drive reaches the shown grid by the event loop alone, a hidden grid waits
// until it is shown, and a grid that outlives its view lets go of it.

#include "comm/InvCommDriver.h"
#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An inverter on a USB driver with three parameters in its master view,
// which a grid shows; the test delivers the driver's replies.
struct TFixture {
    // Idle services for the driver: nobody listens to what it reports.
    TMainServices services;
    TInverterContext context{services};
    TTestClock clock{1000};
    std::shared_ptr<TCommDriverEnv> env = std::make_shared<TCommDriverEnv>(services);
    std::unique_ptr<TInvCommDriver> driver;
    std::unique_ptr<TInverter> inv;
    std::unique_ptr<TParamGrid> grid;
    QList<TInvParam*> params;

    TFixture() {
        env->Clock = &clock;
        driver = std::make_unique<TInvCommDriver>(ecdkUsb, 0, env);
        inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context, clock);
        inv->BoundCommDriver = driver.get();
        inv->MasterGroup->SetColumns({ehiIdentifier, ehiActualValue});
        for (int i = 1; i <= 3; ++i) {
            RInvParamDescriptor d;
            d.Ident = QStringLiteral("A00%1").arg(i);
            d.IdfAddress = 0x10 + i;
            d.Size = 2;
            d.Visible = true;
            d.IdfRangeLow = RInverterValue::Of(0);
            d.IdfRangeHigh = RInverterValue::Of(1000);
            TInvParam* p = inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, inv.get()));
            p->Address = d.IdfAddress;
            inv->MasterGroup->AddParam(p);
            params << p;
        }
        grid = std::make_unique<TParamGrid>(*inv->MasterGroup);
        grid->resize(600, 200);
    }
    ~TFixture() {
        grid.reset();
        inv.reset();
        Turns();
    }
    bool Show() {
        grid->show();
        return QTest::qWaitForWindowExposed(grid.get());
    }
    TVisualGroup& View() const { return *inv->MasterGroup; }
    int Row(const TInvParam* p) const { return int(View().RowOf(View().FindEntry(p))); }
    // The actual value's cell as the grid's model gives it to the grid.
    QString ShownValue(const TInvParam* p) const {
        int column = -1;
        View().FindColumn(ehiActualValue, column);
        return grid->model()->index(Row(p), column).data().toString();
    }
    // A read of the parameter, answered as the driver delivers a reply;
    // the batch completes from the event loop.
    void Read(TInvParam* p, qint32 value) {
        inv->CreateRecept(erkReRead, {p});
        clock.Advance(1);
        p->SetEELastRead(value, true, false, ecaReadBlock);
    }
    // Turns of the event loop, as many as a reply's follow-ups take, and
    // nothing else: no timer, no tick.
    static void Turns() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // The rows the model reported changed, each once.
    static QList<int> ChangedRows(const QSignalSpy& spy) {
        QList<int> rows;
        for (const QList<QVariant>& call : spy)
            for (int r = call[0].toModelIndex().row(); r <= call[1].toModelIndex().row(); ++r)
                rows << r;
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }
};

} // namespace

class tst_InverterGrid : public QObject {
    Q_OBJECT

private slots:
    // A value read from the drive is in the shown grid once the event loop
    // has turned: only its row is reported changed, and no other tick is
    // needed. A turn without replies reports nothing.
    void shownGridFollowsValuesRead() {
        TFixture f;
        QVERIFY(f.Show());
        TFixture::Turns();
        QSignalSpy changed(f.grid->model(), &QAbstractItemModel::dataChanged);
        f.Read(f.params[1], 321);
        QCOMPARE(changed.size(), 0); // reported on the next turn, not inside the reply
        TFixture::Turns();
        QCOMPARE(TFixture::ChangedRows(changed), QList<int>{f.Row(f.params[1])});
        QVERIFY(f.ShownValue(f.params[1]).contains(QStringLiteral("321")));

        changed.clear();
        f.Read(f.params[0], 7);
        f.Read(f.params[2], 8);
        TFixture::Turns();
        QCOMPARE(TFixture::ChangedRows(changed), (QList<int>{f.Row(f.params[0]), f.Row(f.params[2])}));

        changed.clear();
        TFixture::Turns();
        QCOMPARE(changed.size(), 0);
    }

    // A hidden grid is not repainted; shown again, the next change reports
    // every row that changed meanwhile.
    void hiddenGridCatchesUpWhenShown() {
        TFixture f;
        QVERIFY(f.Show());
        TFixture::Turns();
        f.grid->hide();
        QSignalSpy changed(f.grid->model(), &QAbstractItemModel::dataChanged);
        f.Read(f.params[0], 11);
        TFixture::Turns();
        QCOMPARE(changed.size(), 0);

        QVERIFY(f.Show());
        f.Read(f.params[2], 12);
        TFixture::Turns();
        QCOMPARE(TFixture::ChangedRows(changed), (QList<int>{f.Row(f.params[0]), f.Row(f.params[2])}));
        QVERIFY(f.ShownValue(f.params[0]).contains(QStringLiteral("11")));
    }

    // Two grids of one inverter (its master view and another view) both
    // follow it.
    void severalGridsFollowOneInverter() {
        TFixture f;
        QVERIFY(f.Show());
        TVisualGroup group({ehiIdentifier, ehiActualValue}, f.inv.get(), evgParamGroup, f.inv->Context().Views());
        group.AddParam(f.params[1]);
        TParamGrid other(group);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        TFixture::Turns();
        QSignalSpy master(f.grid->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy second(other.model(), &QAbstractItemModel::dataChanged);
        f.Read(f.params[1], 99);
        TFixture::Turns();
        QCOMPARE(TFixture::ChangedRows(master), QList<int>{f.Row(f.params[1])});
        QCOMPARE(TFixture::ChangedRows(second), QList<int>{0});
    }

    // A view freed while its grid lives on (a grid owned elsewhere): the grid
    // lets go of the view, its model and selection at once; focus moving,
    // later values and the grid's own end reach nothing of the view.
    void gridOutlivesItsView() {
        TFixture f;
        QVERIFY(f.Show());
        QLineEdit elsewhere;
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        f.grid->setFocus();
        TVisualGroup* master = f.inv->MasterGroup;
        f.inv->RemoveVisualGroup(master);
        QVERIFY(!f.grid->ShownView());
        QVERIFY(f.grid->isHidden());
        QVERIFY(!f.grid->model());
        elsewhere.activateWindow();
        elsewhere.setFocus();
        QApplication::setActiveWindow(&elsewhere);
        f.Read(f.params[0], 5);
        TFixture::Turns();
        f.grid.reset();
    }
};

QTEST_MAIN(tst_InverterGrid)
#include "tst_InverterGrid.moc"
