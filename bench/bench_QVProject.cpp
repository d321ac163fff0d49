// Opening and saving a project of 20 inverters, five of each of four
// generated models of 2000 parameters. Each round loads the 20 inverters'
// definitions alone, makes a plain pass of the project file's reader over the
// project file (read from disk, decoded, every entry visited, nothing applied
// to an inverter), opens the project file and saves it again. The floor of an
// open is the definitions plus that pass: an open cannot do less than load
// what the project names and read what it holds. The run reports, as medians
// of its rounds, definitions_ms, floor_ms, open_ms, save_ms, open_ratio (open
// / definitions alone) and open_floor_ratio (open / floor; the ratios as
// medians of each round's own, whose parts ran side by side), each as the
// thread's CPU time and, beside it, as wall-clock time. Goals, on the CPU
// figures (which hold on a loaded machine, where the wall-clock ones swing
// with the other work): open_floor_ratio at most 1.5, save under 200 ms.

#include "IdfGenerator.h"
#include "ThreadCpuTime.h"

#include "common/IniLikeFileEngine.h"
#include "common/MainServices.h"
#include "common/RegularFile.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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
    // Where the project finds the models.
    TIdfFolders Idf;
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
        d.Idf.Folder = d.Dir.path() + QLatin1Char('/');
        TMainServices services;
        TInverterCollection inverters;
        TQVProject project(inverters, services);
        for (int i = 0; i < InverterCount; ++i) {
            if (i % 5 == 0)
                project.AddLine();
            auto inv = std::make_unique<TInverter>(QStringLiteral("Drive %1").arg(i), false,
                                                   project.Lines.back(), project.InverterContext());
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

// The project file read as an open reads it, with nothing done with what it
// holds: the engine in the project's XML mode, a block at a time, every entry
// classified. Returns the entries read (0 when the file could not be read).
int PlainProjectPass(const QString& fileName) {
    TIniLikeFileEngine engine;
    engine.XmlMode = true;
    if (!engine.OpenFile(fileName, MaxReadFileSize))
        return 0;
    QString key;
    QString value;
    bool isSection = false;
    int entries = 0;
    qsizetype chars = 0;
    while (engine.ReadEntry(key, value, isSection)) {
        ++entries;
        chars += key.size() + value.size() + engine.XmlValue.size();
    }
    engine.Close();
    benchmark::DoNotOptimize(chars);
    return entries;
}

// The figures of the last run (medians of its rounds), printed after the
// benchmark's table: thread CPU time and wall-clock time.
struct TFigures {
    double Definitions = 0;
    double Floor = 0;
    double Open = 0;
    double Save = 0;
    double OpenRatio = 0;
    double OpenFloorRatio = 0;
};
TFigures g_cpu;
TFigures g_wall;

// The times of each round, by figure.
struct TRounds {
    std::vector<double> Alone, Floor, Open, Save;
    TFigures Medians() const {
        std::vector<double> openRatio, openFloorRatio;
        for (size_t i = 0; i < Open.size() && i < Alone.size() && i < Floor.size(); ++i) {
            openRatio.push_back(Alone[i] > 0 ? Open[i] / Alone[i] : 0);
            openFloorRatio.push_back(Floor[i] > 0 ? Open[i] / Floor[i] : 0);
        }
        return {Median(Alone), Median(Floor),     Median(Open),
                Median(Save),  Median(openRatio), Median(openFloorRatio)};
    }
};

} // namespace

static void BM_ProjectOpenSave(benchmark::State& state) {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The lines the services tell go nowhere (not to the debug output).
    TMainServices services;
    QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});
    QObject::connect(&services, &TMainServices::statusLine, [](const QString&) {});
    TBenchData& data = Data();
    if (!data.Ok) {
        state.SkipWithError("the generated models or the project could not be made");
        return;
    }
    TRounds cpu, wall;
    // One figure of the round, measured since the stopwatch's restart.
    auto took = [&cpu, &wall](const TThreadStopwatch& watch, std::vector<double> TRounds::*figure,
                              double cpuBefore = 0, double wallBefore = 0) {
        (cpu.*figure).push_back(cpuBefore + watch.CpuMs());
        (wall.*figure).push_back(wallBefore + watch.WallMs());
    };
    // The inverters' context: what their loads report is dropped every round.
    TInverterContext context{services};
    for (auto _ : state) {
        context.TroubleReport().Clear();
        TThreadStopwatch watch;
        {
            std::vector<std::unique_ptr<TInverter>> inverters;
            for (int i = 0; i < InverterCount; ++i) {
                inverters.push_back(
                    std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context));
                inverters.back()->LoadIdf(data.Models[i % ModelCount]);
            }
            took(watch, &TRounds::Alone);
            state.PauseTiming();
            inverters.clear();
            state.ResumeTiming();
        }
        watch.Restart();
        const int entries = PlainProjectPass(data.Project);
        took(watch, &TRounds::Floor, cpu.Alone.back(), wall.Alone.back());
        if (entries == 0) {
            state.SkipWithError("the project file could not be read");
            break;
        }
        TInverterCollection collection;
        collection.SetContext(&context);
        std::unique_ptr<TQVProject> project;
        watch.Restart();
        const bool opened =
            OpenProjectFile(project, collection, services, data.Project, nullptr, data.Idf);
        took(watch, &TRounds::Open);
        watch.Restart();
        const bool saved = opened && project->SaveToFile(data.Dir.filePath(QStringLiteral("Out.qvp")), false);
        took(watch, &TRounds::Save);
        if (!saved || collection.UserInverters().size() != InverterCount) {
            state.SkipWithError("the project did not open or save");
            break;
        }
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    g_cpu = cpu.Medians();
    g_wall = wall.Medians();
    state.counters["definitions_ms"] = g_cpu.Definitions;
    state.counters["floor_ms"] = g_cpu.Floor;
    state.counters["open_ms"] = g_cpu.Open;
    state.counters["save_ms"] = g_cpu.Save;
    state.counters["open_ratio"] = g_cpu.OpenRatio;
    state.counters["open_floor_ratio"] = g_cpu.OpenFloorRatio;
}
BENCHMARK(BM_ProjectOpenSave)->Unit(benchmark::kMillisecond)->Iterations(9);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The thread's CPU time first, which the goals are taken on; the
    // wall-clock time beside it.
    const TFigures& f = g_cpu;
    const TFigures& w = g_wall;
    if (f.Definitions > 0 && f.Floor > 0 && w.Definitions > 0 && w.Floor > 0) {
        std::printf("definitions_ms: %.1f cpu, %.1f wall\n", f.Definitions, w.Definitions);
        std::printf("floor_ms: %.1f cpu, %.1f wall\n", f.Floor, w.Floor);
        std::printf("open_ms: %.1f cpu, %.1f wall\n", f.Open, w.Open);
        std::printf("save_ms: %.1f cpu, %.1f wall (goal under 200 cpu)\n", f.Save, w.Save);
        std::printf("save ratio: %.2f (save cpu / 200 ms; goal at most 1; wall %.2f)\n",
                    f.Save / 200.0, w.Save / 200.0);
        std::printf("open_ratio: %.2f (open / definitions alone, cpu; wall %.2f)\n",
                    f.OpenRatio, w.OpenRatio);
        std::printf("open_floor_ratio: %.2f (open / floor, cpu; goal at most 1.5; wall %.2f)\n",
                    f.OpenFloorRatio, w.OpenFloorRatio);
    }
    return 0;
}
