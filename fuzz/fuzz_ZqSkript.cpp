// Batch scripts come from the command line and from files the user names:
// any text must read into statements or a syntax error with a position
// inside the script, and the statements must keep their argument limit.

#include "operation/ZqSkript.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    TZqSkript script;
    if (script.Parse(lines)) {
        for (const TScriptStatement& s : script.Statements()) {
            if (s.Args.size() > TZqSkript::MaxArgs || s.Line < 1 || s.Line > lines.size() ||
                s.Column < 1)
                std::abort();
            if (s.Name == QLatin1String("scr_assign") && s.Args.size() != 2)
                std::abort();
        }
        while (!script.AtEnd())
            script.Next();
        if (script.Next().Name != QLatin1String("scr_done"))
            std::abort();
    } else {
        if (script.ErrorText().isEmpty() || script.ErrorLine() < 1 ||
            script.ErrorLine() > lines.size() || script.ErrorColumn() < 1)
            std::abort();
    }
    return 0;
}
