// Arbitrary bytes as a parameter text export of the older tool, read for a
// small inverter of an older family and applied: reading never changes a
// setting, every parameter it lists holds an imported value, and applying
// sets exactly those.

#include "common/Common.h"
#include "common/DataFileCrc.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "project/RavikTextImport.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Made on the first call and reused, with the process id in the name so that parallel runs do not
// share a definition file.
QString ScratchFolder() {
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(
            QStringLiteral("qv_fuzz_import_%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        QFile idf(path + QStringLiteral("/Small.idf"));
        if (idf.open(QIODevice::WriteOnly)) {
            // The parameters differ in how a value is held: A001 has two decimal places, A041 is a
            // plain one-byte number, and A082 and C001 are menus with the values 380 and 400, and
            // 1 and 255.
            idf.write("CRC=$00000000\r\n\r\n[inverter]\r\nclass=R63P\r\nregion=eu\r\n"
                      "[parameter]\r\nidentifier=IDENT_Label\r\ndefaultvalue=1\r\ndisplaykind=MenuOnly\r\n"
                      "valuestrings=1:\"R63P 55 hf\"\r\ninverterproperty=1\r\n"
                      "[parameter]\r\nidentifier=A001\r\naddress=$0001\r\nsize=2\r\ndecimalplaces=2\r\n"
                      "[parameter]\r\nidentifier=A041\r\naddress=$0002\r\nsize=1\r\n"
                      "[parameter]\r\nidentifier=A082\r\naddress=$0003\r\nsize=2\r\ndisplaykind=Menu\r\n"
                      "valuestrings=380:\"380\",400:\"400\"\r\n"
                      "[parameter]\r\nidentifier=C001\r\naddress=$0004\r\nsize=1\r\ndisplaykind=Menu\r\n"
                      "valuestrings=1:\"FW\",255:\"no\"\r\n");
            idf.close();
            StampIdfCrc(idf.fileName(), false);
        }
        return path + QLatin1Char('/');
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = ScratchFolder();
    // What the inverter reports goes to services nobody follows.
    static TMainServices inverterServices;
    // The context is built on inverterServices and the inverter on the context. Statics of a
    // function are destroyed in reverse order, so this order keeps each alive as long as its user.
    static TInverterContext context(inverterServices);
    // Loading the definition once saves time per input, but settings, views and reports then carry
    // over, which is why parts of that state are reset below. A failed load aborts, as the later
    // checks would have no parameters to work on.
    static std::unique_ptr<TInverter> inv = [&folder] {
        auto made = std::make_unique<TInverter>(QStringLiteral("Fuzz"), false, nullptr, context);
        if (!made->LoadIdf(folder + QStringLiteral("Small.idf")))
            std::abort();
        return made;
    }();
    try {
        // Clears the marks an earlier input left. Without this, a listed parameter could pass the
        // Valid check below on an old imported value.
        for (TInvParam* p : inv->Params.Params)
            p->PreviewSetting.Valid = false;
        // Both snapshots follow the order of Params, so comparing the lists compares each
        // parameter with itself.
        QList<qint32> before;
        for (TInvParam* p : inv->Params.Params)
            before << p->UserSetting.Value;
        TMainServices services;
        TRavikTextImport import(services);
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        if (!import.ReadText(DecodeTextBytes(bytes), QStringLiteral("fuzz.txt"), *inv))
            return 0;
        QList<qint32> after;
        for (TInvParam* p : inv->Params.Params)
            after << p->UserSetting.Value;
        // This has to stand before Apply, which is the step that is meant to change the settings.
        if (after != before)
            std::abort();
        // ReadText leaves its values in PreviewSetting, and a parameter belongs in import.Params
        // only if it has one.
        for (TInvParam* p : import.Params)
            if (!p->PreviewSetting.Valid)
                std::abort();
        int set = 0;
        // Apply reports through set how many parameters it set: with three listed, set must be 3.
        // It must also return a view and leave Importing off. That view is taken to be the last of
        // Groups, which is the one removed afterwards.
        TVisualGroup* view = TRavikTextImport::Apply(*inv, import.Params, QStringLiteral("fuzz.txt"), set);
        if (!view || set != import.Params.size() || inv->Importing)
            std::abort();
        // The next input starts from one view again.
        inv->Groups.pop_back();
    } catch (const EQvError&) {
    }
    // Also reached after a caught EQvError, so reports do not pile up in the context that all
    // inputs share.
    inv->Context().TroubleReport().Clear();
    return 0;
}
