// Number and interval texts come from definition files, projects and the
// user's edits: any text must parse without harm, and a magnified value that
// parses must come back unchanged from its own text.

#include "common/Common.h"
#include "common/IntervalListV.h"
#include "common/QvError.h"

#include <QLocale>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the magnifier and the locale.
    static const qint32 kMagnifiers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const qint32 magnifier = kMagnifiers[(data[0] & 0x7F) % 7];
    QLocale::setDefault(data[0] & 0x80 ? QLocale(QLocale::German, QLocale::Germany)
                                       : QLocale(QLocale::English, QLocale::UnitedStates));
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    bool ok = false;
    const qint32 value = MagnifiedStrToInt(text, magnifier, ok);
    if (ok) {
        bool again = false;
        if (MagnifiedStrToInt(MagnifiedIntToStr(value, magnifier), magnifier, again) != value ||
            !again)
            std::abort();
    } else if (value != 0) {
        std::abort();
    }

    TIntervalListV list;
    QString error;
    if (!list.Parse(text, &error) && (list.Count() != 0 || error.isEmpty()))
        std::abort();
    for (const TIntervalV& iv : list.Items())
        if (iv.Low < 0 || iv.High < 0)
            std::abort();

    try {
        StrToFixed6(text);
    } catch (const EQvError&) {
    }
    try {
        ParseFirstNumber(text);
    } catch (const EQvError&) {
    }
    return 0;
}
