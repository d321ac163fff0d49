// The PDF parameter report of a generated 2000-parameter inverter whose
// writeable settings all differ from their defaults. The anchor is libharu
// writing the same number of texts and pages with the same fonts in a bare
// loop, in the same run; the run ends with "ratio:" (report / anchor, goal
// at most 2).

#include "IdfGenerator.h"

#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "project/PdfMethods.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <hpdf.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int ParamCount = 2000;

// These pointers borrow objects that live in main until it returns. They are set before the
// benchmarks run, because the benchmark functions take no arguments of their own.
QTemporaryDir* g_dir = nullptr;
TInverter* g_inverter = nullptr;
// Counted in main from one uncompressed report before any benchmark starts, so that the anchor
// writes as much as the report does.
int g_texts = 0;
int g_pages = 0;
// Mean time per iteration. The library may call a benchmark function several times while it
// settles the iteration count, and each call overwrites the figure, so the last one stays. Zero
// means that the benchmark did not run.
double g_reportNs = 0, g_anchorNs = 0;

// The services the reports tell their errors through; silenced in main().
TMainServices* g_services = nullptr;

QString Folder() { return g_dir->path() + QLatin1Char('/'); }

void BM_Report(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TPdfMethods pdf(*g_services);
        if (!pdf.WriteParamBackup(g_inverter, Folder(), QStringLiteral("bench_")))
            state.SkipWithError("no report written");
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        // Removed after the clock is read, so the deletion does not count in the mean behind the
        // ratio.
        QFile::remove(pdf.FileName);
    }
    g_reportNs = total / double(state.iterations());
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime();

void NoErrors(HPDF_STATUS, HPDF_STATUS, void*) {}

void BM_AnchorBareLibrary(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(Folder() + QStringLiteral("anchor.pdf"));
    // Rounded up so that the pages have room for every text: 100 texts on 3 pages give (100 + 2) /
    // 3 = 34, filled as 34, 34 and 32. Needs at least one page, which main checks.
    const int perPage = (g_texts + g_pages - 1) / g_pages;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        HPDF_Doc doc = HPDF_New(&NoErrors, nullptr);
        HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
        HPDF_Font regular = HPDF_GetFont(doc, "Helvetica", "CP1252");
        HPDF_Font bold = HPDF_GetFont(doc, "Helvetica-Bold", "CP1252");
        int written = 0;
        for (int page = 0; page < g_pages; ++page) {
            HPDF_Page p = HPDF_AddPage(doc);
            // The second condition ends the last pages early, keeping the total at exactly
            // g_texts.
            for (int i = 0; i < perPage && written < g_texts; ++i, ++written) {
                HPDF_Page_SetFontAndSize(p, i % 7 == 0 ? bold : regular, 10);
                HPDF_Page_BeginText(p);
                // Rows go down from 780 in steps of 12 to 72 at i = 59; text 60 starts at 780
                // again and prints over the first, as only the amount written matters.
                HPDF_Page_TextOut(p, 60, HPDF_REAL(780 - (i % 60) * 12), "Setting P1234 value 12.50");
                HPDF_Page_EndText(p);
            }
        }
        HPDF_SaveToFile(doc, path.constData());
        HPDF_Free(doc);
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    g_anchorNs = total / double(state.iterations());
}
BENCHMARK(BM_AnchorBareLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    TMainServices services;
    g_services = &services;
    QObject::connect(&services, &TMainServices::statusLine, [](const QString&) {});
    QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});
    const QString idf = dir.filePath(QStringLiteral("generated.idf"));
    QString error;
    if (!GenerateIdf(idf, ParamCount, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TInverterContext context(services);
    auto inverter = std::make_unique<TInverter>(QStringLiteral("Bench"), false, nullptr, context);
    if (!inverter->LoadIdf(idf)) {
        std::fprintf(stderr, "cannot load the generated definition\n");
        return 1;
    }
    int differing = 0;
    for (TInvParam* p : inverter->Params.Params) {
        // Without a valid default there is no value to derive a differing one from.
        if (!p->IsWriteableAccess() || p->Deactivated || !p->DefaultValue.Valid)
            continue;
        p->SetColumnValue(ehiOFFLineEdit, p->DefaultValue.Value + 1, NewFlow(eecUserClickOrPressChangesValue),
                          false, {}, true);
        // Counted by asking the parameter, not assumed from the + 1, so the printed figure shows
        // how many really differ.
        differing += p->USDiffersFromDef() ? 1 : 0;
    }
    g_inverter = inverter.get();
    // Once uncompressed, to count what the anchor writes.
    TPdfMethods counting(services);
    // In compressed streams the text operators searched for below could not be found as plain
    // bytes.
    counting.Compressed = false;
    if (!counting.WriteParamBackup(g_inverter, dir.path() + QLatin1Char('/'), QStringLiteral("count_"))) {
        std::fprintf(stderr, "no report written\n");
        return 1;
    }
    QFile file(counting.FileName);
    file.open(QIODevice::ReadOnly);
    const QByteArray content = file.readAll();
    // Tj is the PDF operator that shows a text, so each match stands for one text written.
    g_texts = int(content.count(" Tj"));
    // The first pattern also matches the page tree's "/Type /Pages" nodes, hence the subtraction:
    // 43 matches with 3 tree nodes leave 40 pages.
    g_pages = int(content.count("/Type /Page")) - int(content.count("/Type /Pages"));
    std::printf("differing: %d  texts: %d  pages: %d\n", differing, g_texts, g_pages);
    if (g_pages <= 0)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A command-line filter can leave out either benchmark, and then there is no ratio to print.
    if (g_reportNs > 0 && g_anchorNs > 0)
        std::printf("report_ms: %.3f  anchor_ms: %.3f  ratio: %.2f (goal <= 2)\n", g_reportNs / 1e6,
                    g_anchorNs / 1e6, g_reportNs / g_anchorNs);
    return 0;
}
