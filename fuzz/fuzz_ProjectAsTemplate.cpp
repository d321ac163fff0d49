// Arbitrary bytes as a project file read as a template: every inverter the
// file lists is read in turn (and one name the file does not hold); a
// template made must hold only rows of parameters its inverter knows, each
// with a magnifier of 1 to 10^9.

#include "common/DataFileCrc.h"
#include "common/IniLikeFileEngine.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h" // the template frees its conversion inverter here
#include "project/ProjectAsTemplate.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/TemplateSection.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Each listed inverter costs a full read of the bytes, so the cap bounds the time one input takes:
// of 60 listed, the first 50 are read.
constexpr int kMaxInverters = 50;

// The lambda runs on the first call only, and later calls return the same path. The process id in
// the name keeps fuzzers running side by side out of each other's files.
QString ScratchFolder() {
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(
            QStringLiteral("qv_fuzz_prjtempl_%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        QFile idf(path + QStringLiteral("/Small.idf"));
        if (idf.open(QIODevice::WriteOnly)) {
            // A003 has a range, a default of 50 inside it and a changeus formula that assigns to
            // A004, which has one decimal place. IDENT_Label defaults to 3, one of its two value
            // strings.
            idf.write("CRC=$00000000\r\n\r\n[inverter]\r\nclass=KT52\r\nregion=eu\r\n"
                      "[parameter]\r\nidentifier=IDENT_Label\r\ndefaultvalue=3\r\n"
                      "valuestrings=1:\"a\",3:\"b\"\r\ninverterproperty=1\r\n"
                      "[parameter]\r\nidentifier=A003\r\naddress=$0023\r\nsize=2\r\n"
                      "rangelow=30\r\nrangehigh=400\r\ndefaultvalue=50\r\n"
                      "changeus=A004.us := thisparam.us;\r\n"
                      "[parameter]\r\nidentifier=A004\r\naddress=$0024\r\nsize=2\r\n"
                      "decimalplaces=1\r\n");
            idf.close();
            // The stamp works on the file by name, so the file is closed first to have all of its
            // text on disk.
            StampIdfCrc(idf.fileName(), false);
        }
        return path + QLatin1Char('/');
    }();
    return folder;
}

// The buffer stays with the caller and must outlive the reading through e. Its data is set before
// it is opened, since QBuffer ignores setData while open.
bool Open(TIniLikeFileEngine& e, QBuffer& buffer, const QByteArray& bytes) {
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return e.OpenStream(&buffer);
}

// Each name gets its own buffer and engine, so each read starts at the first byte whatever the one
// before consumed. Bytes that do not open, or that give no template, are valid outcomes and end
// quietly.
void ReadFor(const QByteArray& bytes, const QString& name, const TIdfFolders& idf) {
    TTroubleReport report;
    QBuffer buffer;
    TIniLikeFileEngine e;
    if (!Open(e, buffer, bytes))
        return;
    TProjectAsTemplate::TRead read = TProjectAsTemplate::Read(e, name, idf, &report);
    if (!read.Template)
        return;
    if (!read.InverterFound)
        std::abort(); // a template is made for the chosen inverter only
    const TTemplate& t = *read.Template;
    for (const auto& row : t.Rows()) {
        // The null tests come first because IndexOf is reached through the template's inverter. A
        // negative index means that the row's parameter is not one of that inverter's own.
        if (!row->Param || !t.Inverter() || t.Inverter()->Params.IndexOf(row->Param) < 0)
            std::abort();
        // Magnifier2 needs no range test of its own, as it must equal Magnifier, which is tested
        // against both ends.
        if (row->Magnifier < 1 || row->Magnifier > TTemplateSection::MaxMagnifier ||
            row->Magnifier != row->Magnifier2)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TIdfFolders idf{ScratchFolder()};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TProjectInverterEntry> inverters;
    {
        QBuffer buffer;
        TIniLikeFileEngine e;
        if (!Open(e, buffer, bytes))
            return 0;
        inverters = TProjectAsTemplate::ListInverters(e);
    }
    // One try spans all the reads, so an EQvError for one name also skips the names after it and
    // the final read.
    try {
        int n = 0;
        for (const TProjectInverterEntry& inv : inverters) {
            if (++n > kMaxInverters)
                break;
            ReadFor(bytes, inv.Name, idf);
        }
        // This read runs even when the list is empty. Should a template come back for this name
        // without its inverter being found, ReadFor aborts.
        ReadFor(bytes, QStringLiteral("\x01 no such inverter"), idf);
    } catch (const EQvError&) {
    }
    return 0;
}
