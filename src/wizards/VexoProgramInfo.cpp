/*
 * Reads name, size and checksum state out of a raw program image, leaving too short an image
 * marked as such.
 */
#include "wizards/VexoProgramInfo.h"

quint16 TVexoProgramInfo::WordSum(const QByteArray& image) {
    quint16 sum = 0;
    if (image.size() < MinimumSize)
        return sum;
    // The quint8 casts keep bytes from 0x80 up from counting as negative; bytes 0x12, 0x34 add
    // 0x1234.
    for (int at = SummedFrom; at < ChecksumAt; at += 2)
        sum = quint16(sum + (quint8(image[at]) << 8) + quint8(image[at + 1]));
    return sum;
}

TVexoProgramInfo TVexoProgramInfo::Of(const QByteArray& image) {
    TVexoProgramInfo info;
    // One character per byte: the name is Latin-1, blanks and all.
    info.Name = QString::fromLatin1(image.left(NameBytes));
    info.RawSize = int(image.size());
    // Guards the reads at 254 and 255 below.
    if (image.size() < MinimumSize) {
        info.Consistency = EConsistency::SizeInvalid;
        return info;
    }
    const quint16 stored = quint16((quint8(image[ChecksumAt]) << 8) | quint8(image[ChecksumAt + 1]));
    info.Consistency = WordSum(image) == stored ? EConsistency::Consistent : EConsistency::ChecksumWrong;
    return info;
}
