// Arbitrary bytes as a parameter filter file: its header is read for the
// menus, and the whole filter is applied to a small inverter. The views it
// builds nest at most five deep, name only views of the inverter as their
// parents, and what is written back reads again to the same groups.

#include "common/DataFileCrc.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "project/ParamFilters.h"
#include "views/VisualGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString ScratchFolder() {
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(
            QStringLiteral("qv_fuzz_filter_%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        QFile idf(path + QStringLiteral("/Small.idf"));
        if (idf.open(QIODevice::WriteOnly)) {
            idf.write("CRC=$00000000\r\n\r\n[inverter]\r\nclass=KT52\r\nregion=eu\r\n"
                      "[parameter]\r\nidentifier=A001\r\naddress=$0021\r\nsize=2\r\n"
                      "[parameter]\r\nidentifier=A003\r\naddress=$0023\r\nsize=2\r\n"
                      "[parameter]\r\nidentifier=B001\r\naddress=$0031\r\nsize=2\r\n"
                      "[parameter]\r\nidentifier=F001\r\naddress=$0041\r\nsize=2\r\n");
            idf.close();
            StampIdfCrc(idf.fileName(), false);
        }
        return path + QLatin1Char('/');
    }();
    return folder;
}

QStringList Describe(const TInverter& inv) {
    QStringList out;
    for (const auto& view : inv.Groups) {
        if (view.get() == inv.MasterGroup || view->Kind != evgParamGroup)
            continue;
        int depth = 0;
        for (const TVisualGroup* p = view->ParentView; p; p = p->ParentView) {
            bool known = false;
            for (const auto& g : inv.Groups)
                known = known || g.get() == p;
            if (!known || ++depth > 4)
                std::abort();
        }
        QString line = view->Name + QLatin1Char('/') + QString::number(depth);
        for (const TVGroupEntry* e : view->Entries())
            line += QLatin1Char(',') + e->Param->Desc().Ident;
        out << line;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = ScratchFolder();
    const QString file = folder + QStringLiteral("input.ppf");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // What the inverter reports goes to services nobody follows.
    static TMainServices inverterServices;
    static TInverterContext context(inverterServices);
    static std::unique_ptr<TInverter> inv = [&folder] {
        auto made = std::make_unique<TInverter>(QStringLiteral("Fuzz"), false, nullptr, context);
        if (!made->LoadIdf(folder + QStringLiteral("Small.idf")))
            std::abort();
        return made;
    }();
    TMainServices services;
    try {
        TPFilterData header;
        LoadParamFilter(file, &header, nullptr, services);
        LoadParamFilter(file, inv.get(), services);
        const QStringList views = Describe(*inv);
        // Written and read back: the same groups. Names with line breaks or
        // blanks at their ends do not keep them, and a fifth level is cut.
        bool plain = true;
        for (const auto& view : inv->Groups)
            plain = plain && view->Name == view->Name.trimmed() && !view->Name.contains(u'\n') &&
                    !view->Name.contains(u'\r') && !view->Name.contains(u'<') && !view->OptionSlotView &&
                    !view->CollectsRemainingParams;
        const QString out = folder + QStringLiteral("output.ppf");
        if (WriteParamFilterFile(*inv, out) && plain) {
            LoadParamFilter(out, inv.get(), services);
            if (Describe(*inv) != views)
                std::abort();
        }
    } catch (const EQvError&) {
    }
    inv->Context().TroubleReport().Clear();
    return 0;
}
