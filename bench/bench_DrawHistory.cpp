// One drawing cycle of the monitor window's trend pane, as the drawing
// thread runs it: 50 rows of 2000 samples each, rows 60 pixels high, a pane
// 1200 pixels wide. The anchor is the same number of segments drawn by one
// QPainter::drawLines into an image of the same size, in the same run; the
// run ends with "ratio:" (cycle / anchor, goal at most 2) and, beside it,
// the main thread's share of a redraw: copying the finished picture to the
// screen ("blit_ms").

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "operation/DrawHistory.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Rows = 50;
constexpr int Samples = 2000;
constexpr int RowHeight = 60;
constexpr int HeaderHeight = 20;
constexpr int PaneWidth = 1200;
constexpr int PaneHeight = HeaderHeight + Rows * RowHeight;

double g_cycleNs = 0, g_anchorNs = 0, g_blitNs = 0;

struct TScene {
    std::vector<std::unique_ptr<TInvParam>> params;
    TMainServices services;
    TViewContext views{services};
    TVisualGroup view{{ehiIdentifier, ehiActualValue}, nullptr, evgMonitor, views};
    TMonitorLocks locks;
    std::unique_ptr<TDrawHistory> thread = std::make_unique<TDrawHistory>(locks);

    TScene() {
        RGridGeometry g;
        for (int r = 0; r < Rows; ++r) {
            RInvParamDescriptor d;
            d.Ident = QStringLiteral("A%1").arg(r, 3, 10, QLatin1Char('0'));
            params.push_back(TInvParam::CreateForDescriptor(d, nullptr));
            TVGroupEntry* e = view.AddParam(params.back().get());
            g.Rows.append(e);
            g.Params.append(params.back().get());
            g.RowRects.append(QRect(0, r * RowHeight, 400, RowHeight));
        }
        g.HeaderHeight = HeaderHeight;
        view.PublishGeometry(std::move(g), nullptr);
        Refill();
        // The thread itself sleeps for ten minutes between its redraws:
        // the benchmark runs the cycles.
        thread->SetRedrawPeriod(TrendRatePeriodsMs[5]);
        thread->SetMonitorTarget(&view);
        thread->RequestResize(QSize(PaneWidth, PaneHeight));
        thread->SetPaused(false);
        QThread::msleep(200);
    }
    ~TScene() { TDrawHistory::StopDrawHistory(thread); }
    // Full buffers again: a saw inside and outside the range, spacings
    // alternating 0 and 1 so that every sample stays in the pane.
    void Refill() {
        QMutexLocker lock(&locks.Sample);
        for (auto& p : params) {
            TParamGraphData& b = p->SampleBuffers(0);
            b.Samples.resize(Samples);
            for (int i = 0; i < Samples; ++i)
                b.Samples[i] = TParamSample{(i * 37) % 1200 - 100, i % 2};
            b.Count = Samples;
            b.Marker = 0;
            b.Range = RTrendRange{0, 1000, false, 0, false};
        }
    }
};

TScene& Scene() {
    static TScene scene;
    return scene;
}

void BM_DrawCycle(benchmark::State& state) {
    TScene& scene = Scene();
    double total = 0;
    for (auto _ : state) {
        scene.Refill();
        const auto start = std::chrono::steady_clock::now();
        scene.thread->DrawCycle();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    g_cycleNs = total / double(state.iterations());
}
BENCHMARK(BM_DrawCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorDrawLines(benchmark::State& state) {
    QImage image(PaneWidth, PaneHeight, QImage::Format_RGB32);
    QVector<QLine> lines;
    lines.reserve(Rows * (Samples - 1));
    for (int r = 0; r < Rows; ++r)
        for (int i = 1; i < Samples; ++i) {
            const int x = PaneWidth - 2 - i / 2;
            const int top = HeaderHeight + r * RowHeight;
            lines.append(QLine(x, top + (i * 37) % 56 + 2, x - 1, top + ((i - 1) * 37) % 56 + 2));
        }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        painter.setPen(QColor(0, 255, 0));
        painter.drawLines(lines);
        painter.end();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    g_anchorNs = total / double(state.iterations());
}
BENCHMARK(BM_AnchorDrawLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's part: the pane's paint copies the finished picture.
void BM_Blit(benchmark::State& state) {
    QImage picture(PaneWidth, PaneHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QImage screen(PaneWidth, PaneHeight, QImage::Format_RGB32);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&screen);
        painter.drawImage(0, 0, picture);
        painter.end();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    g_blitNs = total / double(state.iterations());
}
BENCHMARK(BM_Blit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_cycleNs > 0 && g_anchorNs > 0)
        std::printf("cycle_ms: %.3f  anchor_ms: %.3f  ratio: %.2f (goal <= 2)  blit_ms: %.3f\n",
                    g_cycleNs / 1e6, g_anchorNs / 1e6, g_cycleNs / g_anchorNs, g_blitNs / 1e6);
    return 0;
}
