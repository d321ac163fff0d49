// Reading a 10 MB INI-like text entry by entry through TIniLikeFileEngine,
// against splitting the same decoded text into lines with a plain loop. The
// run ends with "ratio: X", the engine's time over the plain split's.

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

// Owns the temporary directory along with the text, since the directory is deleted with its
// QTemporaryDir and the engine benchmark reopens the path on every iteration.
struct TInput {
    QTemporaryDir dir;
    QString path;
    QString text; // the file decoded, as the engine holds it
    qint64 bytes = 0;
};

// Built once, on the first call, and shared by both benchmarks so that they work on the same
// content.
TInput& Input() {
    static TInput input = [] {
        TInput in;
        QByteArray data;
        data.reserve(10 * 1024 * 1024 + 4096);
        int section = 0;
        // The size is tested before a whole section is added, so the data ends slightly above 10
        // MiB and never in the middle of a section. The extra 4096 bytes reserved above take up
        // that overshoot without a reallocation.
        while (data.size() < 10 * 1024 * 1024) {
            data += "[Param" + QByteArray::number(section) + "]\r\n";
            data += "Id=A" + QByteArray::number(section % 1000) + "\r\n";
            data += "Name = Output frequency limit \xC4\x8D" + QByteArray::number(section) + "\r\n";
            data += "Unit=Hz\r\nDecimals=2\r\nMin=0\r\nMax=40000\r\nDefault=5000\r\n";
            data += "ReadScript=if AS>Max then AS:=Max; US:=AS/100\r\n";
            data += "Menu=0:Off;1:On;2:Auto;3:Remote\r\n";
            data += "\r\n";
            ++section;
        }
        in.bytes = data.size();
        in.path = in.dir.filePath(QStringLiteral("bench.ini"));
        QFile f(in.path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the benchmark input");
        // Closing flushes the buffered data, which has to be on disk before the file is read back
        // by name.
        f.close();
        if (!ReadFileAsUTF16(in.path, in.text))
            qFatal("cannot read the benchmark input");
        return in;
    }();
    return input;
}

// Thread CPU time: on a busy machine a longer run is more often preempted,
// which would skew the ratio against it.
double threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// The maximum marks a benchmark that has not run, and any measured time replaces it. Being global,
// the best times also span the trial calls Google Benchmark makes while it settles the iteration
// count.
double g_bestEngineNs = std::numeric_limits<double>::max();
double g_bestPlainNs = std::numeric_limits<double>::max();

void BM_EngineReadEntry(benchmark::State& state) {
    TInput& in = Input();
    qint64 entries = 0;
    for (auto _ : state) {
        // Reading uses up the entries, so each iteration needs a freshly loaded engine. Loading is
        // kept out of both the library's timing and the thread clock started below.
        state.PauseTiming();
        TIniLikeFileEngine engine;
        if (!engine.LoadFromFile(in.path))
            state.SkipWithError("load failed");
        state.ResumeTiming();
        const double start = threadCpuNs();
        QString key, value;
        bool section = false;
        entries = 0;
        while (engine.ReadEntry(key, value, section))
            ++entries;
        benchmark::DoNotOptimize(entries);
        g_bestEngineNs = std::min(g_bestEngineNs, threadCpuNs() - start);
    }
    state.SetBytesProcessed(state.iterations() * in.bytes);
    state.counters["entries"] = double(entries);
}

void BM_PlainLineSplit(benchmark::State& state) {
    TInput& in = Input();
    qint64 lines = 0;
    for (auto _ : state) {
        const double start = threadCpuNs();
        const char16_t* d = reinterpret_cast<const char16_t*>(in.text.constData());
        const qsizetype n = in.text.size();
        qsizetype lineStart = 0;
        qint64 chars = 0;
        // Reset for each pass, so the counter reported at the end is that of one pass and not a
        // sum.
        lines = 0;
        for (qsizetype i = 0; i < n; ++i) {
            // Either character ends a line, so a CR LF pair counts twice: "Min=0\r\n" gives a line
            // of five characters and an empty one.
            if (d[i] == u'\r' || d[i] == u'\n') {
                const QStringView line(d + lineStart, i - lineStart);
                chars += line.size();
                ++lines;
                lineStart = i + 1;
            }
        }
        benchmark::DoNotOptimize(chars);
        benchmark::DoNotOptimize(lines);
        g_bestPlainNs = std::min(g_bestPlainNs, threadCpuNs() - start);
    }
    // Counts the bytes of the file, not the UTF-16 text in memory, so both benchmarks report
    // throughput on the same base.
    state.SetBytesProcessed(state.iterations() * in.bytes);
    state.counters["lines"] = double(lines);
}

BENCHMARK(BM_EngineReadEntry)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainLineSplit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Generates the input up front, so that its cost does not fall into the first benchmark.
    Input();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter on the command line can leave out one of the two, and then there is no ratio to
    // print.
    if (g_bestEngineNs < std::numeric_limits<double>::max() &&
        g_bestPlainNs < std::numeric_limits<double>::max()) {
        const double mb = double(Input().bytes) / (1024.0 * 1024.0);
        // Nanoseconds become seconds here: 10 MB in 50,000,000 ns is 10 / 0.05 = 200 MB/s.
        std::printf("engine: %.0f MB/s, plain split: %.0f MB/s (best runs, thread CPU time)\n",
                    mb / (g_bestEngineNs * 1e-9), mb / (g_bestPlainNs * 1e-9));
        std::printf("ratio: %.2f\n", g_bestEngineNs / g_bestPlainNs);
    }
    return 0;
}
