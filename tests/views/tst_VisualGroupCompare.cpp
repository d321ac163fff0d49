// Compare mode of the parameter views: the compared copies of another
// inverter's view, the glyphs that pick the value columns taking part, the
// scaled comparison with its marks and count, and the differing entries
// that the clipboard copies.

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "support/GridTestInverter.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QTest>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

namespace {

const QList<int> ViewColumns{ehiIdentifier, ehiRange, ehiDefault, ehiOFFLineEdit, ehiActualValue,
                             ehiUnit};

// Two inverters with a master view each; the second is the compare source.
struct TCompareFixture {
    TGridTestInverter inv;
    TGridTestInverter other;
    TMainServices services;
    TViewContext views{services};
    TVisualGroup view{ViewColumns, &inv, evgMaster, views};
    TVisualGroup source{ViewColumns, &other, evgMaster, views};
    TCompareFixture() {
        other.InvName = QStringLiteral("Inv2");
        views.SetCompareMode(true);
    }
    // Compare on against the source (or none) with the columns taking part.
    void CompareOn(const QList<int>& compared, bool withSource) {
        views.SetComparedColumns(compared);
        views.SetCompareGroup(withSource ? &source : nullptr);
        view.SetCompareColumns(withSource ? &source : nullptr);
        view.UpdateCompareHeader();
    }
};

std::optional<qint32> Opt(int v) {
    return v < 0 ? std::nullopt : std::optional<qint32>(v);
}

} // namespace

class TestVisualGroupCompare : public QObject {
    Q_OBJECT
private slots:
    // The copies of the own value columns follow a separator, in the order
    // of the own columns; they go again without a source.
    void comparedCopies() {
        TCompareFixture f;
        f.view.SetColumns({ehiIdentifier, ehiActualValue, ehiUnit, ehiOFFLineEdit, ehiDefault});
        f.view.SortByColumn(ehiUnit);
        f.CompareOn({ehiOFFLineEdit}, true);
        QCOMPARE(f.view.Columns(),
                 (QList<int>{ehiIdentifier, ehiActualValue, ehiUnit, ehiOFFLineEdit, ehiDefault,
                             ehiSeparator, ehiComparedActualValue, ehiComparedOFFLineEdit,
                             ehiComparedDefault}));
        QCOMPARE(f.view.SortHeaderID(), int(ehiUnit));
        // Asked twice, the copies are not doubled.
        f.view.SetCompareColumns(&f.source);
        QCOMPARE(f.view.Columns().count(ehiSeparator), 1);
        QCOMPARE(f.view.CompareCopyWidth(ehiSeparator), 5);
        QCOMPARE(f.view.CompareCopyWidth(ehiComparedDefault), f.view.StoredColumnWidth(ehiDefault));
        // The glyphs: 51 on the columns taking part, 52 on the other value columns.
        QCOMPARE(f.view.CompareGlyph(ehiOFFLineEdit), 51);
        QCOMPARE(f.view.CompareGlyph(ehiComparedOFFLineEdit), 52);
        QCOMPARE(f.view.CompareGlyph(ehiUnit), 0);
        QCOMPARE(f.view.Model()->headerData(3, Qt::Horizontal, TParamGridModel::CompareGlyphRole).toInt(), 51);
        f.view.SetCompareColumns(nullptr);
        QCOMPARE(f.view.Columns(),
                 (QList<int>{ehiIdentifier, ehiActualValue, ehiUnit, ehiOFFLineEdit, ehiDefault}));
        // Compare off, or a view of another kind: no glyphs.
        f.views.SetCompareMode(false);
        f.view.UpdateCompareHeader();
        QCOMPARE(f.view.CompareGlyph(ehiOFFLineEdit), 0);
    }

    // The copies show the compare source's values of the same parameter,
    // each in the source's own scale; a parameter the source lacks shows
    // nothing there.
    void comparedCopiesShowTheSourceValues() {
        TCompareFixture f;
        RTestParam a{QStringLiteral("A001")};
        a.DecimalPlaces = 1;
        a.Default = 500;
        a.User = 505;
        a.Actual = 500;
        RTestParam b{QStringLiteral("A002")};
        b.User = 1;
        TVGroupEntry* ea = f.view.AddParam(f.inv.Add(a));
        TVGroupEntry* eb = f.view.AddParam(f.inv.Add(b));
        RTestParam sa{QStringLiteral("A001")};
        sa.DecimalPlaces = 2;
        sa.Default = 5000;
        sa.User = 6000;
        sa.Actual = 5990;
        f.source.AddParam(f.other.Add(sa));
        f.CompareOn({ehiOFFLineEdit, ehiComparedOFFLineEdit}, true);
        const QAbstractItemModel* model = f.view.Model();
        auto cell = [&](int row, int headerId) {
            return model->data(model->index(row, int(f.view.Columns().indexOf(headerId))), Qt::DisplayRole).toString();
        };
        const int rowA = int(f.view.RowOf(ea));
        const int rowB = int(f.view.RowOf(eb));
        QCOMPARE(cell(rowA, ehiOFFLineEdit), QStringLiteral("50.5"));
        QCOMPARE(cell(rowA, ehiComparedDefault), QStringLiteral("50.00"));
        QCOMPARE(cell(rowA, ehiComparedOFFLineEdit), QStringLiteral("60.00"));
        QCOMPARE(cell(rowA, ehiComparedActualValue), QStringLiteral("59.90"));
        QCOMPARE(cell(rowB, ehiComparedOFFLineEdit), QString());
        QVERIFY(ea->Differs && !eb->Differs);
        // Without a source the view shows no copies and no values of another.
        f.CompareOn({ehiOFFLineEdit}, false);
        QCOMPARE(f.view.CellText(ea, ehiComparedOFFLineEdit), QString());
    }

    // One row compared by the columns taking part. Values: -1 unset.
    void differences_data() {
        QTest::addColumn<QList<int>>("compared");
        QTest::addColumn<bool>("withSource");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("def");
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("sourceDecimals");
        QTest::addColumn<int>("sourceUser");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<bool>("isCompared");
        QTest::addColumn<bool>("differs");
        const QList<int> users{ehiOFFLineEdit, ehiComparedOFFLineEdit};
        const int rw = eatReadWrite;
        // 1.50 at two decimals against 1.5 at one.
        QTest::newRow("1.50 equals 1.5") << users << true << 2 << -1 << 150 << -1 << 1 << 15 << rw
                                         << false << true << false;
        QTest::newRow("1.50 differs from 1.6") << users << true << 2 << -1 << 150 << -1 << 1 << 16
                                               << rw << false << true << true;
        // The other way round: the source has more decimals.
        QTest::newRow("1.5 equals 1.50") << users << true << 1 << -1 << 15 << -1 << 2 << 150 << rw
                                         << false << true << false;
        QTest::newRow("1.5 differs from 1.51") << users << true << 1 << -1 << 15 << -1 << 2 << 151
                                               << rw << false << true << true;
        // Default and actual setting take part: the user setting does not count.
        QTest::newRow("default equals actual")
            << QList<int>{ehiDefault, ehiActualValue} << false << 0 << 7 << 9 << 7 << 0 << -1 << rw
            << false << true << false;
        QTest::newRow("default differs from actual")
            << QList<int>{ehiDefault, ehiActualValue} << false << 0 << 7 << 7 << 8 << 0 << -1 << rw
            << false << true << true;
        // Only one set value among the columns taking part.
        QTest::newRow("single set value") << QList<int>{ehiOFFLineEdit, ehiActualValue} << false << 0
                                          << -1 << 9 << -1 << 0 << -1 << rw << false << false
                                          << false;
        QTest::newRow("no source entry") << users << true << 0 << -1 << 9 << -1 << 0 << -2 << rw
                                         << false << false << false;
        // Inactive parameters are never compared.
        QTest::newRow("inactive") << QList<int>{ehiOFFLineEdit, ehiActualValue} << false << 0 << -1
                                  << 9 << 8 << 0 << -1 << rw << true << false << false;
        QTest::newRow("deactivated by another parameter")
            << QList<int>{ehiOFFLineEdit, ehiActualValue} << false << 0 << -1 << 9 << 8 << 0 << -1
            << int(eatDeactivatedByOtherParam) << false << false << false;
        // One column taking part compares nothing.
        QTest::newRow("one column") << QList<int>{ehiOFFLineEdit} << false << 0 << 1 << 9 << 8 << 0
                                    << -1 << rw << false << false << false;
    }
    void differences() {
        QFETCH(QList<int>, compared);
        QFETCH(bool, withSource);
        QFETCH(int, decimals);
        QFETCH(int, def);
        QFETCH(int, user);
        QFETCH(int, actual);
        QFETCH(int, sourceDecimals);
        QFETCH(int, sourceUser);
        QFETCH(int, access);
        QFETCH(bool, inactive);
        QFETCH(bool, isCompared);
        QFETCH(bool, differs);
        TCompareFixture f;
        RTestParam t{QStringLiteral("A001")};
        t.DecimalPlaces = decimals;
        t.Default = Opt(def);
        t.User = Opt(user);
        t.Actual = Opt(actual);
        TInvParam* p = f.inv.Add(t);
        p->Deactivated = inactive;
        p->CurAccessType = quint8(access);
        TVGroupEntry* e = f.view.AddParam(p);
        if (sourceUser != -2) {
            RTestParam s{QStringLiteral("A001")};
            s.DecimalPlaces = sourceDecimals;
            s.User = Opt(sourceUser);
            f.source.AddParam(f.other.Add(s));
        }
        f.CompareOn(compared, withSource);
        QCOMPARE(e->Compared, isCompared);
        QCOMPARE(e->Differs, differs);
        QCOMPARE(f.view.DiffCount, differs ? 1 : 0);
        QCOMPARE(DifferingEntries(&f.view).size(), differs ? 1 : 0);
        // Painting keeps the marks as they are.
        f.view.BeforePaint();
        QCOMPARE(e->Differs, differs);
        QCOMPARE(f.view.CellMarks(e, compared.first(), false).Frame == emcMark, differs);
        // Compare off: no differing entries to copy.
        f.views.SetCompareMode(false);
        QVERIFY(DifferingEntries(&f.view).isEmpty());
    }

    // No source: the copies are absent and the own columns compare with
    // each other; a row without a grid row is marked but not counted.
    void ownColumnsWithoutSource() {
        TCompareFixture f;
        RTestParam a{QStringLiteral("A001")};
        a.User = 5;
        a.Actual = 6;
        RTestParam b{QStringLiteral("A002")};
        b.User = 5;
        b.Actual = 5;
        RTestParam c{QStringLiteral("A003")};
        c.User = 1;
        c.Actual = 2;
        TVGroupEntry* ea = f.view.AddParam(f.inv.Add(a));
        TVGroupEntry* eb = f.view.AddParam(f.inv.Add(b));
        TVGroupEntry* ec = f.view.AddParam(f.inv.Add(c), false);
        f.CompareOn({ehiOFFLineEdit, ehiActualValue, ehiComparedOFFLineEdit}, false);
        QVERIFY(!f.view.Columns().contains(ehiSeparator));
        QVERIFY(!f.view.Columns().contains(ehiComparedOFFLineEdit));
        QVERIFY(ea->Differs && !eb->Differs && ec->Differs);
        QCOMPARE(f.view.DiffCount, 1);
        QCOMPARE(DifferingEntries(&f.view), (QList<TVGroupEntry*>{ea, ec}));
    }

    // A glyph click inside its area toggles the column in the compared
    // columns, reports the count and sorts the differences first.
    void glyphClickToggles() {
        TCompareFixture f;
        for (const char* id : {"A001", "A002", "A003"}) {
            RTestParam t{QString::fromLatin1(id)};
            t.User = 5;
            t.Actual = QByteArray(id) == "A003" ? 6 : 5;
            f.view.AddParam(f.inv.Add(t));
        }
        QList<int> stored;
        QObject::connect(&f.views, &TViewContext::ComparedColumnToggled, &f.views,
                         [&](TVisualGroup* view, int id) {
                             QCOMPARE(view, &f.view);
                             stored << id;
                         });
        f.CompareOn({ehiOFFLineEdit}, false);
        QCOMPARE(f.view.DiffCount, 0);
        int column = -1;
        QVERIFY(f.view.FindColumn(ehiActualValue, column));
        f.view.HeaderClick(column, 85, 0, 100);
        QCOMPARE(stored, QList<int>{ehiActualValue});
        QCOMPARE(f.views.ComparedColumns(), (QList<int>{ehiOFFLineEdit, ehiActualValue}));
        QCOMPARE(f.view.CompareGlyph(ehiActualValue), 51);
        QCOMPARE(f.view.DiffCount, 1);
        QCOMPARE(f.view.SortHeaderID(), int(ehiOFFLineEdit));
        QCOMPARE(f.view.RowEntry(0)->Param->Desc().Ident, QStringLiteral("A003"));
        // Exactly 21 or 9 pixels left of the right edge: no toggle.
        for (int x : {79, 91}) {
            f.view.HeaderClick(column, x, 0, 100);
            QCOMPARE(f.view.CompareGlyph(ehiActualValue), 51);
        }
        f.view.HeaderClick(column, 80, 0, 100);
        QCOMPARE(f.view.CompareGlyph(ehiActualValue), 52);
        QCOMPARE(f.views.ComparedColumns(), QList<int>{ehiOFFLineEdit});
        QCOMPARE(f.view.DiffCount, 0);
    }

    // A source view that goes is no longer the compare source.
    void sourceFreed() {
        TCompareFixture f;
        auto gone = std::make_unique<TVisualGroup>(ViewColumns, &f.other, evgParamGroup, f.views);
        f.views.SetCompareGroup(gone.get());
        // The windows hear of it going, and of the source changing.
        QList<TVisualGroup*> destroyed;
        QList<TVisualGroup*> sources;
        // Goes before the lists: the fixture's own views, freed last, tell no one.
        QObject watcher;
        QObject::connect(&f.views, &TViewContext::ViewDestroyed, &watcher,
                         [&](TVisualGroup* view) { destroyed << view; });
        QObject::connect(&f.views, &TViewContext::CompareGroupChanged, &watcher,
                         [&](TVisualGroup* view) { sources << view; });
        TVisualGroup* goneView = gone.get();
        gone.reset();
        QCOMPARE(f.views.CompareGroup(), nullptr);
        QCOMPARE(destroyed, QList<TVisualGroup*>{goneView});
        QCOMPARE(sources, QList<TVisualGroup*>{nullptr});
    }
};

QTEST_GUILESS_MAIN(TestVisualGroupCompare)
#include "tst_VisualGroupCompare.moc"
