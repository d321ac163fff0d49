// Arbitrary bytes as the text of template sections: every template the
// reader finds is read (standing before and after its header), written out
// again and read back, which must give the same rows.

#include "common/IniLikeFileEngine.h"
#include "project/TemplateSection.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxTemplates = 1000;

void readAll(const QByteArray& bytes, bool headerConsumed) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    if (!e.OpenStream(&buffer))
        return;
    for (int n = 0; n < kMaxTemplates; ++n) {
        TTemplateSection t;
        const qint64 before = e.GetPosition();
        if (!t.Read(e, headerConsumed && n == 0)) {
            // Skip the line that stopped the reader, or end.
            QString key, value;
            bool isSection = false;
            if (!e.ReadEntry(key, value, isSection))
                return;
            continue;
        }
        for (const TTemplateSectionRow& row : t.Rows)
            if (row.Magnifier < 1 || row.Magnifier > TTemplateSection::MaxMagnifier)
                std::abort();
        // Written and read back, the rows are the same.
        TIniLikeFileEngine out;
        auto written = out.OpenMemoryForWrite();
        if (!written || !t.Write(out) || !out.Close())
            continue;
        QBuffer again;
        again.setData(written->data());
        again.open(QIODevice::ReadOnly);
        TIniLikeFileEngine in;
        TTemplateSection back;
        if (!in.OpenStream(&again) || !back.Read(in, false) || back.Rows.size() != t.Rows.size())
            std::abort();
        for (qsizetype i = 0; i < t.Rows.size(); ++i)
            if (back.Rows[i].Magnifier != t.Rows[i].Magnifier ||
                back.Rows[i].Value.Valid != t.Rows[i].Value.Valid ||
                (t.Rows[i].Value.Valid && back.Rows[i].Value.Value != t.Rows[i].Value.Value))
                std::abort();
        if (back.AppliedTimeBits != t.AppliedTimeBits)
            std::abort();
        if (e.GetPosition() == before)
            return; // no progress
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readAll(bytes, false);
    readAll(bytes, true);
    return 0;
}
