// Arbitrary bytes as a text file and as a device for TIniLikeFileEngine (XML
// mode off and on), for TCRFileStream, for the enciphering routine and for the
// check-line routines.

#include "common/CRFileStream.h"
#include "common/DataFileCrc.h"
#include "common/IniLikeFileEngine.h"
#include "common/QvError.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// Runs each input through the readers in turn, sharing one scratch file that a later step may
// overwrite, so their order matters. Results are not compared; only a crash, a hang or an uncaught
// exception counts. The cap ends a loop whose reader keeps returning true.
constexpr int kMaxSteps = 200000;

// The process id in the name keeps fuzzers running side by side off each other's file.
const QString& scratchFile() {
    static const QString path = QDir::temp().filePath(
        QStringLiteral("qv_fuzz_ini_%1.txt").arg(QCoreApplication::applicationPid()));
    return path;
}

// Expects an engine already opened and leaves it closed; each pass moves the position itself,
// since the one before may have stopped anywhere.
void readEngine(TIniLikeFileEngine& e) {
    QString key, value, line, keyword, rest, text;
    bool section = false;
    int steps = 0;
    while (e.ReadEntry(key, value, section) && ++steps < kMaxSteps) {
        // True once per pass, so stepping back cannot make the loop endless.
        if (steps == 3)
            e.RewindLine();
        (void)e.PathStartsWith(QStringLiteral("xml/"));
        (void)e.PathEndsWith(QStringLiteral("/"));
    }
    (void)e.GetPosition();
    (void)e.GetSize();
    e.Rewind();
    e.ReadUntil(QStringLiteral("end"), QStringLiteral("|"), text);
    // A third of the size, such as 33 of 100, can fall inside a line.
    e.SetPosition(e.GetSize() / 3);
    steps = 0;
    while (e.ReadLine(line) && ++steps < kMaxSteps) {
    }
    e.Rewind();
    steps = 0;
    while (e.ReadKeywordLine(keyword, rest) && ++steps < kMaxSteps) {
    }
    e.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        // The block closes the file, so the bytes are written out before it is opened by name.
        QFile f(scratchFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    for (bool xml : {false, true}) {
        TIniLikeFileEngine fromFile;
        fromFile.XmlMode = xml;
        if (fromFile.LoadFromFile(scratchFile()))
            readEngine(fromFile);

        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TIniLikeFileEngine fromStream;
        fromStream.XmlMode = xml;
        if (fromStream.OpenStream(&buffer))
            readEngine(fromStream);
    }

    TCRFileStream reader;
    reader.OpenRead(scratchFile());
    QString line;
    int steps = 0;
    while (reader.ReadLine(line) && ++steps < kMaxSteps) {
    }
    reader.CloseFile();

    QByteArray enciphered;
    if (TCRFileStream::ScrambleBytes(bytes, enciphered) == TScrambleResult::Enciphered) {
        QFile f(scratchFile());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            f.write(enciphered) == enciphered.size()) {
            // Flushes the enciphered bytes before the engine opens the same path.
            f.close();
            TIniLikeFileEngine e;
            if (e.LoadFromFile(scratchFile()))
                readEngine(e);
        }
    }
    // Checks the enciphered text if it was written above, otherwise the input itself.
    try {
        (void)CheckIdfCrc(scratchFile(), false);
    } catch (const EQvError&) {
    }
    return 0;
}
