// The validator's text model. Deliberately plain: exact arithmetic where the
// panels round, every table written out, no library number formatting, so
// that the model reads the same on every compiler and C library.
#include "host/validate/text_model.h"

#include <array>
#include <cstring>

namespace qem::validate {
namespace {

// ---------------------------------------------------------------- numbers

// Decimal digits of a non-negative value, most significant first.
std::string unsignedDigits(std::uint64_t n) {
    // Twenty digits hold the largest 64-bit value, so 24 bytes leave room; digits are written from
    // the end backwards, and the do-while writes a single '0' for zero.
    char buf[24];
    int at = sizeof buf;
    do {
        buf[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    // Only the filled tail, from `at` to the end, is returned: 1234 gives the last four bytes,
    // '1234'.
    return std::string(buf + at, sizeof buf - at);
}

std::string signedDigits(std::int64_t n) {
    // A negative value is written as '-' followed by the digits of its magnitude: -42 gives '-42'.
    if (n < 0) return std::string(1, '-').append(unsignedDigits(static_cast<std::uint64_t>(-n)));
    return unsignedDigits(static_cast<std::uint64_t>(n));
}

// An unsigned big integer in base 10^9 limbs, least significant first; only
// what the exact expansion of a float needs: multiply by a small factor and
// write out the digits.
class BigDecimal {
public:
    // A value of 10^9 or more needs a second limb: 4294967295 becomes limbs 294967295 and 4.
    explicit BigDecimal(std::uint32_t value) {
        limbs_.push_back(value % kBase);
        if (value >= kBase) limbs_.push_back(value / kBase);
    }
    // Schoolbook multiplication, limb by limb. Each limb is below 10^9 and the factor below 2^32,
    // so product plus carry stays within 64 bits; the carry left after the top limb becomes new
    // limbs.
    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(product % kBase);
            carry = product / kBase;
        }
        while (carry != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    // factor^count, in steps that keep each factor below 2^32.
    void multiplyPower(std::uint32_t base, int count, int stepExponent) {
        // The step factor base^stepExponent is computed once, and callers pick stepExponent so it
        // fits in 32 bits: 2^31 for powers of two, 5^13 = 1220703125 for powers of five.
        std::uint32_t step = 1;
        for (int i = 0; i < stepExponent; ++i) step *= base;
        // Whole steps come first, then the remainder one base at a time: 5^30 with step 13 is two
        // multiplies by 5^13 and four by 5.
        for (; count >= stepExponent; count -= stepExponent) multiply(step);
        for (; count > 0; --count) multiply(base);
    }
    // Decimal digits without leading zeros ("0" for zero).
    std::string digits() const {
        // The top limb is written bare and every lower limb is padded to nine digits, so limbs 7
        // and 5 (least significant first) give '5000000007'.
        std::string out = unsignedDigits(limbs_.back());
        for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
            const std::string part = unsignedDigits(limbs_[i]);
            out.append(9 - part.size(), '0');
            out += part;
        }
        return out;
    }

private:
    static constexpr std::uint32_t kBase = 1000000000;
    std::vector<std::uint32_t> limbs_;
};

// Only trailing zeros go, and an all-zero string becomes empty; modelFloatText then leaves nothing
// after the point, as in '1.'.
std::string stripTrailingZeros(std::string s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

// ---------------------------------------------------------------- MIDI

constexpr std::array<const char*, 12> kPitchClasses = {"C", "C#", "D", "D#", "E", "F",
                                                      "F#", "G", "G#", "A", "A#", "B"};

std::string noteName(int n) {
    if (n < 0 || n > 127) return "??";
    return std::string(kPitchClasses[n % 12]) + signedDigits(n / 12 - 1);
}

struct Controller {
    const char* name;
    bool isSwitch;
};

// Controllers 0 to 127, by number.
const std::array<Controller, 128>& controllerTable() {
    // Built once, on first use, by the lambda: every slot starts as 'undefined' and not a switch,
    // then the named numbers overwrite their names.
    static const std::array<Controller, 128> table = [] {
        std::array<Controller, 128> t{};
        for (Controller& c : t) c = {"undefined", false};
        const struct {
            int number;
            const char* name;
        } named[] = {
            {0, "Bank Select"},
            {1, "Mod Wheel"},
            {2, "Breath"},
            {4, "Foot"},
            {5, "Portamento"},
            {6, "Data Entry Slider"},
            {7, "Main Volume"},
            {8, "Balance"},
            {10, "Pan"},
            {11, "Expression"},
            {12, "EffControl 1"},
            {13, "EffControl 2"},
            {16, "GenPurpose 1"},
            {17, "GenPurpose 2"},
            {18, "GenPurpose 3"},
            {19, "GenPurpose 4"},
            {32, "Bank Select LSB"},
            {33, "Mod Wheel LSB"},
            {34, "Breath LSB"},
            {36, "Foot LSB"},
            {37, "Portamento LSB"},
            {38, "Data Entry Slider LSB"},
            {39, "Main Volume LSB"},
            {40, "Balance LSB"},
            {42, "Pan LSB"},
            {43, "Expression LSB"},
            {44, "EffControl 1 LSB"},
            {45, "EffControl 2 LSB"},
            {48, "GenPurpose 1 LSB"},
            {49, "GenPurpose 2 LSB"},
            {50, "GenPurpose 3 LSB"},
            {51, "GenPurpose 4 LSB"},
            {64, "Hold Pedal"},
            {65, "Portamento"},
            {66, "Sostenuto"},
            {67, "Soft Pedal"},
            {68, "Legato"},
            {69, "Hold 2 Pedal"},
            {70, "Sound Variation"},
            {71, "Sound Timbre"},
            {72, "Sound Release Time"},
            {73, "Sound Attack Time"},
            {74, "Sound Brightness"},
            {75, "Sound Control 6"},
            {76, "Sound Control 7"},
            {77, "Sound Control 8"},
            {78, "Sound Control 9"},
            {79, "Sound Control 10"},
            {80, "GenPurpose Button 1"},
            {81, "GenPurpose Button 2"},
            {82, "GenPurpose Button 3"},
            {83, "GenPurpose Button 4"},
            {91, "Effects Level"},
            {92, "Tremolo Level"},
            {93, "Chorus Level"},
            {94, "Celeste (Detune)"},
            {95, "Phaser Level"},
            {96, "Data Increment"},
            {97, "Data Decrement"},
            {98, "Non-Reg Param LSB"},
            {99, "Non-Reg Param MSB"},
            {100, "Reg Param LSB"},
            {101, "Reg Param MSB"},
            {120, "All Sound Off"},
            {121, "All Controllers Off"},
            {122, "Local Keyboard"},
            {123, "All Notes Off"},
            {124, "Omni Mode Off"},
            {125, "Omni Mode On"},
            {126, "Mono Operation"},
            {127, "Poly Operation"},
        };
        for (const auto& n : named) t[n.number].name = n.name;
        // These controllers are switches: modelMidiText adds On for a value of 64 or more and Off
        // below it.
        for (int s : {64, 65, 66, 67, 68, 69, 80, 81, 82, 83, 122}) t[s].isSwitch = true;
        return t;
    }();
    return table;
}

Controller controller(int n) {
    // Outside the table's range the name is 'unknown', a name the table itself never uses.
    if (n < 0 || n > 127) return {"unknown", false};
    return controllerTable()[n];
}

std::string keyField(int d1) { return "|Key:" + signedDigits(d1) + " (" + noteName(d1) + ")"; }

// Called only for a status of 0xF0 or above, so the default case is 0xFF alone.
std::string systemText(int status, int d1, int d2) {
    switch (status) {
    case 0xF0:
        return "SYSTEM: Begin SysEx|Vender ID:" + signedDigits(d1) + "|Data:" + signedDigits(d2);
    case 0xF1: {
        static const char* const fields[8] = {
            "|Frame Low Nibble",   "|Frame High Nibble",   "|Seconds Low Nibble", "|Seconds High Nibble",
            "|Minutes Low Nibble", "|Minutes High Nibble", "|Hours Low Nibble",   "|Hours High Nibble & SMPTE Type"};
        // Bits 4 to 6 of the first data byte pick the field, and its low nibble is the value: 0x35
        // gives '|Seconds High Nibble|Value:5'.
        return std::string("SYSTEM: MTC Quarter Frame (Unofficial)") + fields[(d1 >> 4) & 7] + "|Value:" +
               signedDigits(d1 & 0xF);
    }
    case 0xF2:
        return "SYSTEM: Song Position|Pos LSB:" + signedDigits(d1) + "|Pos MSB:" + signedDigits(d2);
    case 0xF3: return "SYSTEM: Song Select|Song Number:" + signedDigits(d1);
    case 0xF4: return "SYSTEM: UNKNOWN";
    case 0xF5: return "SYSTEM: Bus Select (Unofficial)|Bus Number:" + signedDigits(d1);
    case 0xF6: return "SYSTEM: Tune Request";
    case 0xF7: return "SYSTEM: End Of SysEx";
    case 0xF8: return "SYSTEM: MIDI Clock";
    case 0xF9: return "SYSTEM: MIDI Tick (Unofficial)";
    case 0xFA: return "SYSTEM: Start Song";
    case 0xFB: return "SYSTEM: Continue Song";
    case 0xFC: return "SYSTEM: Stop Song";
    case 0xFD: return "SYSTEM: UNKNOWN";
    case 0xFE: return "SYSTEM: Active Sensing";
    default: return "SYSTEM: System Reset"; // 0xFF
    }
}

// ---------------------------------------------------------------- list choices

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The value of a digit in `base`, or -1 when the character is none.
int digitValue(char c, int base) {
    // Letters count as digits 10 to 35 in either case. A value not below `base` is refused, so '8'
    // ends an octal number and 'g' a hex one.
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The number `text` begins with: white space, sign, automatic base; beyond
// the 32-bit range it clamps.
std::int32_t leadingNumber(std::string_view text) {
    // Examples: '  +7abc' gives 7, '0x1F' gives 31, '010' gives 8 (a leading zero means octal),
    // '-0x' gives 0, and '-9999999999' gives INT32_MIN.
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    // A lone '0' also takes base 8, which still reads as zero.
    if (i < text.size() && text[i] == '0') {
        if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    // The magnitude stops growing once it is past every 32-bit value.
    constexpr std::uint64_t kPastRange = std::uint64_t{1} << 32;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0) break;
        // Once magnitude reaches 2^32 it stops growing, so it cannot overflow yet stays above
        // every value the clamps below let through; later digits are still consumed.
        if (magnitude < kPastRange) magnitude = magnitude * base + d;
    }
    if (negative) {
        // A magnitude of 2^31 or more saturates to INT32_MIN; exactly 2^31 is INT32_MIN itself.
        if (magnitude >= std::uint64_t{1} << 31) return INT32_MIN;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(magnitude);
}

} // namespace

// The float's bits are read as IEEE 754 binary32: the sign in bit 31, an 8-bit biased exponent and
// a 23-bit fraction. The value is expanded exactly and rounded in decimal, without the C library's
// formatting.
std::string modelFloatText(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int exponentField = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint32_t fraction = bits & 0x7FFFFF;

    if (exponentField == 0xFF) {
        // Infinity has a zero fraction; any other fraction under the all-ones exponent is a NaN.
        if (fraction == 0) return negative ? "-1.#INF" : "1.#INF";
        // Widening keeps the payload and sets the quiet bit; the indefinite
        // is the negative NaN with nothing but that bit.
        const std::uint32_t widened = fraction | 0x400000;
        // Only a negative NaN whose fraction is just the quiet bit reads '-1.#IND'; every other
        // NaN, quiet or signalling, reads as a quiet NaN with its sign.
        if (negative && widened == 0x400000) return "-1.#IND";
        return negative ? "-1.#QNAN" : "1.#QNAN";
    }
    // Negative zero differs only in the sign bit and also reads '0.', with no minus.
    if (exponentField == 0 && fraction == 0) return "0.";

    // |value| = mantissa * 2^power exactly.
    std::uint32_t mantissa = fraction;
    // Subnormals have no hidden bit and a fixed power of -149. Normal numbers add the hidden bit
    // 0x800000 and take the field minus 150, the bias 127 plus 23 fraction bits.
    int power = -149;
    if (exponentField != 0) {
        mantissa |= 0x800000;
        power = exponentField - 150;
    }
    // For a negative power, mantissa * 2^power = mantissa * 5^-power / 10^-power:
    // the digits of mantissa * 5^-power with the point -power places from the right.
    BigDecimal big(mantissa);
    int pointFromRight = 0;
    if (power >= 0) {
        big.multiplyPower(2, power, 31);
    } else {
        big.multiplyPower(5, -power, 13);
        pointFromRight = -power;
    }
    std::string digits = big.digits();
    // For 1.0f there are 24 digits with 23 after the point, so the leading digit's exponent is 0.
    int exponent = static_cast<int>(digits.size()) - 1 - pointFromRight; // of the leading digit

    // Ten significant digits, halves away from zero: up when the eleventh is 5 or more.
    if (digits.size() < 11) digits.append(11 - digits.size(), '0');
    // Only the eleventh digit decides, so a tie rounds away from zero. 0.1f is exactly
    // 0.100000001490116..., so it keeps '1000000014' and rounds up on the 9 to '1000000015'.
    const bool roundUp = digits[10] >= '5';
    digits.resize(10);
    if (roundUp) {
        int i = 9;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else { // 9999999999 became 10000000000
            // A carry out of all ten digits gives a one followed by nine zeros and raises the
            // leading digit's exponent by one.
            digits = "1000000000";
            ++exponent;
        }
    }

    std::string out = negative ? "-" : "";
    // Fixed notation covers leading-digit exponents -1 to 9, that is, rounded magnitudes from 0.1
    // to just below 1e10; 0.1f prints '0.1000000015' and 1.0f prints '1.'.
    if (exponent >= -1 && exponent <= 9) {
        if (exponent == -1) {
            out += "0.";
            out += stripTrailingZeros(digits);
        } else {
            // The first exponent+1 digits go before the point; the rest are fraction digits, with
            // trailing zeros dropped but the point kept.
            out += digits.substr(0, exponent + 1);
            out += '.';
            out += stripTrailingZeros(digits.substr(exponent + 1));
        }
        return out;
    }
    // Scientific form is one digit, the point, the remaining digits without trailing zeros, and a
    // signed exponent padded to three digits: 1e10f, exactly 10000000000, prints '1.e+010'.
    out += digits[0];
    out += '.';
    out += stripTrailingZeros(digits.substr(1));
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const std::string e = unsignedDigits(static_cast<std::uint64_t>(magnitude));
    // A float's decimal exponent stays below 100 in magnitude, so the padding count never goes
    // negative.
    out.append(3 - e.size(), '0');
    out += e;
    return out;
}

std::string modelIntText(std::int32_t value) { return signedDigits(value); }

std::string modelBoolText(std::int32_t value) { return value != 0 ? "TRUE" : "FALSE"; }

// The status byte sits in bits 0 to 7 and the data bytes in bits 8 to 23: 0x00403C90 gives
// 'Ch:1|St:NoteOn|Key:60 (C4)|Vel:64'.
std::string modelMidiText(std::int32_t packed) {
    // Only the three low bytes carry the message.
    const auto bits = static_cast<std::uint32_t>(packed);
    const int status = static_cast<int>(bits & 0xFF);
    const int d1 = static_cast<int>((bits >> 8) & 0xFF);
    const int d2 = static_cast<int>((bits >> 16) & 0xFF);
    if ((status & 0xF0) == 0xF0) return systemText(status, d1, d2);

    // The channel is the low nibble plus one, from 1 to 16.
    std::string out = "Ch:" + signedDigits((status & 0xF) + 1);
    switch (status >> 4) {
    case 0x8:
        out += "|St:NoteOff" + keyField(d1) + "|Vel:" + signedDigits(d2);
        break;
    case 0x9:
        // A Note On with velocity 0 reads as Note Off.
        out += (d2 > 0 ? "|St:NoteOn" : "|St:NoteOff") + keyField(d1) + "|Vel:" + signedDigits(d2);
        break;
    case 0xA:
        out += "|St:KeyPres" + keyField(d1) + "|Pres:" + signedDigits(d2);
        break;
    case 0xB: {
        const Controller c = controller(d1);
        out += "|St:CntrChange|Cntr:" + signedDigits(d1) + " (" + c.name + ")|Value:" + signedDigits(d2);
        if (c.isSwitch) out += std::string(" (") + (d2 >= 64 ? "On" : "Off") + ")";
        break;
    }
    case 0xC:
        out += "|St:ProgChange|Preset:" + signedDigits(d1) + "|N/A:" + signedDigits(d2);
        break;
    case 0xD:
        out += "|St:ChnlPres|Pressure:" + signedDigits(d1) + "|N/A:" + signedDigits(d2);
        break;
    case 0xE:
        out += "|St:PitchBend|BendLSB:" + signedDigits(d1) + "|BendMSB:" + signedDigits(d2);
        break;
    default: // 0x0 to 0x7: a data byte where the status byte belongs
        // The high nibble is printed as its value times 16 (0x30 prints 48), and the 'Ch:' prefix
        // above still comes from the low nibble.
        out += "|DATA:" + signedDigits(status & 0xF0) + "|MsgByte1:" + signedDigits(d1) +
               "|MsgByte2:" + signedDigits(d2);
        break;
    }
    return out;
}

// Items are split at commas and empty items are skipped. An item 'name=number' sets its value
// through leadingNumber, and later items count up by one from there: 'A=5,B,C=-1,D' gives A 5, B
// 6, C -1, D 0.
std::vector<ModelChoice> modelParseChoices(std::string_view text) {
    std::vector<ModelChoice> items;
    std::int32_t next = 0;
    auto add = [&](std::string_view item) {
        const std::size_t eq = item.find('=');
        std::string_view name = item;
        // An '=' at the very start of an item does not split it: the whole item, '=' included,
        // becomes the name, and the value simply counts on.
        if (eq != std::string_view::npos && eq != 0) {
            name = item.substr(0, eq);
            next = leadingNumber(item.substr(eq + 1));
        }
        items.push_back({std::string(name), next});
        // The increment goes through unsigned arithmetic, so after INT32_MAX the next item wraps
        // to INT32_MIN rather than overflowing a signed value.
        next = static_cast<std::int32_t>(static_cast<std::uint32_t>(next) + 1u);
    };
    std::size_t comma;
    while ((comma = text.find(',')) != std::string_view::npos) {
        if (comma != 0) add(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    // The text after the last comma, if any, is the final item; an empty text gives no items.
    if (!text.empty()) add(text);
    return items;
}

std::string modelChoiceSuffix(std::string_view text, std::int32_t value) {
    for (const ModelChoice& c : modelParseChoices(text))
        if (c.value == value) return " - " + c.name;
    return " - ???";
}

} // namespace qem::validate
