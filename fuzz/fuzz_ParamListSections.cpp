// Arbitrary bytes as a parameter list read into a view of a small inverter,
// then written again; each key line also goes to the property-line reader.

#include "common/MainServices.h"
#include "views/ViewContext.h"
#include "common/IniLikeFileEngine.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/IdfLoadTarget.h"
#include "drivemodel/InvParam.h"
#include "views/ParamListSections.h"
#include "views/VisualGroup.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Both views of each pass are built over these same three columns.
const QList<int> kColumns{ehiIdentifier, ehiName, ehiOFFLineEdit};

// The parameters belong to OwnedParams, while Params holds plain pointers to the same objects, so
// an entry must not be dropped from OwnedParams while Params or a view still refers to it.
class TFuzzInverter : public TIdfLoadTarget {
public:
    TFuzzInverter() {
        SetInvClass(eicKT52);
        for (const char* ident : {"A001", "A002", "b031", "C001", "IDENT_Password"}) {
            RInvParamDescriptor d;
            d.Ident = QString::fromLatin1(ident);
            d.DecimalPlaces = 1;
            add(d);
        }
        // This parameter and Region carry InverterProperty, which is what puts them into the
        // properties view below. The five made in the loop above lack it and stay out of that
        // view.
        RInvParamDescriptor name;
        name.Ident = QStringLiteral("Inverter name");
        name.DisplayKind = edkString;
        name.InverterProperty = true;
        add(name);
        RInvParamDescriptor region;
        region.Ident = QStringLiteral("Region");
        region.InverterProperty = true;
        add(region);
    }

private:
    // The plain pointer has to be taken before the move, because p is empty afterwards.
    void add(const RInvParamDescriptor& d) {
        auto p = TInvParam::CreateForDescriptor(d, this);
        Params.Add(p.get());
        OwnedParams.push_back(std::move(p));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Built once for the process, so whatever an input changes in its parameters is still there
    // for the next one. The views and engines are new for each pass.
    static TFuzzInverter inverter;
    static TMainServices viewServices;
    static TViewContext views(viewServices);
    TTroubleReport report;
    // The same bytes are read twice, first with XmlMode off and then on. The mode is set before
    // LoadFromBytes, and bytes refused in one mode still get their try in the other.
    for (bool xml : {false, true}) {
        TVisualGroup view(kColumns, &inverter, evgTemplate, views);
        TVisualGroup properties(kColumns, &inverter, evgProperties, views);
        for (const auto& p : inverter.OwnedParams)
            if (p->Desc().InverterProperty)
                properties.AddParam(p.get());
        TIniLikeFileEngine engine;
        engine.XmlMode = xml;
        if (!engine.LoadFromBytes(bytes, QStringLiteral("fuzz")))
            continue;
        try {
            // The reader stops at a foreign section; the caller goes on.
            int rounds = 0;
            QString key, value;
            bool isSection = false;
            // After ReadParamList returns, one entry is taken from the engine. A section header is
            // just passed over, while a key line goes to SetPropertyFromText, whose result "||
            // true" discards. So the loop ends when ReadEntry finds nothing more, after 1000
            // rounds, or on an EQvError.
            do {
                ReadParamList(engine, &view, report);
            } while (++rounds < 1000 && engine.ReadEntry(key, value, isSection) &&
                     (isSection || properties.SetPropertyFromText(key, value) || true));
        } catch (const EQvError&) {
        }
        // Writing also follows a caught EQvError, with whatever the views hold by then. The buffer
        // must still exist when Close is called.
        TIniLikeFileEngine out;
        std::unique_ptr<QBuffer> buffer = out.OpenMemoryForWrite();
        WriteParamList(&view, out);
        WriteUserSettingLines(&view, out, view.Entries());
        properties.WritePropertyValues(out);
        out.Close();
    }
    return 0;
}
