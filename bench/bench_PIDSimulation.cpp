// The PID wizard's result simulation runs one tick every 20 ms while its tab
// is shown: the tick's values alone, and the window's whole tick (values,
// appending to six chart series of up to 1000 points, emptying them at the
// wrap). Both must stay far below the 20 ms interval.

#include "common/MainServices.h"
#include "wizards/PIDSimulation.h"
#include "wizards/ui/frmWizPID_z52.h"

#include <QApplication>

#include <benchmark/benchmark.h>

static void BM_TickValues(benchmark::State& state) {
    TPIDSimState s;
    s.Kind = EPIDSimKind(state.range(0));
    s.Setpoint = 50;
    s.A004 = 50;
    s.A061 = 90;
    s.A062 = 10;
    s.A078 = 10;
    s.C044 = 10;
    s.C052 = 70;
    s.C053 = 30;
    for (auto _ : state) {
        const TPIDSimStep step = TPIDSimulation::Tick(s);
        s.Points = step.Empty ? 1 : s.Points + 1;
        s.SecondStage = step.SecondStage;
        s.DeviationWarning = step.DeviationWarning;
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_TickValues)->DenseRange(0, 3);

// The window's tick on step 3 or 4, no inverter (rows count as 0), through
// several wraps of the series.
static void BM_WindowTick(benchmark::State& state) {
    TMainServices services;
    TfrmWizPID_z52 form(services, TfrmWizPID_z52::TContext{});
    form.StepNo = int(state.range(0));
    for (auto _ : state)
        form.Timer1Timer();
    form.Timer1Timer();
    state.counters["points"] = double(form.SeriesCounts(form.StepNo).front());
}
BENCHMARK(BM_WindowTick)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
