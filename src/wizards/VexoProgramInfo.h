#pragma once

// What the sequence-program frame shows of a drive's program image: its
// name, its raw size and whether its checksum agrees.
//
// Image layout (offsets from 0): the name in bytes 0..15, one character per
// byte; 79 big-endian words at 96..253; at 254 the 16-bit sum of those words
// (modulo 65536), most significant byte first. An image shorter than 256
// bytes is not a valid program.

#include <QByteArray>
#include <QString>

class TVexoProgramInfo {
public:
    enum class EConsistency {
        Consistent,     // the checksum agrees
        ChecksumWrong,  // it does not
        SizeInvalid,    // the image is too short to be a program
    };

    static constexpr int NameBytes = 16;
    static constexpr int SummedFrom = 96;
    static constexpr int ChecksumAt = 254;
    static constexpr int MinimumSize = 256;

    static TVexoProgramInfo Of(const QByteArray& image);

    // The 16-bit sum of the checksummed words (only for a full-size image).
    static quint16 WordSum(const QByteArray& image);

    QString Name;
    int RawSize = 0;
    EConsistency Consistency = EConsistency::SizeInvalid;
};
