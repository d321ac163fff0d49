// qv-stamp: writes the check line of our own synthetic data files, or checks it.
//
//   qv-stamp [--scramble] FILE...   write the check line of each file; with
//                                   --scramble a UTF-8 file with byte-order
//                                   mark is first enciphered after the
//                                   paragraph of its check line
//   qv-stamp --check FILE...        verify each file's check line
//
// Exit code 0 when every file succeeded, 1 otherwise; messages go to stderr.

#include "common/DataFileCrc.h"
#include "common/QvError.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QString& text) {
    if (!text.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(text));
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
                if (!CheckIdfCrc(file, false)) {
                    say(file + QStringLiteral(": the check line does not match the content"));
                    status = 1;
                }
            } else {
                QString report;
                const bool ok = StampIdfCrc(file, scramble, &report);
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
