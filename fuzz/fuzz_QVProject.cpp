// Arbitrary bytes as a project file, opened over a collection that holds the
// inverters of an open project; a failed open must leave that project whole.

#include "common/DataFileCrc.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h" // the collection frees its inverters here
#include "inverter/InverterCollection.h"
#include "project/QVProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The folder and its definition file are made once per process; input.qvp and output.qvp are then
// overwritten there by later inputs. The returned path ends in a slash, so file names can be
// appended directly.
QString ScratchFolder() {
    static const QString folder = [] {
        const QString path = QDir::temp().filePath(
            QStringLiteral("qv_fuzz_project_%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        QFile idf(path + QStringLiteral("/Small.idf"));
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
            // Called after close, when the text written above is complete on disk under this name.
            StampIdfCrc(idf.fileName(), false);
        }
        return path + QLatin1Char('/');
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = ScratchFolder();
    const TIdfFolders idf{folder};
    const QString file = folder + QStringLiteral("input.qvp");
    {
        // The inner block closes the file before OpenProjectFile reads it by name; otherwise part
        // of the bytes could still sit in the write buffer.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Services, collection and project are new for each input, so no result depends on an earlier
    // one. The project refers to the other two and is therefore declared after them.
    TMainServices services;
    TInverterCollection inverters;
    auto project = std::make_unique<TQVProject>(inverters, services);
    // The line is added before the count is taken, so a failed open is measured against a project
    // that has already been worked on.
    project->AddLine();
    const qsizetype linesBefore = project->Lines.size();
    // Kept only to compare identity. A successful open may put another object into project, after
    // which this pointer must not be followed.
    TQVProject* before = project.get();
    try {
        // On success the project is reached through the project variable, whichever object that
        // now holds. On failure it must be the same object with the same number of lines: a
        // replaced project aborts even if its line count happens to match. An EQvError ends the
        // input without this comparison.
        if (OpenProjectFile(project, inverters, services, file, nullptr, idf)) {
            // What was read is written again.
            project->SaveToFile(folder + QStringLiteral("output.qvp"), false);
        } else if (project.get() != before || project->Lines.size() != linesBefore) {
            std::abort();
        }
    } catch (const EQvError&) {
    }
    return 0;
}
