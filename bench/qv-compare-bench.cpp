// qv-compare-bench: painting a 2000-row parameter view in compare mode
// against another inverter's view (the differences are worked out again
// before every paint), offscreen. Prints `name: value` lines:
//   compare paint ms: the fastest full paint of the grid with compare on,
//   the user and actual settings of both views taking part;
//   plain paint ms: the same grid painted with compare off, same run;
//   ratio: compare / plain (goal at most 1.5).
// Usage: qv-compare-bench [--params N] [--repeat N]

#include "IdfGenerator.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr QSize ScreenSize(1400, 800);

void Line(const char* name, double value) {
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

// The fastest of `repeat` full paints of the grid, in milliseconds.
double Paint(TParamGrid& grid, int repeat) {
    double best = 1e18;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        const QPixmap screen = grid.grab();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!screen.isNull())
            best = std::min(best, ms);
    }
    return best;
}

void SetCompare(TVisualGroup& view, TVisualGroup* source, bool on) {
    view.Context().SetCompareMode(on);
    view.Context().SetCompareGroup(on ? source : nullptr);
    view.SetCompareColumns(on ? source : nullptr);
    view.UpdateCompareHeader();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 2000;
    int repeat = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--params"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("compare.idf"));
    QString error;
    if (!GenerateIdf(file, count, &error)) {
        std::fprintf(stderr, "cannot write the definition: %s\n", qPrintable(error));
        return 1;
    }
    // The views' switches, as the session keeps them.
    TMainServices services;
    TViewContext views{services};
    TInverterContext context{services};
    context.SetViews(&views);
    TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
    TInverter other(QStringLiteral("Other"), false, nullptr, context);
    if (!inv.LoadIdf(file) || !other.LoadIdf(file)) {
        std::fprintf(stderr, "cannot load the definition\n");
        return 1;
    }
    // Both drives hold user and actual settings; every tenth user setting
    // differs between them.
    for (TInverter* drive : {&inv, &other})
        for (int i = 0; i < drive->Params.Count(); ++i) {
            TInvParam* p = drive->Params.GetItem(i);
            p->UserSetting = RInverterValue::Of(i);
            p->SetPrimaryAS(i);
        }
    for (int i = 0; i < other.Params.Count(); i += 10)
        other.Params.GetItem(i)->UserSetting = RInverterValue::Of(i + 1);
    TVisualGroup& view = *inv.MasterGroup;
    views.SetComparedColumns({ehiOFFLineEdit, ehiActualValue, ehiComparedOFFLineEdit, ehiComparedActualValue});
    TParamGrid grid(view);
    grid.resize(ScreenSize);
    grid.show();
    Line("rows", double(view.RowCount()));

    // Interleaved, so that both see the same machine.
    double compare = 1e18;
    double plain = 1e18;
    for (int round = 0; round < 3; ++round) {
        SetCompare(view, other.MasterGroup, true);
        compare = std::min(compare, Paint(grid, repeat));
        SetCompare(view, nullptr, false);
        plain = std::min(plain, Paint(grid, repeat));
    }
    SetCompare(view, other.MasterGroup, true);
    view.BeforePaint();
    Line("differences", double(view.DiffCount));
    Line("compare paint ms", compare);
    Line("plain paint ms", plain);
    Line("ratio", compare / plain);
    return 0;
}
