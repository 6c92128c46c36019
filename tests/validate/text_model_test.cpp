// The validator's text model: first on its own, against the documented
// texts written out by hand; then beside the product's functions, which it
// must agree with everywhere (floats on a stride of every bit pattern and the
// patterns where rounding and layout turn, every packed MIDI message, lists
// made to break parsers).
#include "host/validate/text_model.h"

#include "framework/value_text.h"
#include "modules/dsp/choice_list.h"
#include "modules/midi/midi_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qem::validate {

// Failures show the item, not its bytes.
void PrintTo(const ModelChoice& c, std::ostream* os) { *os << '"' << c.name << "\"=" << c.value; }

namespace {

float fromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string hex(std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
    return s;
}

// ------------------------------------------------------------------ the model alone

TEST(ModelFloatText, DocumentedAndHandCheckedTexts) {
    const std::pair<float, const char*> cases[] = {
        // The documented examples.
        {0.0f, "0."},
        {1.0f, "1."},
        {-2.5f, "-2.5"},
        {0.5f, "0.5"},
        {100.0f, "100."},
        {0.1f, "0.1000000015"},
        {1.0f / 3.0f, "0.3333333433"},
        {12345.678f, "12345.67773"},
        {1e9f, "1000000000."},
        {1e10f, "1.e+010"},
        {0.05f, "5.000000075e-002"},
        {0.01f, "9.999999776e-003"},
        // Exact ties on the eleventh digit go away from zero, on both signs.
        {1000000.0625f, "1000000.063"},
        {100000.03125f, "100000.0313"},
        {-100000.03125f, "-100000.0313"},
        {1.0f / 32768.0f, "3.051757813e-005"}, // 3.0517578125e-5
        // Where fixed turns scientific: the float below 0.1 and the one
        // below 1e10 (9999999488).
        {fromBits(0x3DCCCCCC), "9.999999404e-002"},
        {fromBits(0x501502F8), "9999998976."},
        // The ends of the range: smallest subnormal, largest subnormal,
        // smallest normal, largest finite.
        {fromBits(0x00000001), "1.401298464e-045"},
        {fromBits(0x007FFFFF), "1.175494211e-038"},
        {fromBits(0x00800000), "1.175494351e-038"},
        {fromBits(0x7F7FFFFF), "3.402823466e+038"},
        {fromBits(0xFF7FFFFF), "-3.402823466e+038"},
        {-1e-10f, "-1.000000013e-010"},
        {16777216.0f, "16777216."},
        {123456789.0f, "123456792."},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(modelFloatText(value), text) << hex(bitsOf(value));
}

TEST(ModelFloatText, ZerosInfinitiesAndNotANumbers) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x00000000, "0."},
        {0x80000000, "0."},       // negative zero
        {0x7F800000, "1.#INF"},
        {0xFF800000, "-1.#INF"},
        {0xFFC00000, "-1.#IND"},  // the indefinite: sign and the quiet bit only
        {0x7FC00000, "1.#QNAN"},  // same bits without the sign
        {0xFFC00001, "-1.#QNAN"}, // a payload bit beside the quiet bit
        {0xFFE00000, "-1.#QNAN"},
        {0xFF800001, "-1.#QNAN"}, // signalling, negative
        {0x7F800001, "1.#QNAN"},  // signalling
        {0x7FFFFFFF, "1.#QNAN"},
        {0xFFFFFFFF, "-1.#QNAN"},
    };
    for (const auto& [bits, text] : cases) EXPECT_EQ(modelFloatText(fromBits(bits)), text) << hex(bits);
}

TEST(ModelIntAndBoolText, SignedDecimalAndTruth) {
    const std::pair<std::int32_t, const char*> ints[] = {
        {0, "0"}, {-5, "-5"}, {7, "7"}, {1000000, "1000000"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& [n, text] : ints) EXPECT_EQ(modelIntText(n), text) << n;

    const std::pair<std::int32_t, const char*> bools[] = {
        {0, "FALSE"}, {1, "TRUE"}, {-1, "TRUE"}, {256, "TRUE"}, {INT32_MIN, "TRUE"},
    };
    for (const auto& [x, text] : bools) EXPECT_EQ(modelBoolText(x), text) << x;
}

TEST(ModelMidiText, DocumentedTexts) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        // The worked examples.
        {0x00643C90, "Ch:1|St:NoteOn|Key:60 (C4)|Vel:100"},
        {0x00004599, "Ch:10|St:NoteOff|Key:69 (A4)|Vel:0"},
        {0x00503CA0, "Ch:1|St:KeyPres|Key:60 (C4)|Pres:80"},
        {0x007F40B0, "Ch:1|St:CntrChange|Cntr:64 (Hold Pedal)|Value:127 (On)"},
        {0x000040B0, "Ch:1|St:CntrChange|Cntr:64 (Hold Pedal)|Value:0 (Off)"},
        {0x006407B3, "Ch:4|St:CntrChange|Cntr:7 (Main Volume)|Value:100"},
        {0x00000CC5, "Ch:6|St:ProgChange|Preset:12|N/A:0"},
        {0x000022D0, "Ch:1|St:ChnlPres|Pressure:34|N/A:0"},
        {0x004000E0, "Ch:1|St:PitchBend|BendLSB:0|BendMSB:64"},
        {0x001043F0, "SYSTEM: Begin SysEx|Vender ID:67|Data:16"},
        {0x000035F1, "SYSTEM: MTC Quarter Frame (Unofficial)|Seconds High Nibble|Value:5"},
        {0x002010F2, "SYSTEM: Song Position|Pos LSB:16|Pos MSB:32"},
        {0x000000F8, "SYSTEM: MIDI Clock"},
        {0x0000007F, "Ch:16|DATA:112|MsgByte1:0|MsgByte2:0"},
        // Note names: both ends, a sharp, out of range.
        {0x00000080, "Ch:1|St:NoteOff|Key:0 (C-1)|Vel:0"},
        {0x00010180, "Ch:1|St:NoteOff|Key:1 (C#-1)|Vel:1"},
        {0x00407F9F, "Ch:16|St:NoteOn|Key:127 (G9)|Vel:64"},
        {0x00018090, "Ch:1|St:NoteOn|Key:128 (\?\?)|Vel:1"},
        {0x00FFFFAF, "Ch:16|St:KeyPres|Key:255 (\?\?)|Pres:255"},
        // Controllers: 65 is a switch named like 5, which is none; the
        // switch's threshold; unnamed and beyond the table.
        {0x007F41B0, "Ch:1|St:CntrChange|Cntr:65 (Portamento)|Value:127 (On)"},
        {0x007F05B0, "Ch:1|St:CntrChange|Cntr:5 (Portamento)|Value:127"},
        {0x003F40B0, "Ch:1|St:CntrChange|Cntr:64 (Hold Pedal)|Value:63 (Off)"},
        {0x004040B0, "Ch:1|St:CntrChange|Cntr:64 (Hold Pedal)|Value:64 (On)"},
        {0x00407AB0, "Ch:1|St:CntrChange|Cntr:122 (Local Keyboard)|Value:64 (On)"},
        {0x000153B0, "Ch:1|St:CntrChange|Cntr:83 (GenPurpose Button 4)|Value:1 (Off)"},
        {0x000154B0, "Ch:1|St:CntrChange|Cntr:84 (undefined)|Value:1"},
        {0x00015EB0, "Ch:1|St:CntrChange|Cntr:94 (Celeste (Detune))|Value:1"},
        {0x007F80B0, "Ch:1|St:CntrChange|Cntr:128 (unknown)|Value:127"},
        {0x00007FB0, "Ch:1|St:CntrChange|Cntr:127 (Poly Operation)|Value:0"},
        // Data bytes where the status belongs.
        {0x00000000, "Ch:1|DATA:0|MsgByte1:0|MsgByte2:0"},
        {0x00FF0135, "Ch:6|DATA:48|MsgByte1:1|MsgByte2:255"},
        // System messages: quarter frame ignores bit 7, data after the
        // texts that take none is dropped.
        {0x0000B5F1, "SYSTEM: MTC Quarter Frame (Unofficial)|Seconds High Nibble|Value:5"},
        {0x000070F1, "SYSTEM: MTC Quarter Frame (Unofficial)|Hours High Nibble & SMPTE Type|Value:0"},
        {0x00FF05F3, "SYSTEM: Song Select|Song Number:5"},
        {0x00FFFFF4, "SYSTEM: UNKNOWN"},
        {0x00FF09F5, "SYSTEM: Bus Select (Unofficial)|Bus Number:9"},
        {0x000000F6, "SYSTEM: Tune Request"},
        {0x000000F7, "SYSTEM: End Of SysEx"},
        {0x00FFFFF9, "SYSTEM: MIDI Tick (Unofficial)"},
        {0x000000FA, "SYSTEM: Start Song"},
        {0x000000FB, "SYSTEM: Continue Song"},
        {0x000000FC, "SYSTEM: Stop Song"},
        {0x000000FD, "SYSTEM: UNKNOWN"},
        {0x000000FE, "SYSTEM: Active Sensing"},
        {0x00FFFFFF, "SYSTEM: System Reset"},
        // The byte above the message is not part of it.
        {0xFF643C90, "Ch:1|St:NoteOn|Key:60 (C4)|Vel:100"},
    };
    for (const auto& [packed, text] : cases)
        EXPECT_EQ(modelMidiText(static_cast<std::int32_t>(packed)), text) << hex(packed);
}

TEST(ModelMidiText, EveryControllerNameAndSwitch) {
    // Names by number, written out as ranges; the switches are exactly
    // 64-69, 80-83 and 122.
    const char* names[128] = {};
    auto range = [&](int from, int to, const char* name) {
        for (int n = from; n <= to; ++n) names[n] = name;
    };
    range(0, 127, "undefined");
    const char* const first[] = {"Bank Select", "Mod Wheel", "Breath", nullptr, "Foot", "Portamento",
                                 "Data Entry Slider", "Main Volume", "Balance", nullptr, "Pan", "Expression",
                                 "EffControl 1", "EffControl 2", nullptr, nullptr, "GenPurpose 1", "GenPurpose 2",
                                 "GenPurpose 3", "GenPurpose 4"};
    std::vector<std::string> lsb(20);
    for (int n = 0; n < 20; ++n) {
        if (first[n] == nullptr) continue;
        names[n] = first[n];
        lsb[n] = std::string(first[n]) + " LSB";
        names[32 + n] = lsb[n].c_str();
    }
    const char* const sixtyFour[] = {"Hold Pedal", "Portamento", "Sostenuto", "Soft Pedal", "Legato",
                                     "Hold 2 Pedal", "Sound Variation", "Sound Timbre", "Sound Release Time",
                                     "Sound Attack Time", "Sound Brightness", "Sound Control 6",
                                     "Sound Control 7", "Sound Control 8", "Sound Control 9", "Sound Control 10",
                                     "GenPurpose Button 1", "GenPurpose Button 2", "GenPurpose Button 3",
                                     "GenPurpose Button 4"};
    for (int n = 0; n < 20; ++n) names[64 + n] = sixtyFour[n];
    const char* const ninetyOne[] = {"Effects Level", "Tremolo Level", "Chorus Level", "Celeste (Detune)",
                                     "Phaser Level", "Data Increment", "Data Decrement", "Non-Reg Param LSB",
                                     "Non-Reg Param MSB", "Reg Param LSB", "Reg Param MSB"};
    for (int n = 0; n < 11; ++n) names[91 + n] = ninetyOne[n];
    const char* const oneTwenty[] = {"All Sound Off",  "All Controllers Off", "Local Keyboard", "All Notes Off",
                                     "Omni Mode Off",  "Omni Mode On",        "Mono Operation", "Poly Operation"};
    for (int n = 0; n < 8; ++n) names[120 + n] = oneTwenty[n];

    for (int c = 0; c < 128; ++c) {
        const bool isSwitch = (c >= 64 && c <= 69) || (c >= 80 && c <= 83) || c == 122;
        const std::string cntr = "Ch:1|St:CntrChange|Cntr:" + std::to_string(c) + " (" + names[c] + ")|Value:";
        const auto packed = [c](int value) { return static_cast<std::int32_t>(0xB0 | c << 8 | value << 16); };
        EXPECT_EQ(modelMidiText(packed(63)), cntr + (isSwitch ? "63 (Off)" : "63")) << c;
        EXPECT_EQ(modelMidiText(packed(64)), cntr + (isSwitch ? "64 (On)" : "64")) << c;
    }
}

struct Item {
    std::string name;
    std::int32_t value;
};

std::vector<ModelChoice> choices(std::initializer_list<Item> items) {
    std::vector<ModelChoice> out;
    for (const Item& i : items) out.push_back({i.name, i.value});
    return out;
}

TEST(ModelParseChoices, DocumentedListsAndWhereParsersSlip) {
    const std::pair<std::string, std::vector<ModelChoice>> cases[] = {
        // The documented lists.
        {"A,B=5,C", choices({{"A", 0}, {"B", 5}, {"C", 6}})},
        {"A,,B", choices({{"A", 0}, {"B", 1}})},
        {",A,", choices({{"A", 0}})},
        {"Solo", choices({{"Solo", 0}})},
        {"A=3,B=3", choices({{"A", 3}, {"B", 3}})},
        {"A = 7,B", choices({{"A ", 7}, {"B", 8}})},
        {"=5,B", choices({{"=5", 0}, {"B", 1}})},
        {"A=,B", choices({{"A", 0}, {"B", 1}})},
        {"A=x,B", choices({{"A", 0}, {"B", 1}})},
        {"A=-2,B", choices({{"A", -2}, {"B", -1}})},
        {"A=010,B=0x10,C=08", choices({{"A", 8}, {"B", 16}, {"C", 0}})},
        {"A=5th,B", choices({{"A", 5}, {"B", 6}})},
        {"A=B=C", choices({{"A", 0}})},
        {"", {}},
        // Reading the number: white space, sign, base, where it stops.
        {"A=\t\n\v\f\r 12", choices({{"A", 12}})},
        {"A=- 5", choices({{"A", 0}})},
        {"A=+0X1f", choices({{"A", 31}})},
        {"A=-0x10", choices({{"A", -16}})},
        {"A=0x,B", choices({{"A", 0}, {"B", 1}})},
        {"A=0779", choices({{"A", 63}})},
        {"A=1e5", choices({{"A", 1}})},
        // The 32-bit range: clamps at both ends, the count wraps past the top.
        {"A=2147483647,B", choices({{"A", INT32_MAX}, {"B", INT32_MIN}})},
        {"A=2147483648", choices({{"A", INT32_MAX}})},
        {"A=0xFFFFFFFF", choices({{"A", INT32_MAX}})},
        {"A=-2147483648", choices({{"A", INT32_MIN}})},
        {"A=-0x80000000", choices({{"A", INT32_MIN}})},
        {"A=-2147483649,B", choices({{"A", INT32_MIN}, {"B", INT32_MIN + 1}})},
        {"A=99999999999999999999999999", choices({{"A", INT32_MAX}})},
        // An "=" first in an item belongs to the name, whatever follows.
        {"==5,B", choices({{"==5", 0}, {"B", 1}})},
        {"A=4,=9,B", choices({{"A", 4}, {"=9", 5}, {"B", 6}})},
        // Empty items never count; odd bytes stay in names.
        {",,,A=1,,,,B,,", choices({{"A", 1}, {"B", 2}})},
        {std::string("A\0B=2,\xFF", 7), choices({{std::string("A\0B", 3), 2}, {"\xFF", 3}})},
    };
    for (const auto& [text, items] : cases) EXPECT_EQ(modelParseChoices(text), items) << '"' << text << '"';
}

TEST(ModelChoiceSuffix, FirstItemWithTheValueNamesIt) {
    const std::string list =
        "Zero=0,One,Two,Three,Four,Five,Six,Seven,Eight,Nine,Ten,Twenty=20,Fifty=50,One Hundred=100";
    const std::tuple<std::string, std::int32_t, const char*> cases[] = {
        {list, 0, " - Zero"},
        {list, 3, " - Three"},
        {list, 10, " - Ten"},
        {list, 20, " - Twenty"},
        {list, 100, " - One Hundred"},
        {list, 11, " - ???"},
        {list, 21, " - ???"},
        {list, -1, " - ???"},
        {"A=3,B=3", 3, " - A"},
        {"A=5,B=1,C=5", 5, " - A"},
        {"", 0, " - ???"},
        {",,,", 0, " - ???"},
        {"A=2147483647,B", INT32_MIN, " - B"},
    };
    for (const auto& [text, value, suffix] : cases)
        EXPECT_EQ(modelChoiceSuffix(text, value), suffix) << '"' << text << "\" " << value;
}

// ------------------------------------------------------------------ beside the product

// QEM_MODEL_FLOAT_STRIDE=n compares every n-th bit pattern (1 compares all
// 2^32, minutes); unset, every 16381st.
std::uint32_t floatStride() {
    const char* s = std::getenv("QEM_MODEL_FLOAT_STRIDE");
    const long n = s != nullptr ? std::strtol(s, nullptr, 10) : 0;
    return n >= 1 ? static_cast<std::uint32_t>(n) : 16381;
}

// The patterns where a formatter slips: zeros, subnormals, both ends of
// every binade, infinities and NaNs, the floats around each power of ten,
// and exact ties on the eleventh digit.
std::vector<std::uint32_t> interestingFloatBits() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t sign : {0u, 0x80000000u}) {
        for (std::uint32_t e = 0; e < 256; ++e)
            for (std::uint32_t m : {0u, 1u, 2u, 0x3FFFFFu, 0x400000u, 0x400001u, 0x7FFFFEu, 0x7FFFFFu})
                out.push_back(sign | e << 23 | m);
        // Around every power of ten a float reaches (1e-45 .. 1e38): the
        // nearest float, from the exact power as the compiler rounds it,
        // and three on either side.
        double p = 1e-45;
        for (int k = -45; k <= 38; ++k, p *= 10) {
            const std::uint32_t near = bitsOf(static_cast<float>(p));
            for (std::uint32_t d = 0; d <= 3; ++d) {
                out.push_back(sign | (near + d));
                if (near >= d) out.push_back(sign | (near - d));
            }
        }
        // m * 2^-k with m odd and m * 5^k of eleven digits: the exact
        // decimal ends in a 5 just past the tenth digit.
        std::uint64_t five = 1;
        for (int k = 1; k <= 20; ++k) {
            five *= 5;
            std::uint64_t lo = (10000000000ull + five - 1) / five;
            std::uint64_t hi = (100000000000ull - 1) / five;
            if (hi > 0xFFFFFF) hi = 0xFFFFFF;
            if (lo > hi) continue;
            lo |= 1;
            const std::uint64_t step = 2 * ((hi - lo) / 1000 + 1); // even: m stays odd
            for (std::uint64_t m = lo; m <= hi; m += step) {
                const float f = std::ldexp(static_cast<float>(m), -k);
                out.push_back(sign | bitsOf(f));
            }
        }
    }
    return out;
}

TEST(ModelAgreesWithProduct, FloatTextOnAStrideAndTheTurningPoints) {
    const std::uint32_t stride = floatStride();
    std::uint64_t failures = 0;
    auto check = [&](std::uint32_t bits) {
        const float f = fromBits(bits);
        const std::string model = modelFloatText(f);
        const std::string product(floatText(f));
        if (model != product && ++failures <= 20)
            ADD_FAILURE() << hex(bits) << ": model \"" << model << "\", product \"" << product << '"';
    };
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += stride) check(static_cast<std::uint32_t>(bits));
    for (std::uint32_t bits : interestingFloatBits()) check(bits);
    EXPECT_EQ(failures, 0u);
}

TEST(ModelAgreesWithProduct, IntAndBoolText) {
    std::uint64_t failures = 0;
    for (std::uint64_t u = 0; u <= 0xFFFFFFFFu; u += 65521) {
        for (std::uint32_t bits : {static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(~u)}) {
            const auto n = static_cast<std::int32_t>(bits);
            if ((modelIntText(n) != intText(n) || modelBoolText(n) != boolText(n)) && ++failures <= 20)
                ADD_FAILURE() << n << ": model " << modelIntText(n) << ' ' << modelBoolText(n) << ", product "
                              << intText(n) << ' ' << boolText(n);
        }
    }
    for (std::int32_t n : {0, 1, -1, 9, 10, -10, 99, 100, 999999999, 1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1})
        EXPECT_EQ(modelIntText(n), intText(n)) << n;
    EXPECT_EQ(failures, 0u);
}

// All 2^24 (bits 24-31 carry nothing; the fuzzer tries them): a few
// seconds natively, about ten under Wine. The sanitizer build takes every
// 13th (QEM_MODEL_MIDI_STRIDE): its own exhaustive MIDI test already walks
// the product's formatter over all of them.
#ifndef QEM_MODEL_MIDI_STRIDE
#define QEM_MODEL_MIDI_STRIDE 1
#endif
TEST(ModelAgreesWithProduct, EveryPackedMidiMessage) {
    std::uint64_t failures = 0;
    for (std::uint32_t packed = 0; packed < 0x1000000; packed += QEM_MODEL_MIDI_STRIDE) {
        const auto message = static_cast<std::int32_t>(packed);
        const std::string model = modelMidiText(message);
        const std::string product(formatMidiMessage(message));
        if (model != product && ++failures <= 20)
            ADD_FAILURE() << hex(packed) << ": model \"" << model << "\", product \"" << product << '"';
    }
    EXPECT_EQ(failures, 0u);
}

std::vector<ModelChoice> productChoices(std::string_view text) {
    const ChoiceList list = parseChoices(text);
    EXPECT_EQ(list.names.size(), list.values.size());
    std::vector<ModelChoice> out;
    for (std::size_t i = 0; i < list.names.size() && i < list.values.size(); ++i)
        out.push_back({list.names[i], list.values[i]});
    return out;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(ModelAgreesWithProduct, ListChoicesOnHostileTexts) {
    const std::string texts[] = {
        "",
        ",",
        "=",
        "==",
        "=,=",
        ",=,",
        "A",
        "A=",
        "A==",
        "A=B=C",
        "A=1=2,B",
        "==5,B",
        "=5,B",
        "A=4,=9,B",
        " A ,B\t=1",
        "A=\t\n\v\f\r 12,B",
        "A= -5,B",
        "A=- 5,B",
        "A=+-5,B",
        "A=-+5,B",
        "A=+,B",
        "A=-,B",
        "A=0,B",
        "A=-0,B",
        "A=0x,B",
        "A=0X,B",
        "A=0xg,B",
        "A=0x-5,B",
        "A=00x5,B",
        "A=0x0x5,B",
        "A=0xFFz,B",
        "A=0xfFfF,B",
        "A=089,B",
        "A=0779,B",
        "A=0b101,B",
        "A=1e9,B",
        "A=1.5,B",
        "A=12abc,B",
        "A=\xD9\xA1,B",
        "A=2147483646,B,C,D",
        "A=2147483647,B,C",
        "A=2147483648,B",
        "A=-2147483648,B",
        "A=-2147483649,B",
        "A=4294967295,B",
        "A=4294967296,B",
        "A=-4294967296,B",
        "A=18446744073709551615,B",
        "A=18446744073709551616,B",
        "A=-9223372036854775808,B",
        "A=-9223372036854775809,B",
        "A=0x7FFFFFFF,B",
        "A=0x80000000,B",
        "A=-0x80000000,B",
        "A=-0x80000001,B",
        "A=0xFFFFFFFFFFFFFFFFFF,B",
        "A=017777777777,B",
        "A=020000000000,B",
        "A=-020000000000,B",
        "A=" + repeated("9", 997),
        "A=-" + repeated("7", 996),
        "A=" + repeated("0", 500) + "12",
        "A=0x" + repeated("0", 500) + "1F",
        ",,,A=1,,,,B,,",
        "A=10,B,C=2,D",
        "A=5,B=1,C=5",
        std::string("A\0B=2,C", 7),
        std::string("A=1\0" "5,B", 7),
        std::string("A=\0" "5,B", 6),
        "\xE9t\xE9=3,\xFF\xFE",
        "A;B=2",
        "A=5\r\n,B",
        repeated("A,", 499) + "B",
        repeated(",", 999),
        repeated("=", 999),
        repeated("A=2147483647,", 80),
        repeated("x=-1,", 200),
        "Zero=0,One,Two,Three,Four,Five,Six,Seven,Eight,Nine,Ten,Twenty=20,Fifty=50,One Hundred=100",
    };
    for (const std::string& text : texts) {
        const std::vector<ModelChoice> model = modelParseChoices(text);
        EXPECT_EQ(model, productChoices(text)) << '"' << text << '"';
        // Every value the list names, its neighbours and the ends of the range.
        std::vector<std::int32_t> lookups = {0, 1, -1, INT32_MAX, INT32_MIN};
        for (const ModelChoice& c : model) {
            lookups.push_back(c.value);
            lookups.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.value) + 1u));
        }
        for (std::int32_t v : lookups)
            EXPECT_EQ(modelChoiceSuffix(text, v), choiceSuffixOf(text, v)) << '"' << text << "\" " << v;
    }
}

} // namespace
} // namespace qem::validate
