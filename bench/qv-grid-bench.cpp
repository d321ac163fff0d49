// qv-grid-bench: the parameter grid of a generated 2000-parameter inverter,
// offscreen. Prints `name: value` lines:
//   first screen: making and filling the master view and painting its first
//   screen, against a bare QTreeView over a QStandardItemModel of the same
//   rows and columns, the model filled before the timing starts, with the
//   grid's row height and the same widget size (`ratio:` grid / bare; goal at
//   most 3);
//   view click: what a click on an existing view costs until its first paint
//   (the grid made over the view already filled, shown and painted), against
//   the same bare first paint (`view click ratio:`; goal at most 3);
//   sort: the time of a header click on each sortable column (goal < 5 ms),
//   the slowest against that goal (`sort ratio:`, goal under 1);
//   poll: 200 changed values and the repaint that follows, with the number of
//   cells the delegate painted and the changed rows on screen (only those
//   rows are painted again).
// Usage: qv-grid-bench [--params N] [--repeat N]

#include "IdfGenerator.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridDelegate.h"
#include "views/ui/ParamGridHeader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <cstdio>

namespace {

constexpr QSize ScreenSize(1200, 800);

void Line(const char* name, double value, const char* unit = "") {
    std::printf("%s: %.3f%s\n", name, value, unit);
    std::fflush(stdout);
}

// Makes a grid over the view, shows it and paints its first screen; answers
// the milliseconds since t started, or -1 when nothing was painted.
double PaintFirstScreen(TVisualGroup& view, const QElapsedTimer& t) {
    TParamGrid grid(view);
    grid.resize(ScreenSize);
    grid.show();
    const QPixmap screen = grid.grab();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    grid.hide();
    return screen.isNull() ? -1 : ms;
}

// Makes and fills a master view of the inverter's parameters and paints its
// first screen; answers the milliseconds.
double GridFirstScreen(TInverter& inv) {
    QElapsedTimer t;
    t.start();
    TVisualGroup view(inv.MasterGroup->Columns(), &inv, evgMaster, inv.Context().Views());
    view.BulkAdd = true;
    for (int i = 0; i < inv.Params.Count(); ++i)
        view.AddParam(inv.Params.GetItem(i));
    view.BulkAdd = false;
    view.Resort();
    return PaintFirstScreen(view, t);
}

// The same rows and columns in a standard model, filled once outside the
// timing; every row as high as the grid's.
std::unique_ptr<QStandardItemModel> BareModel(int rows, int columns, int rowHeight) {
    auto model = std::make_unique<QStandardItemModel>(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            auto* item = new QStandardItem(QStringLiteral("A%1 %2").arg(r).arg(c));
            item->setSizeHint(QSize(-1, rowHeight));
            model->setItem(r, c, item);
        }
    return model;
}

// A bare tree view over the filled model: made, shown and painted.
double BareFirstScreen(QStandardItemModel& model) {
    QElapsedTimer t;
    t.start();
    QTreeView tree;
    tree.setRootIsDecorated(false);
    tree.setUniformRowHeights(true);
    tree.setModel(&model);
    tree.resize(ScreenSize);
    tree.show();
    const QPixmap screen = tree.grab();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    tree.hide();
    return screen.isNull() ? -1 : ms;
}

// A click on a view that exists (its rows filled when the inverter was
// loaded): the grid is made over it, shown and painted.
double ViewClickFirstScreen(TVisualGroup& view) {
    QElapsedTimer t;
    t.start();
    return PaintFirstScreen(view, t);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 2000;
    int repeat = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--params"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("grid.idf"));
    QString error;
    if (!GenerateIdf(file, count, &error)) {
        std::fprintf(stderr, "cannot write the definition: %s\n", qPrintable(error));
        return 1;
    }
    TMainServices services;
    TInverterContext invContext(services);
    TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
    if (!inv.LoadIdf(file)) {
        std::fprintf(stderr, "cannot load the definition\n");
        return 1;
    }
    TVisualGroup& master = *inv.MasterGroup;
    Line("parameters", inv.Params.Count());
    Line("rows", double(master.RowCount()));
    Line("columns", double(master.Columns().size()));

    // First screen, the three interleaved; the fastest of each counts.
    int rowHeight = 0;
    {
        TParamGrid probe(master);
        rowHeight = probe.RowHeight();
    }
    const std::unique_ptr<QStandardItemModel> bareModel =
        BareModel(int(master.RowCount()), int(master.Columns().size()), rowHeight);
    double grid = 1e18;
    double bare = 1e18;
    double click = 1e18;
    for (int i = 0; i < repeat; ++i) {
        grid = std::min(grid, GridFirstScreen(inv));
        bare = std::min(bare, BareFirstScreen(*bareModel));
        click = std::min(click, ViewClickFirstScreen(master));
    }
    Line("row height px", rowHeight);
    Line("first screen grid ms", grid);
    Line("first screen bare ms", bare);
    Line("ratio", grid / bare);
    Line("view click ms", click);
    Line("view click ratio", click / bare);

    // Sorting by each sortable column, as a header click does it.
    TParamGrid view(master);
    view.resize(ScreenSize);
    view.show();
    (void)view.grab();
    double worstSort = 0;
    for (int c = 0; c < master.Columns().size(); ++c) {
        const int id = master.ColumnHeaderID(c);
        double best = 1e18;
        for (int i = 0; i < repeat; ++i) {
            master.HeaderClick(0, 0, 0, 1); // back to the identifier order
            QElapsedTimer t;
            t.start();
            master.HeaderClick(c, 1, 0, 200);
            best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        }
        if (master.SortHeaderID() == id) {
            std::printf("sort column %d ms: %.3f\n", id, best);
            worstSort = std::max(worstSort, best);
        }
    }
    Line("sort worst ms", worstSort);
    // Against its goal of 5 ms.
    Line("sort ratio", worstSort / 5.0);

    // A poll cycle: 200 values change; only their rows are painted again.
    master.HeaderClick(0, 0, 0, 1);
    (void)view.grab();
    master.RepaintChangedRows();
    QApplication::processEvents();
    const qint64 paintedBefore = view.Delegate()->PaintCount();
    const qsizetype rows = master.RowCount();
    const int changes = int(std::min<qsizetype>(200, rows));
    QElapsedTimer t;
    t.start();
    int changedOnScreen = 0;
    const int firstHidden = view.indexAt(QPoint(1, view.viewport()->height() - 1)).row();
    for (int i = 0; i < changes; ++i) {
        const qsizetype row = i * (rows / changes);
        TInvParam* p = master.RowEntry(row)->Param;
        p->UserSetting.Value += 1;
        p->UserSetting.Valid = true;
        p->BumpChangeCount();
        if (firstHidden < 0 || row <= firstHidden)
            ++changedOnScreen;
    }
    master.RepaintChangedRows();
    QApplication::processEvents();
    Line("poll ms", double(t.nsecsElapsed()) / 1e6);
    Line("poll changed rows", changes);
    Line("poll changed rows on screen", changedOnScreen);
    Line("poll cells painted", double(view.Delegate()->PaintCount() - paintedBefore));
    Line("poll cells expected", double(changedOnScreen * master.Columns().size()));
    return 0;
}
