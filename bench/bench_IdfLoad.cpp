// Loading a definition file of 2000 parameters, against a plain pass of the
// INI-like engine over the same file (load it, read every entry). The full
// load checks the check line, builds every parameter with its menus, values,
// texts and version rules and fills the master and property views. The run
// ends with the ratio of the two times; the goal is a full load within five
// times the plain pass. The kept read of a file (IdfCache.h) is dropped before
// each iteration, so every iteration reads the text.

#include "IdfGenerator.h"

#include "common/IniLikeFileEngine.h"
#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/IdfCache.h"
#include "shell/MainServices.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace

static void BM_IdfFullLoad(benchmark::State& state) {
    for (auto _ : state) {
        // Every iteration reads the text: a kept read of the file would make
        // the next iteration a replay.
        state.PauseTiming();
        IdfCache().Clear();
        state.ResumeTiming();
        TroubleReport().Clear();
        auto inverter = std::make_unique<TIdfLoadTarget>();
        auto master = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiDescription},
                                                     inverter.get(), evgMaster);
        auto properties = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiDescription},
                                                         inverter.get(), evgProperties);
        inverter->MasterView = master.get();
        inverter->PropertyView = properties.get();
        TCompiledIdfLoader loader(inverter.get(), BenchFile());
        const bool ok = ParseIdfText(loader, BenchFile());
        // Freeing the inverter is not part of the load.
        state.PauseTiming();
        const bool clean = ok && inverter->Params.Count() == ParamCount
                           && TroubleReport().ErrorCount() == 0;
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

// Prints as the console does and keeps the real time per iteration of each
// benchmark: the median of its repetitions, or its one run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    Medians[name] = run.GetAdjustedRealTime();
            } else if (run.iterations > 0) {
                Times[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double TimeOf(const std::string& name) const {
        const auto median = Medians.find(name);
        if (median != Medians.end())
            return median->second;
        const auto time = Times.find(name);
        return time != Times.end() ? time->second : 0.0;
    }
    std::map<std::string, double> Times;
    std::map<std::string, double> Medians;
};

// Unless the command line says otherwise, both benchmarks run in nine short
// repetitions in random interleaving and the medians are compared: a load
// that changes during the run (other work on the machine) then affects both
// alike.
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
    TMainServices& services = MainServices();
    services.Callbacks.StatusLine = [](const QString&) {};
    services.Callbacks.LogLine = [](const QString&) {};
    services.Callbacks.ProgressMax = [](int) {};
    services.Callbacks.ProgressPosition = [](int) {};
    services.Callbacks.ProgressVisible = [](bool) {};

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double load = reporter.TimeOf("BM_IdfFullLoad");
    const double plain = reporter.TimeOf("BM_IdfPlainEnginePass");
    if (load > 0 && plain > 0)
        std::printf("full load %.2f ms, plain engine pass %.2f ms, ratio %.2f (goal: 5 or less)%s\n",
                    load, plain, load / plain,
                    reporter.Medians.empty() ? "" : " (medians of the repetitions)");
    return 0;
}
