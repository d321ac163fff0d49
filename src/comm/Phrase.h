#pragma once

// Phrases of distant control: user names, station names, passwords and their
// digests are texts over one alphabet of 63 characters (letters, digits and
// "_"), kept in an order of this program's own. The digest of a password
// (HashPhrase) is what the relay server checks; the common configuration file
// keeps it in the pair-scrambled form of ScramblePhrase. The alphabet order,
// the hash constants and the scramble table below must be the same wherever
// digests or scrambled values are made, exchanged or stored (this program, the
// relay server): golden tests pin them.

#include <QString>

#include <array>
#include <cstdint>

namespace phrase {

inline constexpr int AlphabetSize = 63;
// The alphabet in the program's order.
inline constexpr char Alphabet[AlphabetSize + 1] =
    "Y1KEjb0oNFCLTP9Iz8kOqBu2RD4JQAcefsGxlUZrn6V_X3wamSd5WHMvihtpg7y";

// HashPhrase: a digest of 64 characters. Each input character starts a
// running number (index * HashMultiplier + HashOffset); for each result
// position the number advances (times HashStepFactor plus HashStep, modulo
// HashModulus) and picks the position's new character: its bits above
// HashShift, exclusive-or the previous character's index times HashMix,
// modulo 63.
inline constexpr int DigestLength = 64;
inline constexpr std::uint64_t HashMultiplier = 40503;
inline constexpr std::uint64_t HashOffset = 7919;
inline constexpr std::uint64_t HashStepFactor = 48271;
inline constexpr std::uint64_t HashStep = 104729;
inline constexpr std::uint64_t HashModulus = 2147483647;
inline constexpr int HashShift = 7;
inline constexpr std::uint64_t HashMix = 40503;

// ScramblePhrase: the shift table and the mixing factor of the position.
inline constexpr int ScrambleTableSize = 32;
inline constexpr std::array<int, ScrambleTableSize> ScrambleTable{
    54, 48, 25, 40, 28, 38, 20, 10, 28, 9,  29, 42, 45, 49, 40, 49,
    1,  14, 18, 18, 15, 2,  53, 30, 29, 10, 56, 14, 60, 3,  56, 12};
inline constexpr int ScramblePositionFactor = 7;

} // namespace phrase

// The character's position 0..62 in the alphabet; raises EQvError "Phrase
// contains unallowed char "x"" for any other character.
int PhraseCharIndex(QChar c);
// Every character of the text belongs to the alphabet (an empty text too).
bool IsPhraseAllowed(const QString& text);
// The 64-character digest of a phrase (raises like PhraseCharIndex).
QString HashPhrase(const QString& text);
// Two alphabet characters per character of the phrase; the stored form.
QString ScramblePhrase(const QString& text);
// The inverse of ScramblePhrase. A stored text that ScramblePhrase cannot
// have made (odd length, a foreign character, a pair that does not fit its
// position) raises EQvError.
QString UnscramblePhrase(const QString& stored);
