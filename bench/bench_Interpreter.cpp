// A ChangeUS script runs on every user edit and on every value of a bulk read
// that changes, against an inverter of about 2000 parameters. Items per second
// are script evaluations per second.

#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"

#include <QCoreApplication>
#include <QMap>

#include <benchmark/benchmark.h>

namespace {

// A minimal script host: it owns the parameters, offers them to the interpreter by name, and
// answers the remaining calls with fixed or empty results.
class TBenchHost : public TScriptHost {
public:
    // Owned holds the parameters and Params is given plain pointers to them. Declared first, Owned
    // is destroyed after Params.
    TOwnedParams Owned;
    TParamCollection Params;
    QMap<QString, QString> Procedures;

    explicit TBenchHost(int count) {
        const char groups[] = "dFABCHP";
        for (int i = 0; i < count; ++i) {
            RInvParamDescriptor d;
            // Index 2 gives A001, 213 gives B031 and 732 gives C105, so a count below 733 lacks a
            // parameter the script needs.
            d.Ident = QStringLiteral("%1%2").arg(QLatin1Char(groups[i % 7])).arg(i / 7 + 1, 3, 10,
                                                                                 QLatin1Char('0'));
            d.IdfAddress = i;
            d.Size = 2;
            Owned.push_back(TInvParam::CreateForDescriptor(d, this));
            Params.Add(Owned.back().get());
        }
    }
    // Idle services of its own: nobody listens to what the scripts say.
    TMainServices& Services() const override { return m_services; }
    bool RunScript(const QString&, TExecFlow*, TInvParam*, int) override { return true; }
    TParamCollection* ScriptParams() override { return &Params; }
    const QString* FindProcedure(const QString& lowerName) const override {
        auto it = Procedures.constFind(lowerName);
        // Null means there is no such procedure. Otherwise the pointer leads into the map and
        // holds only while that entry stays there.
        return it == Procedures.cend() ? nullptr : &*it;
    }

private:
    mutable TMainServices m_services;
};

const char* const ChangeUSScript =
    "if a001.us > 10 then\n"
    "  b031.hi := a001.us * 2;\n"
    "  c105.lo := 0;\n"
    "elseif a001.us = 5 then\n"
    "  b031.hi := 100;\n"
    "else\n"
    "  b031.hi := 50;\n"
    "end_if\n"
    "if c105.us <> 0 then c105.us := c105.us / 2; end_if\n"
    "comment(a001, 'limits follow the base frequency');\n";

} // namespace

static void BM_ChangeUSScript(benchmark::State& state) {
    TBenchHost host(int(state.range(0)));
    TInvParam* a001 = host.Params.FindByIdentifier(QStringLiteral("A001"));
    TInvParam* c105 = host.Params.FindByIdentifier(QStringLiteral("C105"));
    // The generated name is B031, so the lookup has to ignore case for the benchmark to run.
    if (!a001 || !c105 || !host.Params.FindByIdentifier(QStringLiteral("b031"))) {
        state.SkipWithError("fixture parameters missing");
        return;
    }
    // With 42 the script takes its first branch and sets b031.hi to 84.
    a001->UserSetting = RInverterValue::Of(42);
    TInterpreter ip(&host);
    const QString script = QString::fromLatin1(ChangeUSScript);
    for (auto _ : state) {
        // The script halves this value, so it is put back to 1000 to give each iteration the same
        // work.
        c105->UserSetting = RInverterValue::Of(1000);
        // The flow is created inside the loop and is part of the measured time, while the
        // interpreter and the script string are set up once before it.
        const int result = ip.Execute(NewFlow(eecRecalcChangeUS), script, a001, eseChangeUS);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
// The argument arrives as state.range(0), the number of parameters in the host.
BENCHMARK(BM_ChangeUSScript)->Arg(2000);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
