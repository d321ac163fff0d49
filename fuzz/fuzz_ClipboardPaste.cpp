// Arbitrary bytes as the clipboard's two formats pasted onto a small
// inverter: as a template (read, checked to have read completely, converted
// and applied) and as a parameter list (a new group), and the Paste
// caption's summary of the template's rows. A group made must hold only
// parameters of the inverter; a template refused must leave the values.

#include "common/DataFileCrc.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/UndoEngine.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// A KT52 drive's definition in a scratch folder, which also serves the
// conversion inverters of pasted templates.
QString DefinitionFile() {
    static const QString file = [] {
        const QString path = QDir::temp().filePath(
            QStringLiteral("qv_fuzz_clipboard_%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        QFile idf(path + QStringLiteral("/Small KT52.idf"));
        if (idf.open(QIODevice::WriteOnly)) {
            idf.write("CRC=$00000000\r\n\r\n[inverter]\r\nclass=KT52\r\nregion=eu\r\n"
                      "[parameter]\r\nidentifier=IDENT_Label\r\ndefaultvalue=3\r\n"
                      "valuestrings=1:\"a\",3:\"b\"\r\ninverterproperty=1\r\n"
                      "[parameter]\r\nidentifier=A003\r\naddress=$0023\r\nsize=2\r\n"
                      "rangelow=30\r\nrangehigh=400\r\ndefaultvalue=50\r\n"
                      "changeus=A004.us := thisparam.us;\r\n"
                      "[parameter]\r\nidentifier=A004\r\naddress=$0024\r\nsize=2\r\n"
                      "decimalplaces=1\r\n");
            idf.close();
            StampIdfCrc(idf.fileName(), false);
        }
        return idf.fileName();
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // What the inverter reports goes to services nobody follows.
    static TMainServices inverterServices;
    static TInverterContext context(inverterServices);
    static std::unique_ptr<TInverter> inverter = [] {
        auto inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context);
        if (!inv->LoadIdf(DefinitionFile()))
            std::abort();
        return inv;
    }();
    inverter->Context().TroubleReport().Clear();
    TMainServices services;
    try {
        (void)TUndoEngine::TemplateIdentifiers(bytes);
        TInvParam* a003 = inverter->Params.FindByIdentOrCode(QStringLiteral("A003"));
        const RInverterValue before = a003->UserSetting;
        static const TIdfFolders idf{QFileInfo(DefinitionFile()).path() + QLatin1Char('/')};
        if (!TUndoEngine::PasteTemplateText(bytes, inverter.get(), services, idf) &&
            (a003->UserSetting.Valid != before.Valid || a003->UserSetting.Value != before.Value))
            std::abort(); // refused, yet a value changed
        const size_t groups = inverter->Groups.size();
        if (TVisualGroup* made = TUndoEngine::PasteParamListText(bytes, inverter.get())) {
            if (inverter->Groups.size() != groups + 1 || made->Count() == 0)
                std::abort();
            for (const TVGroupEntry* e : made->Entries())
                if (!e->Param || e->Param->Inverter != inverter.get())
                    std::abort();
            inverter->RemoveVisualGroup(made);
        }
    } catch (const EQvError&) {
        // A failure the user would see as a message.
    }
    return 0;
}
