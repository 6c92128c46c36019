// Windows-1252, the ANSI code page that the non-Windows builds stand in for
// the system's: the drawing stand-in's text conversion and the reference
// host's both read this one table.
//
// Bytes below 0x80 and from 0xA0 on are the Unicode characters of the same
// number. Of 0x80 to 0x9F, the code page leaves 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D undefined; Windows converts them to and from the control characters
// of the same number (U+0081 ...), so every byte goes to UTF-16 and back
// unchanged, and so does this table.
#pragma once

#include <cstdint>

namespace qem::cp1252 {

// The characters of bytes 0x80 to 0x9F.
inline constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of a byte.
constexpr char16_t toWide(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

// The byte of a character, or '?' for one the code page lacks.
constexpr char toByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace qem::cp1252
