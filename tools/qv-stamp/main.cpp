// qv-stamp: writes the check line of our own synthetic data files, or checks it.
//
//   qv-stamp [--scramble] FILE...   write the check line of each file; with
//                                   --scramble a UTF-8 file with byte-order
//                                   mark is first enciphered after the
//                                   paragraph of its check line
//   qv-stamp --check FILE...        verify each file's check line
//
// Language files (.lng) carry their own 16-bit check line, written after
// their "LanguageCode=" line (a ".bkp" copy of the old file is left beside
// it); every other file is a definition file.
//
// Exit code 0 when every file succeeded, 1 otherwise; messages go to stderr.

#include "common/DataFileCrc.h"
#include "common/LanguageFile.h"
#include "common/QvError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QString& text) {
    if (!text.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

bool isLanguageFile(const QString& file) {
    return QFileInfo(file).suffix().compare(QLatin1String("lng"), Qt::CaseInsensitive) == 0;
}

// Writes a language file's check line; true when the file then holds a
// matching one.
bool stampLanguageFile(const QString& file, QString* report) {
    if (!QFileInfo(file).isFile()) {
        *report = file + QStringLiteral(": no such file");
        return false;
    }
    CheckLngFileCrc(file, true, report);
    return CheckLngFileCrc(file, false);
}

int usage() {
    say(QStringLiteral("usage: qv-stamp [--scramble] FILE...\n"
                       "       qv-stamp --check FILE..."));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool check = false;
    bool scramble = false;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (const QString& arg : args) {
        if (arg == QLatin1String("--check"))
            check = true;
        else if (arg == QLatin1String("--scramble"))
            scramble = true;
        else if (arg.startsWith(QLatin1String("--")))
            return usage();
        else
            files << arg;
    }
    if (files.isEmpty() || (check && scramble))
        return usage();

    int status = 0;
    for (const QString& file : files) {
        try {
            if (check) {
                if (!(isLanguageFile(file) ? CheckLngFileCrc(file, false) : CheckIdfCrc(file, false))) {
                    say(file + QStringLiteral(": the check line does not match the content"));
                    status = 1;
                }
            } else {
                QString report;
                const bool ok = isLanguageFile(file) && !scramble ? stampLanguageFile(file, &report)
                                                                  : StampIdfCrc(file, scramble, &report);
                say(report);
                if (!ok)
                    status = 1;
            }
        } catch (const EQvError& e) {
            say(e.message());
            status = 1;
        }
    }
    return status;
}
