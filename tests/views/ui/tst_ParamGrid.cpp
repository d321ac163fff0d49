// The parameter grid as its user sees it: painted marks read back from the
// screen, header clicks and hints, keys that start an edit, repaints that
// touch only the rows that changed, and the drag of selected rows.

#include "common/MainServices.h"
#include "common/Settings.h"
#include "support/GridTestInverter.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridDelegate.h"
#include "views/ui/ParamGridHeader.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

namespace {

const QList<int> Columns{ehiIdentifier, ehiDescription, ehiRange, ehiDefault, ehiOFFLineEdit,
                         ehiStatus};

// Rows: A001 in range at its default, A002 out of range, A003 differing
// from its default, A004 read-only, A005 with a menu.
struct TFixture {
    TGridTestInverter inv;
    TMainServices services;
    TViewContext views{services};
    TVisualGroup view;
    std::unique_ptr<TParamGrid> grid;

    // `settings`: the views' settings store (none: the built-in options).
    explicit TFixture(Enum_VGroupKind kind = evgMaster, TSettings* settings = nullptr)
        : view(Columns, &inv, kind, views) {
        views.SetSettings(settings);
        view.BulkAdd = true;
        for (const char* id : {"A001", "A002", "A003", "A004", "A005"}) {
            RTestParam t{QString::fromLatin1(id)};
            t.Low = 0;
            t.High = 100;
            t.Default = 50;
            t.User = 50;
            view.AddParam(inv.Add(t));
        }
        param("A002")->UserSetting.Value = 500;
        param("A003")->UserSetting.Value = 60;
        param("A004")->EditDesc().AccessType = eatReadonly;
        param("A004")->CurAccessType = eatReadonly;
        view.BulkAdd = false;
        view.Resort();
        grid = std::make_unique<TParamGrid>(view);
        grid->resize(900, 300);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    }
    TInvParam* param(const char* id) const { return inv.FindParam(QString::fromLatin1(id)); }
    int row(const char* id) const { return int(view.RowOf(view.FindEntry(param(id)))); }
    int column(int headerId) const {
        int c = -1;
        view.FindColumn(headerId, c);
        return c;
    }
    QImage screen() const { return grid->viewport()->grab().toImage(); }
    // A point in the right part of a cell, clear of its text.
    QPoint fillPoint(const char* id, int headerId) const {
        const QRect r = grid->CellRect(row(id), column(headerId));
        return QPoint(r.right() - 6, r.center().y());
    }
    void focusRow(const char* id) {
        view.UnselectAll();
        view.SetFocusedEntry(view.FindEntry(param(id)));
        view.SelectEntry(view.FindEntry(param(id)));
        grid->setFocus();
    }
};

int ParamGridGlyphRoom() { return TParamGridHeader::GlyphRoom; }

QColor At(const QImage& image, QPoint p) {
    return image.pixelColor(p);
}

} // namespace

class TestParamGrid : public QObject {
    Q_OBJECT

private slots:
    // The fills of the user-setting cells: green when editable and in range,
    // red out of range, none when not editable; a range that is not
    // consistent is red in the range column.
    void paintedFills_data() {
        QTest::addColumn<QString>("ident");
        QTest::addColumn<int>("headerId");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("in range, editable")
            << "A001" << int(ehiOFFLineEdit) << QColor(192, 220, 192);
        QTest::newRow("out of range") << "A002" << int(ehiOFFLineEdit) << QColor(255, 0, 0);
        QTest::newRow("read-only: no fill")
            << "A004" << int(ehiOFFLineEdit) << QApplication::palette().color(QPalette::Base);
        QTest::newRow("description: no fill")
            << "A002" << int(ehiDescription) << QApplication::palette().color(QPalette::Base);
    }
    void paintedFills() {
        QFETCH(QString, ident);
        QFETCH(int, headerId);
        QFETCH(QColor, colour);
        TFixture f;
        const QByteArray id = ident.toLatin1();
        QCOMPARE(At(f.screen(), f.fillPoint(id.constData(), headerId)), colour);
    }

    // The default mark sits at the bottom left of a user setting that differs
    // from its default, and only there.
    void defaultMark() {
        TFixture f;
        const QImage image = f.screen();
        const QColor mark(255, 175, 127);
        for (const char* id : {"A001", "A003"}) {
            const QRect r = f.grid->CellRect(f.row(id), f.column(ehiOFFLineEdit));
            const QPoint corner(r.left() + 1, r.bottom() - 2);
            QCOMPARE(At(image, corner) == mark, QByteArray(id) == "A003");
        }
    }

    // A selected row shows frames: the out-of-range cell keeps a red outline
    // around the selection colour.
    void selectedRowFrame() {
        TFixture f;
        f.focusRow("A002");
        QApplication::processEvents();
        const QImage image = f.screen();
        const QRect r = f.grid->CellRect(f.row("A002"), f.column(ehiOFFLineEdit));
        QCOMPARE(At(image, QPoint(r.left(), r.center().y())), QColor(255, 0, 0));
        QVERIFY(At(image, f.fillPoint("A002", ehiOFFLineEdit)) != QColor(255, 0, 0));
    }

    // After a poll changed some values only their rows are painted again.
    void onlyChangedRowsRepainted() {
        TFixture f;
        f.view.RepaintChangedRows();
        QApplication::processEvents();
        const TParamGridDelegate* delegate = f.grid->Delegate();
        const qint64 before = delegate->PaintCount();
        f.param("A003")->UserSetting.Value = 70;
        f.param("A003")->BumpChangeCount();
        f.view.RepaintChangedRows();
        QTRY_VERIFY(delegate->PaintCount() - before > 0);
        QApplication::processEvents();
        QCOMPARE(delegate->PaintCount() - before, qint64(Columns.size()));
    }

    // A click on a sortable header sorts; the hint shows while it is pressed.
    void headerClickSortsAndHints() {
        TFixture f;
        TParamGridHeader* header = f.grid->GridHeader();
        const int c = f.column(ehiOFFLineEdit);
        const QPoint inSection(header->sectionViewportPosition(c) + 10, header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, inSection);
        QVERIFY(header->HintWindow());
        QVERIFY(header->HintWindow()->isVisible());
        QCOMPARE(header->HintWindow()->text(), QStringLiteral("Sort by field colour"));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, inSection);
        QVERIFY(!header->HintWindow()->isVisible());
        QCOMPARE(f.view.SortHeaderID(), int(ehiOFFLineEdit));
        QCOMPARE(f.view.RowEntry(0)->Param, f.param("A002")); // out of range first
        QVERIFY(!header->isSortIndicatorShown()); // colour sorts show no glyph
    }

    // Keys on a focused row: Enter opens the editor of the user setting; a
    // digit opens it with the digit typed; on a row that cannot be edited a
    // digit does nothing.
    void keysStartEdit() {
        TFixture f;
        f.focusRow("A001");
        QTest::keyClick(f.grid.get(), Qt::Key_Return);
        QVERIFY(f.grid->Delegate()->Editor());
        QCOMPARE(f.view.EditingEntry, f.view.FindEntry(f.param("A001")));
        f.view.EndEdit();
        QTRY_VERIFY(!f.grid->Delegate()->Editor());

        f.focusRow("A003");
        QTest::keyClick(f.grid.get(), Qt::Key_5, {}, -1);
        auto* edit = qobject_cast<QLineEdit*>(f.grid->Delegate()->Editor());
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("5"));
        f.view.EndEdit();
        QTRY_VERIFY(!f.grid->Delegate()->Editor());

        f.focusRow("A004");
        QTest::keyClick(f.grid.get(), Qt::Key_5);
        QVERIFY(!f.grid->Delegate()->Editor());
    }

    // The read-only mode of the settings, switched on while a user setting
    // is being typed: the editor goes without its text, the cells lose the
    // fill of editable ones (seen on a row that is not selected) and no key
    // opens an editor; switched off, the cells can be edited again.
    void readOnlyModeFollowed() {
        QTemporaryDir dir;
        TSettings settings;
        settings.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        TFixture f(evgMaster, &settings);
        const QColor editableFill(192, 220, 192);
        QCOMPARE(At(f.screen(), f.fillPoint("A003", ehiOFFLineEdit)), editableFill);
        f.focusRow("A001");
        QTest::keyClick(f.grid.get(), Qt::Key_7, {}, -1);
        QVERIFY(f.grid->Delegate()->Editor());

        settings.SetOption(TOptionKey::ReadOnlyMode, true);
        QVERIFY(!f.grid->Delegate()->Editor());
        QVERIFY(!f.view.EditingEntry);
        QCOMPARE(f.param("A001")->UserSetting.Value, 50);
        QCOMPARE(At(f.screen(), f.fillPoint("A003", ehiOFFLineEdit)),
                 QApplication::palette().color(QPalette::Base));
        f.focusRow("A001");
        QTest::keyClick(f.grid.get(), Qt::Key_Return);
        QVERIFY(!f.grid->Delegate()->Editor());

        settings.SetOption(TOptionKey::ReadOnlyMode, false);
        QCOMPARE(At(f.screen(), f.fillPoint("A003", ehiOFFLineEdit)), editableFill);
        QTest::keyClick(f.grid.get(), Qt::Key_Return);
        QVERIFY(f.grid->Delegate()->Editor());
        f.view.EndEdit();
        QTRY_VERIFY(!f.grid->Delegate()->Editor());
    }

    // The width the user drags a column to is kept under 100 + its header id
    // and is what the next grid over the store starts with.
    void columnWidthKeptUnderItsId() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        TSettings settings;
        settings.SetUserFile(file);
        {
            TFixture f(evgMaster, &settings);
            f.grid->setColumnWidth(f.column(ehiDescription), 141);
            f.view.SaveColumnWidths();
        }
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Settings/SettID101")).toInt(), 141);
        TFixture again(evgMaster, &settings);
        QCOMPARE(again.grid->GridColumnWidth(again.column(ehiDescription)), 141);
    }

    // One click on an editable cell opens its editor; a double click on a row
    // that is focused but not selected does not.
    void clicksStartEdit() {
        TFixture f;
        const QRect r = f.grid->CellRect(f.row("A001"), f.column(ehiOFFLineEdit));
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY(f.grid->Delegate()->Editor());
        f.view.EndEdit();
        QTRY_VERIFY(!f.grid->Delegate()->Editor());

        f.view.UnselectAll();
        f.view.SetFocusedEntry(f.view.FindEntry(f.param("A003")));
        f.view.EditFocusedRow();
        QVERIFY(!f.grid->Delegate()->Editor());
        f.view.SelectEntry(f.view.FindEntry(f.param("A003")));
        f.view.EditFocusedRow();
        QVERIFY(f.grid->Delegate()->Editor());
    }

    // The grid publishes where its rows are for the monitor's thread.
    void publishesGeometry() {
        TFixture f;
        f.focusRow("A003");
        QApplication::processEvents();
        const TVGroupEntry* e = f.view.FindEntry(f.param("A003"));
        const QRect rect = f.view.GetEntryRect(e);
        QCOMPARE(rect.top(), f.grid->CellRect(f.row("A003"), 0).top());
        QVERIFY(rect.height() > 0);
        QVERIFY(f.view.IsEntrySelected(e));
    }

    // Hints: a cell whose text fits shows none, unless it is the identifier.
    void cellHints() {
        TFixture f;
        QCOMPARE(f.grid->CellHintAt(f.row("A001"), f.column(ehiDefault)), QString());
        QCOMPARE(f.grid->CellHintAt(f.row("A001"), f.column(ehiIdentifier)),
                 QStringLiteral("A001  A001 name\r\nA001 description"));
        f.grid->setColumnWidth(f.column(ehiDescription), 20);
        QCOMPARE(f.grid->CellHintAt(f.row("A001"), f.column(ehiDescription)),
                 QStringLiteral("A001 description"));
        // The status dot says what it means.
        f.param("A001")->UserSetting.Changed = true;
        f.param("A003")->UserSetting.Changed = false;
        QCOMPARE(f.grid->CellHintAt(f.row("A001"), f.column(ehiStatus)),
                 QStringLiteral("User setting changed"));
        QCOMPARE(f.grid->CellHintAt(f.row("A003"), f.column(ehiStatus)),
                 QStringLiteral("User setting as read from the inverter or set to its default"));
    }

    // Hovering a status dot shows what it means in a tool tip.
    void statusDotShowsItsMeaning() {
        TFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
        f.param("A001")->UserSetting.Changed = true;
        const QRect cell = f.grid->CellRect(f.row("A001"), f.column(ehiStatus));
        QVERIFY(f.grid->viewport()->rect().contains(cell.center()));
        QHelpEvent hover(QEvent::ToolTip, cell.center(), f.grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(f.grid->viewport(), &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("User setting changed"));
        QToolTip::hideText();
    }

    // The last column reaches the grid's right edge, while the width kept
    // for it stays the one it was given; moved away from the end, it gets
    // that width back and the new last column stretches.
    // Compare with another inverter's view: the copies come at the right
    // with their whole captions and are scrolled into sight; they show the
    // other view's values; the Identifier column stays in sight.
    void comparedCopiesInSight() {
        TFixture f;
        TGridTestInverter other;
        other.InvName = QStringLiteral("Inv2");
        TVisualGroup source(Columns, &other, evgMaster, f.views);
        RTestParam t{QStringLiteral("A003")};
        t.Default = 50;
        t.User = 77;
        source.AddParam(other.Add(t));
        QHeaderView* h = f.grid->header();
        QCOMPARE(f.grid->horizontalScrollBar()->value(), 0);
        f.views.SetCompareMode(true);
        f.views.SetCompareGroup(&source);
        f.views.SetComparedColumns({ehiOFFLineEdit, ehiComparedOFFLineEdit});
        f.view.SetCompareColumns(&source);
        f.view.UpdateCompareHeader();
        const int user = f.column(ehiComparedOFFLineEdit);
        const int def = f.column(ehiComparedDefault);
        QVERIFY(user > 0 && def > 0);
        for (int c : {user, def}) {
            const QString caption = f.view.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            QVERIFY2(h->sectionSize(c) >= h->fontMetrics().horizontalAdvance(caption) + ParamGridGlyphRoom(),
                     qPrintable(caption));
        }
        // In sight: from the separator to the last copy's right end.
        const int separator = f.column(ehiSeparator);
        QTRY_VERIFY(f.grid->horizontalScrollBar()->value() > 0);
        QVERIFY(h->sectionViewportPosition(separator) >= 0);
        QVERIFY(h->sectionViewportPosition(user) + h->sectionSize(user) <= f.grid->viewport()->width());
        QCOMPARE(f.grid->model()->index(f.row("A003"), user).data().toString(), QStringLiteral("77"));
        QCOMPARE(f.grid->model()->index(f.row("A001"), user).data().toString(), QString());
        // The Identifier column, scrolled away with the rest, stays in sight
        // at the left edge beside the copies, its rows level with the grid's.
        const int ident = f.column(ehiIdentifier);
        QVERIFY(h->sectionViewportPosition(ident) < 0);
        QTreeView* frozen = f.grid->FrozenColumns();
        QVERIFY(frozen && frozen->isVisible());
        QCOMPARE(frozen->geometry().left(), f.grid->viewport()->geometry().left());
        QCOMPARE(frozen->width(), h->sectionSize(ident));
        for (int c = 0; c < h->count(); ++c)
            QCOMPARE(frozen->isColumnHidden(c), c != ident);
        const QModelIndex a003 = f.grid->model()->index(f.row("A003"), ident);
        QCOMPARE(a003.data().toString(), QStringLiteral("A003"));
        QCOMPARE(frozen->viewport()->mapTo(f.grid.get(), frozen->visualRect(a003).topLeft()).y(),
                 f.grid->viewport()->mapTo(f.grid.get(), f.grid->visualRect(a003).topLeft()).y());
        // Scrolled back: the grid shows the column itself.
        f.grid->horizontalScrollBar()->setValue(0);
        QVERIFY(!frozen->isVisible());
        f.view.SetCompareColumns(nullptr);
    }

    void lastColumnStretches() {
        TFixture f;
        QHeaderView* h = f.grid->header();
        const auto rightEdge = [&](int column) {
            return h->sectionViewportPosition(column) + h->sectionSize(column);
        };
        const int status = f.column(ehiStatus);
        QCOMPARE(h->logicalIndex(h->count() - 1), status);
        QCOMPARE(rightEdge(status), f.grid->viewport()->width());
        QVERIFY(h->sectionSize(status) > f.view.StoredColumnWidth(ehiStatus));
        QCOMPARE(f.grid->GridColumnWidth(status), f.view.StoredColumnWidth(ehiStatus));

        h->moveSection(h->visualIndex(status), 0);
        QCOMPARE(h->sectionSize(status), f.view.StoredColumnWidth(ehiStatus));
        const int last = h->logicalIndex(h->count() - 1);
        QVERIFY(last != status);
        QCOMPARE(rightEdge(last), f.grid->viewport()->width());
        QCOMPARE(f.grid->GridColumnWidth(last),
                 f.view.StoredColumnWidth(f.view.ColumnHeaderID(last)));
    }

    // The selected rows of a parameter group or master view can be dragged:
    // the drag names its grid, which a drop finds while it lives. Other
    // views' rows, or none selected, give no drag; a drag naming another
    // process's grid or a grid gone finds none.
    void dragNamesTheGrid_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("dragged");
        QTest::newRow("master view") << int(evgMaster) << true << true;
        QTest::newRow("parameter group") << int(evgParamGroup) << true << true;
        QTest::newRow("nothing selected") << int(evgMaster) << false << false;
        QTest::newRow("property view") << int(evgProperties) << true << false;
        QTest::newRow("monitor view") << int(evgMonitor) << true << false;
    }
    void dragNamesTheGrid() {
        QFETCH(int, kind);
        QFETCH(bool, selected);
        QFETCH(bool, dragged);
        TFixture f{Enum_VGroupKind(kind)};
        f.view.UnselectAll();
        if (selected)
            f.view.SelectParam(f.param("A002"));
        std::unique_ptr<QMimeData> data(f.grid->DragData());
        QCOMPARE(data != nullptr, dragged);
        QCOMPARE(f.grid->dragEnabled(), kind == evgMaster || kind == evgParamGroup);
        if (!data)
            return;
        QVERIFY(data->hasFormat(QString::fromLatin1(TParamGrid::RowsMime)));
        QCOMPARE(TParamGrid::DraggedGrid(data.get(), f.view.Context()), f.grid.get());

        QMimeData foreign;
        QByteArray name = data->data(QString::fromLatin1(TParamGrid::RowsMime));
        name.prepend('9');
        foreign.setData(QString::fromLatin1(TParamGrid::RowsMime), name);
        QCOMPARE(TParamGrid::DraggedGrid(&foreign, f.view.Context()), nullptr);
        f.grid.reset();
        QCOMPARE(TParamGrid::DraggedGrid(data.get(), f.view.Context()), nullptr);
    }

    // A press on one of several selected rows keeps them selected, so that
    // they can be dragged; released without a drag, the click selects that
    // row alone and an editable cell opens its editor as before.
    void clickOnASelectionOfRows() {
        TFixture f;
        f.view.UnselectAll();
        for (const char* id : {"A001", "A003"})
            f.view.SelectParam(f.param(id));
        const QPoint at = f.grid->CellRect(f.row("A003"), f.column(ehiIdentifier)).center();
        QTest::mousePress(f.grid->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.view.SelectedEntries().size(), 2);
        QTest::mouseRelease(f.grid->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.view.SelectedEntries(), QList<TVGroupEntry*>{f.view.FindEntry(f.param("A003"))});

        const QRect edit = f.grid->CellRect(f.row("A003"), f.column(ehiOFFLineEdit));
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, edit.center());
        QVERIFY(f.grid->Delegate()->Editor());
        f.view.EndEdit();
        QTRY_VERIFY(!f.grid->Delegate()->Editor());
    }

    // The grid as a user sees it (written for a look by eye).
    void lookAtIt() {
        TFixture f;
        f.focusRow("A003");
        QApplication::processEvents();
        const QString path = QDir::temp().filePath(QStringLiteral("qv-paramgrid.png"));
        QVERIFY(f.grid->grab().save(path));
    }
};

QTEST_MAIN(TestParamGrid)
#include "tst_ParamGrid.moc"
