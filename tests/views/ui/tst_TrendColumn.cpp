// The trend column (55) of a monitor line view: each row's cell shows its
// band of the monitor's picture (the rows at their places below the header),
// only while "Show On-line monitor graph" is on; rows below the picture's
// 400 pixels show nothing. The column fills the strip's width right of the
// other columns, less 30 pixels, as the grid and its columns change size.

#include "common/MainServices.h"
#include "support/GridTestInverter.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QHeaderView>
#include <QTest>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

class tst_TrendColumn : public QObject {
    Q_OBJECT
private slots:
    void cellsShowTheirBand();
    void columnFillsTheStrip();
};

void tst_TrendColumn::cellsShowTheirBand() {
    TMainServices services;
    TViewContext views{services};
    TGridTestInverter inv;
    TVisualGroup view({ehiIdentifier, ehiActualValue, ehiDrawHistory}, &inv, evgMonitorLine, views);
    for (int i = 1; i <= 40; ++i)
        view.AddParam(inv.Add(RTestParam{QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0'))}));
    TParamGrid grid(view);
    grid.resize(500, 1200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    int column = -1;
    QVERIFY(view.FindColumn(ehiDrawHistory, column));

    // A picture whose pixel rows carry their own y in the red channel.
    QImage picture(200, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(y % 256, 0, 200));
    view.SetTrendImage(picture);
    const int header = view.GeometrySnapshot().HeaderHeight;
    QVERIFY(header > 0);

    auto cellPixel = [&](int row) {
        const QRect cell = grid.CellRect(row, column);
        const QImage screen = grid.viewport()->grab().toImage();
        return std::pair{screen.pixelColor(cell.left() + 3, cell.top() + 2), cell};
    };
    // Off: nothing of the picture.
    views.SetShowMonitorGraph(false);
    grid.viewport()->repaint();
    QVERIFY(cellPixel(0).first.blue() != 200);

    views.SetShowMonitorGraph(true);
    grid.viewport()->repaint();
    const auto [first, firstCell] = cellPixel(0);
    QCOMPARE(first, QColor((header + firstCell.top() + 1 + 2) % 256, 0, 200));
    // A row that starts below the picture's height shows nothing of it.
    int below = -1;
    for (int r = 0; r < int(view.RowCount()); ++r)
        if (header + grid.CellRect(r, column).top() + 1 >= 400) {
            below = r;
            break;
        }
    QVERIFY(below > 0);
    QVERIFY(cellPixel(below).first.blue() != 200);
}

void tst_TrendColumn::columnFillsTheStrip() {
    TMainServices services;
    TViewContext views{services};
    TGridTestInverter inv;
    TVisualGroup view({ehiIdentifier, ehiRange2, ehiActualValue, ehiDrawHistory}, &inv, evgMonitorLine,
                      views);
    view.AddParam(inv.Add(RTestParam{QStringLiteral("A001")}));
    TParamGrid grid(view);
    int column = -1;
    QVERIFY(view.FindColumn(ehiDrawHistory, column));
    QHeaderView* header = grid.header();
    const auto expected = [&] {
        return grid.viewport()->width() - header->sectionPosition(column) - 30;
    };
    grid.resize(900, 120);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(expected() > 300);
    QCOMPARE(header->sectionSize(column), expected());
    // The grid grows: the column with it.
    grid.resize(1200, 120);
    QCOMPARE(header->sectionSize(column), expected());
    // A column before it dragged wider: the trend column gives the room.
    header->resizeSection(0, header->sectionSize(0) + 100);
    QCOMPARE(header->sectionSize(column), expected());
    // Too narrow a grid: the column keeps its own width and the grid scrolls.
    grid.resize(250, 120);
    QCOMPARE(header->sectionSize(column), view.StoredColumnWidth(ehiDrawHistory));
    // The drawing thread sizes its picture by the width the grid shows.
    grid.resize(900, 120);
    grid.viewport()->repaint();
    QCOMPARE(view.GeometrySnapshot().TrendColumnWidth, expected());
}

QTEST_MAIN(tst_TrendColumn)
#include "tst_TrendColumn.moc"
