// Opening and saving a project of 20 inverters, five of each of four
// generated models of 2000 parameters. Each round loads the 20 inverters'
// definitions alone (the floor of an open), opens the project file and
// saves it again; the run reports open_ms, save_ms and open_ratio (open time
// / definitions alone). Goals: open_ratio at most 2, save under 200 ms.

#include "IdfGenerator.h"

#include "common/IniLikeFileEngine.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int ParamCount = 2000;
constexpr int ModelCount = 4;
constexpr int InverterCount = 20;

struct TBenchData {
    QTemporaryDir Dir;
    QStringList Models;
    QString Project;
    bool Ok = false;
};

// The four models and a project file made from them, once per process.
TBenchData& Data() {
    static TBenchData data = [] {
        TBenchData d;
        for (int m = 0; m < ModelCount; ++m) {
            const QString file = d.Dir.filePath(QStringLiteral("Model%1.idf").arg(m));
            if (!GenerateIdf(file, ParamCount))
                return d;
            d.Models << file;
        }
        ProjectServices().IdfFolder = d.Dir.path() + QLatin1Char('/');
        TInverterCollection inverters;
        TQVProject project(inverters);
        for (int i = 0; i < InverterCount; ++i) {
            if (i % 5 == 0)
                project.AddLine();
            auto inv = std::make_unique<TInverter>(QStringLiteral("Drive %1").arg(i), false,
                                                   project.Lines.back());
            if (!inv->LoadIdf(d.Models[i % ModelCount]))
                return d;
            inverters.Add(std::move(inv));
        }
        d.Project = d.Dir.filePath(QStringLiteral("Bench.qvp"));
        d.Ok = project.SaveToFile(d.Project, true);
        return d;
    }();
    return data;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

static void BM_ProjectOpenSave(benchmark::State& state) {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    MainServices().Callbacks.LogLine = [](const QString&) {};
    MainServices().Callbacks.StatusLine = [](const QString&) {};
    TBenchData& data = Data();
    if (!data.Ok) {
        state.SkipWithError("the generated models or the project could not be made");
        return;
    }
    std::vector<double> alone, open, save;
    for (auto _ : state) {
        TroubleReport().Clear();
        QElapsedTimer timer;
        timer.start();
        {
            std::vector<std::unique_ptr<TInverter>> inverters;
            for (int i = 0; i < InverterCount; ++i) {
                inverters.push_back(
                    std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr));
                inverters.back()->LoadIdf(data.Models[i % ModelCount]);
            }
            alone.push_back(double(timer.nsecsElapsed()) / 1e6);
            state.PauseTiming();
            inverters.clear();
            state.ResumeTiming();
        }
        TInverterCollection collection;
        std::unique_ptr<TQVProject> project;
        timer.restart();
        const bool opened = OpenProjectFile(project, collection, data.Project);
        open.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const bool saved = opened && project->SaveToFile(data.Dir.filePath(QStringLiteral("Out.qvp")), false);
        save.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!saved || collection.UserInverters().size() != InverterCount) {
            state.SkipWithError("the project did not open or save");
            break;
        }
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    state.counters["definitions_ms"] = Median(alone);
    state.counters["open_ms"] = Median(open);
    state.counters["save_ms"] = Median(save);
    state.counters["open_ratio"] = Median(alone) > 0 ? Median(open) / Median(alone) : 0;
}
BENCHMARK(BM_ProjectOpenSave)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
