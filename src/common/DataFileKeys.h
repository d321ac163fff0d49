#pragma once

// The fixed constants of our data files: the seeds, multipliers, mask and
// modulus of the check line, and the constants of the cipher of the enciphered
// part. Every file we ship or accept is stamped with them; changing any value
// makes every stamped file invalid. The golden tests in tests/common pin them.

#include <array>
#include <cstdint>

namespace DataFileKeys {

// 16-bit check line: the sum starts at the seed of the file's kind.
inline constexpr std::uint16_t kCrc16SeedIdf = 0x51C7; // definition files
inline constexpr std::uint16_t kCrc16SeedLng = 0x2E93; // language files

// The multiplier for a byte at position p is kCrc16Multipliers[p % 16].
inline constexpr std::array<std::uint16_t, 16> kCrc16Multipliers = {
    0x0F1D, 0x2B47, 0x3A59, 0x4C8B, 0x5D2F, 0x6E31, 0x7F95, 0x81A3,
    0x92C5, 0xA3E7, 0xB40B, 0xC52D, 0xD64F, 0xE771, 0xF893, 0x09B5};

// Each byte is combined with this mask by exclusive-or before it is multiplied.
inline constexpr std::uint8_t kCrc16ByteMask = 0xA7;

// 32-bit check line: the sum starts at the seed; each summed word adds
// word + (counter % kCrc32Modulus), the counter counting the summed words.
// (The modulus applies to the counter alone; reducing the word itself would
// throw away most of its bits.)
inline constexpr std::uint32_t kCrc32Seed = 0x6D2B79F5;
inline constexpr std::uint32_t kCrc32Modulus = 251;

// Cipher of the enciphered part, on 16-bit units. The running state is two
// counters (a, b), set to (kCipherA0, kCipherB0) at the marker line. A unit u
// is enciphered as rotl16(u ^ a, kCipherRotate) + b (mod 2^16); after each
// unit, b += a and then a += kCipherStepA (mod 2^16). Both counters follow
// from the unit's index after the marker, so a reader can resume anywhere.
inline constexpr std::uint16_t kCipherA0 = 0x3C5A;
inline constexpr std::uint16_t kCipherB0 = 0xA5C3;
inline constexpr std::uint16_t kCipherStepA = 0x9E37;
inline constexpr unsigned kCipherRotate = 5;

} // namespace DataFileKeys
