// Arbitrary bytes as an update list: the streaming XML reader with every
// event, from memory and from a file, and the update list's entries.

#include "shell/Remoteupdate.h"
#include "shell/XmlLiteReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// One path per process, fixed on the first call; each input overwrites the file.
const QString& scratchFile() {
    static const QString path = QDir::temp().filePath(
        QStringLiteral("qv_fuzz_updatelist_%1.xml").arg(QCoreApplication::applicationPid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype seen = 0;
    // Text arrives through this callback, the events through the one given to ParseText; both add
    // to seen.
    TXmlLiteReader reader([&seen](const QString& text) { seen += text.size(); });
    reader.ParseText(bytes, [&seen](const QString& name, const QString& value, const TXmlLiteReader& r,
                                    TXmlLiteReader::TEvent event) {
        // PathIs is called at each event only to run the path comparison in whatever state the
        // reader is in.
        seen += name.size() + value.size() + int(event);
        (void)r.PathIs(QStringLiteral("quorvelinfo/updateentry/"));
    });
    const QList<TUpdateEntry> fromText = TRemoteupdate::ReadListText(bytes);
    {
        // A short write ends the input, and the block closes the file before ReadList opens it by
        // name.
        QFile f(scratchFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    const QList<TUpdateEntry> fromFile = TRemoteupdate::ReadList(scratchFile());
    seen += fromText.size() + fromFile.size();
    // Returning something that depends on seen keeps the results above in use.
    return seen < 0 ? 1 : 0;
}
