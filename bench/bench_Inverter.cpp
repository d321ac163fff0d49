// Creating inverters from a generated definition file of 2000 parameters: 100
// inverters are created and loaded one after the other and kept alive; the
// run reports the creation time and the resident memory per inverter. Goals:
// under 20 ms and under 2 MB per inverter. The first inverter reads the file;
// the others are built from its kept read (IdfCache.h), as the inverters of
// one model in a project are.

#include "IdfGenerator.h"

#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ParamCount = 2000;
constexpr int InverterCount = 100;

QString& BenchFile() {
    static QString file;
    return file;
}

// The services the inverters tell through; silenced in main().
TMainServices* g_services = nullptr;

// Resident memory of this process in bytes, from /proc/self/statm.
double ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

static void BM_CreateInverters(benchmark::State& state) {
    // Memory freed by one round is kept by the allocator for the next, so the
    // resident growth is taken from the first round only.
    bool first = true;
    // The inverters' context: what their loads report is dropped every round.
    TInverterContext context{*g_services};
    for (auto _ : state) {
        state.PauseTiming();
        context.TroubleReport().Clear();
        std::vector<std::unique_ptr<TInverter>> inverters;
        inverters.reserve(InverterCount);
        const double before = ResidentBytes();
        state.ResumeTiming();
        bool ok = true;
        for (int i = 0; i < InverterCount && ok; ++i) {
            auto inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context);
            ok = inv->LoadIdf(BenchFile()) && inv->Params.Count() >= ParamCount;
            inverters.push_back(std::move(inv));
        }
        state.PauseTiming();
        const double after = ResidentBytes();
        if (first)
            state.counters["MB_per_inverter"] =
                (after - before) / InverterCount / (1024.0 * 1024.0);
        first = false;
        inverters.clear();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the generated file did not load");
            break;
        }
    }
    state.counters["ms_per_inverter"] =
        benchmark::Counter(double(InverterCount) * double(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateInverters)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// Prints as the console does and keeps the counters of the last run.
class TFiguresReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (const auto ms = run.counters.find("ms_per_inverter"); ms != run.counters.end())
                Ms = ms->second.value;
            if (const auto mb = run.counters.find("MB_per_inverter"); mb != run.counters.end())
                MB = mb->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Ms = 0;
    double MB = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    BenchFile() = dir.filePath(QStringLiteral("generated.idf"));
    QString error;
    if (!GenerateIdf(BenchFile(), ParamCount, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The lines the services tell go nowhere (not to the debug output).
    TMainServices services;
    g_services = &services;
    QObject::connect(&services, &TMainServices::statusLine, [](const QString&) {});
    QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});
    QObject::connect(&services, &TMainServices::traceLine, [](const QString&) {});
    TFiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Each figure against its goal (under 20 ms and under 2 MB per inverter).
    if (reporter.Ms > 0) {
        std::printf("ms_per_inverter ratio: %.2f (goal under 1)\n", reporter.Ms / 20.0);
        std::printf("MB_per_inverter ratio: %.2f (goal under 1)\n", reporter.MB / 2.0);
    }
    return 0;
}
