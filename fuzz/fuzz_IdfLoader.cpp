// Definition files and their translations come from outside, so any text
// must load, or be refused, without crashing, hanging or reading out of
// bounds: the input is loaded as a definition file (with the check line
// ignored, so that the text itself is read) into an inverter with views, and
// applied as a translation file to what was loaded. The first byte picks a
// detection inverter, the head-only load and the language.

#include "views/ViewContext.h"
#include "common/DataFolders.h"
#include "common/TroubleReport.h"
#include "common/Translation.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/IdfTranslation.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void writeFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    // The loads' services: their status and log lines are heard by nobody.
    static TMainServices services;
    static const bool init = [] {
        qInstallMessageHandler(quiet);
        QObject::connect(&services, &TMainServices::statusLine, [](const QString&) {});
        QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});
        QDir(dir.path()).mkpath(QStringLiteral("IDFTran"));
        return true;
    }();
    (void)init;
    const uint8_t mode = size > 0 ? data[0] : 0;
    const QString idf = dir.filePath(QStringLiteral("fuzz.idf"));
    writeFile(idf, data, size);
    writeFile(dir.filePath(QStringLiteral("IDFTran/deFuzz.iln")), data, size);

    TTroubleReport report;
    TIdfLoadTarget inverter(services);
    inverter.LanguageCode = (mode & 4) ? QStringLiteral("de") : QString();
    // Files whose check line fails are read all the same.
    inverter.IgnoreIdfCrc = true;
    inverter.Auxiliary = mode & 1;
    inverter.HeadOnlyLoad = mode & 2;
    static TViewContext views(services);
    TVisualGroup master({ehiIdentifier}, &inverter, evgMaster, views);
    TVisualGroup properties({ehiIdentifier}, &inverter, evgProperties, views);
    inverter.MasterView = &master;
    inverter.PropertyView = &properties;
    TCompiledIdfLoader loader(&inverter, idf, report);
    ParseIdfText(loader, idf);
    // The translations are looked up in the shared data folder.
    ApplyIdfTranslation(dir.path() + QLatin1Char('/'), QStringLiteral("Fuzz"), &inverter);
    inverter.MasterView = nullptr;
    inverter.PropertyView = nullptr;
    return 0;
}
