/*
 * Turns texts over the 63-character alphabet into fixed-length digests and into a reversible
 * scrambled form. All of it works on alphabet indexes: IndexTable maps a character to its index
 * and At maps it back. PhraseCharIndex raises EQvError for a foreign character, which ends a
 * digest or a scrambling midway. UnscramblePhrase repeats the slot calculation of ScramblePhrase,
 * so both have to go through ScrambleSlot.
 */
#include "comm/Phrase.h"

#include "common/QvError.h"

namespace {

// Alphabet position by Latin-1 code; -1 outside the alphabet.
constexpr std::array<int, 128> MakeIndexTable() {
    std::array<int, 128> table{};
    for (int& v : table)
        v = -1;
    for (int i = 0; i < phrase::AlphabetSize; ++i)
        table[static_cast<unsigned char>(phrase::Alphabet[i])] = i;
    return table;
}
constexpr std::array<int, 128> IndexTable = MakeIndexTable();

int IndexOrMinus(QChar c) {
    const char16_t u = c.unicode();
    return u < 128 ? IndexTable[u] : -1;
}

QChar At(int index) { return QChar::fromLatin1(phrase::Alphabet[index]); }

// The result is 0 to 31, so it indexes ScrambleTable and is also a valid alphabet index that can
// be stored as a character. With sum 40 at position 3: (40 + 21) % 32 = 29.
int ScrambleSlot(int sum, int position) {
    return (sum + position * phrase::ScramblePositionFactor) % phrase::ScrambleTableSize;
}

} // namespace

int PhraseCharIndex(QChar c) {
    const int index = IndexOrMinus(c);
    if (index < 0)
        throw EQvError(QStringLiteral("Phrase contains unallowed char \"%1\"").arg(c));
    return index;
}

bool IsPhraseAllowed(const QString& text) {
    for (QChar c : text)
        if (IndexOrMinus(c) < 0)
            return false;
    return true;
}

QString HashPhrase(const QString& text) {
    using namespace phrase;
    std::array<int, DigestLength> digest{};
    for (QChar c : text) {
        std::uint64_t running =
            (std::uint64_t(PhraseCharIndex(c)) * HashMultiplier + HashOffset) % HashModulus;
        // The digest is not reset between characters, so each one mixes into what the earlier ones
        // left; an empty text leaves index 0 in all 64 places.
        for (int& position : digest) {
            running = (running * HashStepFactor + HashStep) % HashModulus;
            position = int(((running >> HashShift) ^ (std::uint64_t(position) * HashMix)) %
                           AlphabetSize);
        }
    }
    QString result;
    result.reserve(DigestLength);
    for (int index : digest)
        result += At(index);
    return result;
}

QString ScramblePhrase(const QString& text) {
    using namespace phrase;
    QString result;
    result.reserve(text.size() * 2);
    int sum = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int index = PhraseCharIndex(text.at(i));
        const int slot = ScrambleSlot(sum, i);
        result += At((index + ScrambleTable[slot]) % AlphabetSize);
        result += At(slot);
        sum += index;
    }
    return result;
}

QString UnscramblePhrase(const QString& stored) {
    using namespace phrase;
    if (stored.size() % 2 != 0)
        throw EQvError(QStringLiteral("Scrambled phrase has an odd length"));
    QString result;
    result.reserve(stored.size() / 2);
    int sum = 0;
    for (int i = 0; i < stored.size() / 2; ++i) {
        const int shifted = PhraseCharIndex(stored.at(2 * i));
        const int slot = PhraseCharIndex(stored.at(2 * i + 1));
        if (slot != ScrambleSlot(sum, i))
            throw EQvError(QStringLiteral("Scrambled phrase is damaged"));
        // Adding AlphabetSize keeps the remainder from going negative: shifted 3 with table value
        // 54 gives 12, and scrambling 12 gives 66 % 63 = 3 again.
        const int index = (shifted - ScrambleTable[slot] + AlphabetSize) % AlphabetSize;
        result += At(index);
        sum += index;
    }
    return result;
}
