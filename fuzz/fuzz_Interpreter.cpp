// Scripts come from definition files, so any text must run, or fail, without
// crashing, hanging or reading out of bounds: against a small parameter set
// with procedures (one of them calling itself), in both dialects, for every
// event and in the dependency analysis. A script that has a program must
// also give, run from it, what reading its tokens gives.

#include "drivemodel/CompiledScript.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ScriptMonitor.h"
#include "common/MainServices.h"

#include <QMap>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class TFuzzHost : public TScriptHost {
public:
    bool Extended = false;
    TScriptMonitor* Monitor = nullptr;
    std::shared_ptr<const TModelScripts> Compiled;
    TOwnedParams Owned;
    TParamCollection Params;
    QMap<QString, QString> Procedures;

    TFuzzHost() {
        for (const char* id : {"A001", "b031", "C1", "dA-54", "IDENT_Label"}) {
            RInvParamDescriptor d;
            d.Ident = QString::fromLatin1(id);
            d.DecimalPlaces = 1;
            Owned.push_back(TInvParam::CreateForDescriptor(d, this));
            Params.Add(Owned.back().get());
        }
        Procedures.insert(QStringLiteral("setup"), QStringLiteral("a001.us := 5; if a001.us > 1 then c1.hi := 3; end_if"));
        Procedures.insert(QStringLiteral("again"), QStringLiteral("again();"));
    }
    // Idle services of its own: nobody listens to what the scripts say.
    TMainServices& Services() const override { return m_services; }
    bool RunScript(const QString&, TExecFlow*, TInvParam*, int) override { return true; }
    Enum_InvClass InvClass() const override { return Extended ? eicKT_Q9 : eicR41; }
    TScriptMonitor* ScriptMonitor() const override { return Monitor; }
    const TCompiledScript* CompiledScript(const QString& text) const override {
        return Compiled ? Compiled->Find(text) : nullptr;
    }
    TParamCollection* ScriptParams() override { return &Params; }
    const QString* FindProcedure(const QString& lowerName) const override {
        auto it = Procedures.constFind(lowerName);
        return it == Procedures.cend() ? nullptr : &*it;
    }

private:
    mutable TMainServices m_services;
};

QString CellText(const RInverterValue& v) {
    return v.Valid ? QString::number(v.Value) : QStringLiteral("-");
}

// Runs the compiled text once from its program (where it has one) or from its
// tokens, untraced, and tells the result and every field it leaves.
QString RunCompiled(const QString& text, bool extended, int event, int paramIndex, bool programs) {
    TFuzzHost host;
    host.Extended = extended;
    auto scripts = std::make_shared<TModelScripts>(extended);
    scripts->Add(text);
    for (const QString& body : std::as_const(host.Procedures))
        scripts->Add(body);
    host.Compiled = scripts;
    TInvParam* param = host.Params.GetItem(paramIndex);
    TInterpreter ip(&host);
    ip.RunPrograms = programs;
    QString out = QString::number(ip.Execute(NewFlow(eecDummy), text, param, event));
    for (TInvParam* p : host.Params.Params)
        out += QLatin1Char(' ') + CellText(p->UserSetting) + QLatin1Char(',') + CellText(p->RangeLow) +
               QLatin1Char(',') + CellText(p->RangeHigh) + QLatin1Char(',') +
               CellText(p->DefaultValue) + QLatin1Char(',') + CellText(p->EEForWrite) +
               QLatin1Char(',') + QString::number(p->Address);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    // Every run traces, into a monitor nobody shows.
    static TScriptMonitor monitor;
    monitor.SetShown(true);
    monitor.SetTraceEnabled(true);
    (void)init;
    if (size == 0)
        return 0;
    // The first byte picks the dialect, the event and the analysis.
    const uint8_t pick = data[0];
    TFuzzHost host;
    host.Monitor = &monitor;
    host.Extended = pick & 1;
    const int event = (pick >> 1) % 6;
    TInvParam* param = host.Params.GetItem((pick >> 4) % host.Params.Count());
    TInterpreter ip(&host);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    host.ScriptRunMode.AnalysisTarget = (pick & 0x80) ? param : nullptr;
    ip.Execute(NewFlow(eecDummy), text, param, event);
    if (!(pick & 0x80)) {
        const int index = (pick >> 4) % host.Params.Count();
        if (RunCompiled(text, host.Extended, event, index, true) !=
            RunCompiled(text, host.Extended, event, index, false))
            std::abort();
    }
    return 0;
}
