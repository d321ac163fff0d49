// Message texts come from language files, so any text must format safely
// against any argument list.

#include "common/MLConst.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)init;
    if (size == 0)
        return 0;
    // The first byte picks how many arguments of which kinds are passed.
    const uint8_t pick = data[0];
    QList<TMLArg> args;
    for (int i = 0; i < (pick & 3); ++i) {
        switch ((pick >> (2 + 2 * i)) & 3) {
        case 0: args << TMLArg(QStringLiteral("text")); break;
        case 1: args << TMLArg(qint64(-1234567890123)); break;
        case 2: args << TMLArg(1.0e300); break;
        default: args << TMLArg(0); break;
        }
    }
    SetMLText(mlNotImplYet,
              QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    const QString result = FormatMLText(mlNotImplYet, args);
    Q_UNUSED(result);
    return 0;
}
