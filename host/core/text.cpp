/*
 * Converts and parses the texts the host exchanges with modules. utf8ToAnsi decodes user UTF-8 one
 * code point at a time with nextCodePoint and re-encodes it in the module's code page: through the
 * Win32 converter on Windows, through cp1252 elsewhere. Any character that cannot be carried
 * becomes a TextError rather than a substitute byte. The number parsers share one shape: strip a
 * sign, read the rest with from_chars, and reject any token that is not consumed to its end.
 * parseInt32 and parseColour build on parseInteger, and parseFloat and parseDouble on parseReal.
 */
#include "host/core/text.h"

#include "framework/platform/cp1252.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qem::host {

std::string boundedText(const char* text, std::size_t bound) {
    if (text == nullptr) return {};
    // strnlen stops at the first NUL or at `bound`, whichever comes first, so a text with no
    // terminator is cut at `bound` bytes instead of being read past its end.
    return std::string(text, strnlen(text, bound));
}

std::string quoteText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                // The high nibble and then the low nibble index the digit table, so byte 0xE9
                // becomes the four characters \xE9.
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out += '"';
    return out;
}

std::u16string ansiToWide(std::string_view text) {
#ifdef _WIN32
    if (text.empty()) return {};
    // The first call, with no buffer, only measures the result in UTF-16 units; the second fills a
    // string of exactly that size.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                            reinterpret_cast<LPWSTR>(out.data()), n);
    return out;
#else
    std::u16string out;
    out.reserve(text.size());
    // Each byte is mapped on its own through cp1252::toWide, so the result follows the byte order
    // of the input.
    for (unsigned char c : text) out += cp1252::toWide(c);
    return out;
#endif
}

std::string wideToAnsiText(std::u16string_view text) {
#ifdef _WIN32
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(text.data()), static_cast<int>(text.size()),
                                nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(text.data()), static_cast<int>(text.size()),
                            out.data(), n, nullptr, nullptr);
    return out;
#else
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out += cp1252::toByte(c);
    return out;
#endif
}

namespace {

// The next character of UTF-8 text at `at` (moved past it), or -1 when the
// bytes there are not UTF-8: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a number past U+10FFFF.
std::int32_t nextCodePoint(std::string_view s, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4; a continuation byte or 0xF8 and above gives 0 and is rejected.
    int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > s.size()) return -1;
    // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for 2, 0x0F for 3 and 0x07 for
    // 4. For C3 A9, cp starts at 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
    std::int32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char c = byte(at + static_cast<std::size_t>(i));
        if ((c & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (c & 0x3F);
    }
    static constexpr std::int32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length. C0 80 decodes to 0, which is below 0x80, so the overlong form
    // fails. `at` moves only on success, so a caller still holds the offending byte.
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    at += static_cast<std::size_t>(length);
    return cp;
}

[[noreturn]] void lacking(std::string_view character, std::int32_t cp) {
    // hexString prefixes "0x", which substr(2) drops. U+4E2D prints as 4E2D, and a code point
    // above U+FFFF prints with six digits.
    std::string code = hexString(static_cast<std::uint32_t>(cp), cp > 0xFFFF ? 6 : 4).substr(2);
    throw TextError("'" + std::string(character) + "' (U+" + code + ") is not in the module's code page (" +
                    ansiCodePageName() + ")");
}

} // namespace

NotUtf8::NotUtf8(unsigned char byte) : TextError("byte " + hexString(byte, 2) + " is not UTF-8"), byte_(byte) {}

std::string ansiCodePageName() {
#ifdef _WIN32
    const UINT cp = GetACP();
    return cp == 1252 ? "Windows-1252" : "code page " + std::to_string(cp);
#else
    return "Windows-1252";
#endif
}

std::string utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
#ifdef _WIN32
    // On a system whose ANSI code page is UTF-8, valid input is already in the module's encoding
    // and is copied through unchanged.
    const bool utf8System = GetACP() == CP_UTF8;
#endif
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const std::int32_t cp = nextCodePoint(utf8, at);
        if (cp < 0) throw NotUtf8(static_cast<unsigned char>(utf8[start]));
        const std::string_view character = utf8.substr(start, at - start);
        // ASCII is the same byte in every code page this accepts, so it skips conversion.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
#ifdef _WIN32
        if (utf8System) {
            out += character;
            continue;
        }
        wchar_t units[2];
        int n = 1;
        if (cp > 0xFFFF) {
            // Code points above U+FFFF need a surrogate pair. For U+1F600, cp - 0x10000 = 0xF600;
            // 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
            units[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            n = 2;
        } else {
            units[0] = static_cast<wchar_t>(cp);
        }
        char bytes[8];
        BOOL usedDefault = FALSE;
        // WC_NO_BEST_FIT_CHARS stops a lookalike substitution, and usedDefault reports a default
        // character, so both cases reach lacking instead of being written.
        const int got = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, n, bytes, sizeof bytes, nullptr,
                                            &usedDefault);
        if (got <= 0 || usedDefault) lacking(character, cp);
        out.append(bytes, static_cast<std::size_t>(got));
#else
        const char byte = cp <= 0xFFFF ? cp1252::toByte(static_cast<char16_t>(cp)) : '?';
        // cp is at least 0x80 here, so a '?' can only be toByte's sign of a missing character,
        // never a real question mark.
        if (byte == '?') lacking(character, cp);
        out += byte;
#endif
    }
    return out;
}

std::optional<std::int64_t> parseInteger(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // The prefix needs a digit after it: a bare "0x" stays decimal, and from_chars then stops at
    // the x, so it is rejected.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    // Magnitudes are capped at 2^62, so the negation below cannot overflow int64_t.
    if (ec != std::errc() || end != t.data() + t.size() || v > (std::uint64_t(1) << 62)) return std::nullopt;
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::optional<std::int32_t> parseInt32(std::string_view t) {
    const auto v = parseInteger(t);
    if (!v) return std::nullopt;
    // parseInteger already accepted t, so t is not empty. Only a '+' is skipped here: "-0x1" is
    // checked against the decimal range and gives -1.
    const std::string_view digits = t.substr(t[0] == '+' ? 1 : 0);
    const bool bits = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (bits ? *v < 0 || *v > 0xFFFFFFFFll : *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    // Going through uint32_t lets hex 0xFFFFFFFF become -1 rather than falling outside int32_t.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
}

namespace {

// A decimal number read as T directly (one rounding, the same in both
// builds), with an optional sign, and "inf", "infinity" and "nan".
template <class T> std::optional<T> parseReal(std::string_view t) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "INF" || body == "infinity")
        return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    if (body == "nan" || body == "NAN")
        return negative ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
    // from_chars takes a leading '-' by itself, so a second sign is rejected here; otherwise "--1"
    // would read as 1.
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    T v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if constexpr (std::is_same_v<T, float>) {
        if (ec == std::errc::result_out_of_range && end == body.data() + body.size()) {
            // Too small rounds to zero, too large to infinity, as a C
            // compiler reads it (from_chars leaves the value alone then,
            // and so gave 1e999 as 0). strtod says which: HUGE_VAL or 0.
            const double d = std::strtod(std::string(body).c_str(), nullptr);
            // Only the sign of d's size matters: 1e999 gives HUGE_VAL and becomes infinity, while
            // 1e-999 gives 0 and becomes zero. For double, out of range falls through and yields
            // nothing.
            const float f = std::fabs(d) > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
            return negative ? -f : f;
        }
    }
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -v : v;
}

} // namespace

std::optional<double> parseDouble(std::string_view t) { return parseReal<double>(t); }

std::optional<float> parseFloat(std::string_view t) {
    if (t.substr(0, 5) == "bits:") {
        auto bits = parseInteger(t.substr(5));
        if (!bits || *bits < 0 || *bits > 0xFFFFFFFFll) return std::nullopt;
        // The integer is taken as the float's raw bit pattern: bits:0x3F800000 is 1.0f.
        return std::bit_cast<float>(static_cast<std::uint32_t>(*bits));
    }
    return parseReal<float>(t);
}

std::optional<std::int32_t> parseColour(std::string_view t) {
    if (t == "none") return -1;
    if (t.size() == 7 && t[0] == '#') {
        std::uint32_t rgb = 0;
        for (std::size_t i = 1; i < 7; ++i) {
            char c = t[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return std::nullopt;
            rgb = rgb * 16 + static_cast<std::uint32_t>(d);
        }
        // Red and blue swap places to match the COLORREF order: "#112233" gives 0x332211.
        return static_cast<std::int32_t>((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    }
    auto v = parseInteger(t);
    // Any number from -2^31 through 0xFFFFFFFF is accepted, and the cast below wraps it into the
    // 32 bits, so 0xFFFFFFFF gives -1.
    if (!v || *v < -0x80000000ll || *v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
}

std::string floatString(float v) {
    // A NaN is printed with its bit pattern, so its payload and sign appear in the text and bits:
    // in parseFloat can restore it.
    if (std::isnan(v)) return (std::signbit(v) ? "-nan(bits:" : "nan(bits:") + hexString(std::bit_cast<std::uint32_t>(v)) + ")";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string hexString(std::uint32_t v, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "0x";
    // Nibbles are taken from the most significant one down, and only `digits` of them:
    // hexString(0x1F, 4) gives "0x001F", while fewer digits drop the high nibbles.
    for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 15];
    return out;
}

} // namespace qem::host
