// Small text helpers of the host: bounded reads of module texts, the
// escaped form texts are printed in, and the ANSI / UTF-16 conversions of
// list choices.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qem::host {

// The bytes of a module's terminated text, reading at most `bound` bytes.
// A null pointer reads as the empty text.
std::string boundedText(const char* text, std::size_t bound);

// A text in double quotes with \" \\ \n \r \t and \xHH escapes for every
// byte outside printable ASCII: the form scenario strings are written in,
// the same in both builds.
std::string quoteText(std::string_view text);

// 8-bit text in the system's ANSI code page to UTF-16 (Windows-1252
// natively, CP_ACP on Windows), and back (characters the code page lacks
// become '?').
std::u16string ansiToWide(std::string_view text);
std::string wideToAnsiText(std::u16string_view text);

// A text the user wrote that cannot reach a module: a character the
// module's code page lacks, or bytes that are not UTF-8. what() is one line,
// e.g. "'\xE4\xB8\xAD' (U+4E2D) is not in the module's code page (Windows-1252)".
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Bytes that are not UTF-8, the first of them named: "byte 0xE9 is not UTF-8".
class NotUtf8 : public TextError {
public:
    explicit NotUtf8(unsigned char byte);
    unsigned char byte() const { return byte_; }

private:
    unsigned char byte_;
};

// The one rule for texts the host hands a module: what the user writes
// (scripts, -e, --define: UTF-8) becomes the module's ANSI code page, the
// code page the modules draw and convert in: Windows-1252 natively
// (framework/platform/cp1252.h), the system's (CP_ACP) under Windows. A
// character the code page lacks, or a byte that is not UTF-8, is a
// TextError naming it; nothing is replaced by '?'.
std::string utf8ToAnsi(std::string_view utf8);
// The name of that code page, as messages give it: "Windows-1252", or
// "code page N" under Windows.
std::string ansiCodePageName();

// Numbers as scenarios write them.
std::optional<std::int64_t> parseInteger(std::string_view token); // decimal, or 0x hex
// A 32-bit value: a decimal from -2147483648 to 2147483647, or 0x hex of
// at most 32 bits (0xFFFFFFFF is -1). Nothing for a number beyond them:
// it never wraps.
std::optional<std::int32_t> parseInt32(std::string_view token);
// A float: a decimal (beyond the float's range, infinity of its sign, as a
// C compiler reads it; below it, zero), inf, nan, or bits:0xHHHHHHHH.
std::optional<float> parseFloat(std::string_view token);
std::optional<double> parseDouble(std::string_view token);
// A colour as the user writes it: "#RRGGBB", a COLORREF number
// (0x00BBGGRR), or "none" (-1: no background band).
std::optional<std::int32_t> parseColour(std::string_view token);
// A float as the trace and messages show it: shortest text that reads back.
std::string floatString(float v);
std::string hexString(std::uint32_t v, int digits = 8);

} // namespace qem::host
