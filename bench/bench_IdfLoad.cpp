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

// Prints as the console does and keeps the real time per iteration of each run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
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
    const auto load = reporter.Times.find("BM_IdfFullLoad");
    const auto plain = reporter.Times.find("BM_IdfPlainEnginePass");
    if (load != reporter.Times.end() && plain != reporter.Times.end() && plain->second > 0)
        std::printf("full load %.2f ms, plain engine pass %.2f ms, ratio %.2f (goal: 5 or less)\n",
                    load->second, plain->second, load->second / plain->second);
    return 0;
}
