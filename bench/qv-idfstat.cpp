// qv-idfstat: loads a definition file as an inverter would and prints what it
// holds, or writes a synthetic definition file for the load benchmark.
//
//   qv-idfstat FILE               one "name: value" line each for parameters,
//                                 menu entries, scripts, procedures, errors
//                                 (trouble-report errors) and load ms, then
//                                 the trouble report's lines; exit code 0 when
//                                 the file loaded without errors, else 1
//   qv-idfstat --generate N FILE  writes a stamped definition file of N
//                                 parameters; exit code 0 when written

#include "IdfGenerator.h"

#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

void out(const QString& text) { std::printf("%s\n", qPrintable(text)); }
void err(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

int usage() {
    err(QStringLiteral("usage: qv-idfstat FILE\n       qv-idfstat --generate N FILE"));
    return 1;
}

int generate(const QString& count, const QString& fileName) {
    bool ok = false;
    const int n = count.toInt(&ok);
    if (!ok || n < 0)
        return usage();
    QString error;
    if (!GenerateIdf(fileName, n, &error)) {
        err(error);
        return 1;
    }
    return 0;
}

int stat(QString fileName) {
    // What the load shows on the status line goes to stderr.
    TMainServices services;
    QObject::connect(&services, &TMainServices::statusLine, [](const QString& text) { err(text); });
    QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});

    TIdfLoadTarget inverter(services);
    TViewContext views(services);
    TVisualGroup master({ehiIdentifier, ehiDescription}, &inverter, evgMaster, views);
    TVisualGroup properties({ehiIdentifier, ehiDescription}, &inverter, evgProperties, views);
    inverter.MasterView = &master;
    inverter.PropertyView = &properties;
    TTroubleReport report;

    QElapsedTimer timer;
    timer.start();
    ResolveIdfAlias(fileName);
    TCompiledIdfLoader loader(&inverter, fileName, report);
    const bool ok = ParseIdfText(loader, fileName);
    const qint64 ms = timer.elapsed();
    inverter.MasterView = nullptr;
    inverter.PropertyView = nullptr;

    int menuEntries = 0;
    int scripts = 0;
    for (const TInvParam* p : inverter.Params.Params) {
        menuEntries += int(p->Desc().ValueStrings.size() + p->Desc().ValueStringsAlt1.size());
        for (const QString* script : {&p->Desc().ReadAS, &p->Desc().WriteAS, &p->Desc().ChangeAS,
                                      &p->Desc().WriteUS, &p->Desc().ChangeUS})
            if (!script->trimmed().isEmpty())
                ++scripts;
    }
    const int errors = report.ErrorCount();
    out(QStringLiteral("parameters: %1").arg(inverter.Params.Count()));
    out(QStringLiteral("menu entries: %1").arg(menuEntries));
    out(QStringLiteral("scripts: %1").arg(scripts));
    out(QStringLiteral("procedures: %1").arg(inverter.Procedures.size()));
    out(QStringLiteral("errors: %1").arg(errors));
    out(QStringLiteral("load ms: %1").arg(ms));
    for (const QString& line : report.Texts())
        out(line);
    return ok && errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("--generate"))
        return generate(args[1], args[2]);
    if (args.size() == 1 && !args[0].startsWith(QLatin1String("--")))
        return stat(args[0]);
    return usage();
}
