// Loading a definition file of 2000 parameters, against a plain pass of the
// INI-like engine over the same file (load it, read every entry). The full
// load checks the check line, builds every parameter with its menus, values,
// texts and version rules and fills the master and property views. The run
// ends with the ratio of the two times (by default of the fastest of nine
// interleaved repetitions each, the medians printed besides), printed last as
// "ratio: X"; the goal is a full load within five times the plain pass. Each
// time is printed as the benchmark thread's CPU time (CLOCK_THREAD_CPUTIME_ID,
// Google Benchmark's CPU time) and as wall-clock time; the goal is taken on
// the CPU times, which hold on a machine busy with other work. The kept read
// of a file (IdfCache.h) is dropped before each iteration, so every iteration
// reads the text.

#include "IdfGenerator.h"

#include "common/IniLikeFileEngine.h"
#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/IdfCache.h"
#include "common/MainServices.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ParamCount = 2000;

QString& BenchFile() {
    static QString file;
    return file;
}

// The services the loads tell through; silenced in main().
TMainServices* g_services = nullptr;

} // namespace

static void BM_IdfFullLoad(benchmark::State& state) {
    for (auto _ : state) {
        // Every iteration reads the text: a kept read of the file would make
        // the next iteration a replay.
        state.PauseTiming();
        IdfCache().Clear();
        state.ResumeTiming();
        TTroubleReport report;
        TViewContext views(*g_services);
        auto inverter = std::make_unique<TIdfLoadTarget>(*g_services);
        auto master = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiDescription},
                                                     inverter.get(), evgMaster, views);
        auto properties = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiDescription},
                                                         inverter.get(), evgProperties, views);
        inverter->MasterView = master.get();
        inverter->PropertyView = properties.get();
        TCompiledIdfLoader loader(inverter.get(), BenchFile(), report);
        const bool ok = ParseIdfText(loader, BenchFile());
        // Freeing the inverter is not part of the load.
        state.PauseTiming();
        const bool clean = ok && inverter->Params.Count() == ParamCount
                           && report.ErrorCount() == 0;
        master.reset();
        properties.reset();
        inverter.reset();
        state.ResumeTiming();
        if (!clean) {
            state.SkipWithError("the generated file did not load cleanly");
            break;
        }
    }
}
BENCHMARK(BM_IdfFullLoad)->Unit(benchmark::kMillisecond);

static void BM_IdfPlainEnginePass(benchmark::State& state) {
    for (auto _ : state) {
        TIniLikeFileEngine engine;
        engine.LoadFromFile(BenchFile());
        QString key;
        QString value;
        bool isSection = false;
        int entries = 0;
        while (engine.ReadEntry(key, value, isSection))
            ++entries;
        engine.Close();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_IdfPlainEnginePass)->Unit(benchmark::kMillisecond);

namespace {

// Prints as the console does and keeps the CPU time (the benchmark thread's)
// and the real time per iteration of every run (repetition) of each
// benchmark.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    using TTimes = std::map<std::string, std::vector<double>>;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0) {
                CpuTimes[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
                RealTimes[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The fastest run: other work on the machine only ever adds time.
    static double Fastest(const TTimes& times, const std::string& name) {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : *std::min_element(it->second.begin(), it->second.end());
    }
    static double Median(const TTimes& times, const std::string& name) {
        const auto it = times.find(name);
        if (it == times.end())
            return 0.0;
        std::vector<double> sorted = it->second;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    TTimes CpuTimes;
    TTimes RealTimes;
};

// Unless the command line says otherwise, both benchmarks run in nine short
// repetitions in random interleaving and the fastest repetitions are
// compared: other work on the machine, which comes and goes during a run,
// then affects neither side alone.
std::vector<char*> WithDefaultRepetitions(int argc, char** argv) {
    static std::string repetitions = "--benchmark_repetitions=9";
    static std::string interleaving = "--benchmark_enable_random_interleaving=true";
    static std::string minTime = "--benchmark_min_time=0.2";
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).starts_with("--benchmark_repetitions");
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleaving.data());
        args.push_back(minTime.data());
    }
    args.push_back(nullptr);
    return args;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> args = WithDefaultRepetitions(argc, argv);
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    QTemporaryDir dir;
    BenchFile() = dir.filePath(QStringLiteral("generated.idf"));
    QString error;
    if (!GenerateIdf(BenchFile(), ParamCount, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TMainServices services;
    g_services = &services;
    // The lines the services tell go nowhere (not to the debug output).
    QObject::connect(&services, &TMainServices::statusLine, [](const QString&) {});
    QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both kinds of time, the CPU time (which the goal is taken on) last.
    double ratio = 0;
    for (const auto& [kind, times] : {std::pair{"wall", &reporter.RealTimes},
                                      std::pair{"cpu", &reporter.CpuTimes}}) {
        const double load = TRatioReporter::Fastest(*times, "BM_IdfFullLoad");
        const double plain = TRatioReporter::Fastest(*times, "BM_IdfPlainEnginePass");
        if (load <= 0 || plain <= 0)
            continue;
        std::printf("%s: full load %.2f ms, plain engine pass %.2f ms, ratio %.2f\n", kind, load,
                    plain, load / plain);
        const size_t runs = times->at("BM_IdfFullLoad").size();
        if (runs > 1) {
            const double loadMedian = TRatioReporter::Median(*times, "BM_IdfFullLoad");
            const double plainMedian = TRatioReporter::Median(*times, "BM_IdfPlainEnginePass");
            std::printf("  (fastest of %zu repetitions each; medians %.2f ms and %.2f ms, ratio %.2f)\n",
                        runs, loadMedian, plainMedian, loadMedian / plainMedian);
        }
        ratio = load / plain;
    }
    if (ratio > 0)
        std::printf("ratio: %.2f (full load / plain pass, cpu; goal at most 5)\n", ratio);
    return 0;
}
