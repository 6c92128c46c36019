// Small pieces of the host: numbers and texts as scenarios write them, the
// host's and the module's conversions of every byte, and the audio signals.
#include "host/core/text.h"
#include "host/reference/signal.h"

#include "framework/platform/gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
namespace qem::host {
namespace {

TEST(Text, NumbersReadAsScenariosWriteThem) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parseFloat("0.1")), 0x3DCCCCCDu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parseFloat("bits:0xFFC00000")), 0xFFC00000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parseFloat("-0")), 0x80000000u);
    EXPECT_EQ(*parseFloat("1e-50"), 0.0f);
    EXPECT_EQ(*parseFloat("1e39"), INFINITY);
    // Beyond what a double holds too: still infinity, never 0.
    EXPECT_EQ(*parseFloat("1e999"), INFINITY);
    EXPECT_EQ(*parseFloat("-1e999"), -INFINITY);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*parseFloat("-1e-999")), 0x80000000u);
    EXPECT_EQ(*parseFloat("-inf"), -INFINITY);
    EXPECT_FALSE(parseFloat("1.5x"));
    EXPECT_FALSE(parseFloat("--1"));
    EXPECT_EQ(*parseInteger("0xFFFFFFFF"), 0xFFFFFFFFll);
    EXPECT_EQ(*parseInteger("-2147483648"), -2147483648ll);
    EXPECT_FALSE(parseInteger("12a"));
    // 32-bit values: decimals within the signed range, hex as the 32 bits.
    const std::pair<const char*, std::optional<std::int32_t>> values[] = {
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"0xFFFFFFFF", -1}, {"0x80000000", INT32_MIN},
        {"-0x80000000", INT32_MIN}, {"+0x10", 16},           {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"4294967295", std::nullopt}, {"0x100000000", std::nullopt}, {"-0x80000001", std::nullopt}, {"x", std::nullopt},
    };
    for (const auto& [text, value] : values) EXPECT_EQ(parseInt32(text), value) << text;
    EXPECT_EQ(*parseColour("#FF8000"), 0x000080FF);
    EXPECT_EQ(*parseColour("none"), -1);
    EXPECT_EQ(quoteText(std::string("a\"\\\n\x01\xE9", 6)), "\"a\\\"\\\\\\n\\x01\\xE9\"");
}

// The host hands list choices to a module as UTF-16 and the module turns
// them back into the ANSI code page (framework/platform/gdi.h): every byte
// comes back as it was, the five Windows-1252 leaves undefined included, and
// a character the code page lacks is '?' on both sides.
TEST(Text, TheHostAndTheModuleConvertEveryByteAlike) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::u16string wide = ansiToWide(one);
        ASSERT_EQ(wide.size(), 1u) << b;
        EXPECT_EQ(wideToAnsiText(wide), one) << "byte " << b;
        char out[2] = {'#', '#'};
        EXPECT_EQ(gdi::wideToAnsi(wide.c_str(), 1, out, 2), 1) << "byte " << b;
        EXPECT_EQ(out[0], one[0]) << "byte " << b << " back from the module";
    }
    const std::u16string lacking = u"\u4E2D";
    char out[2] = {'#', '#'};
    EXPECT_EQ(wideToAnsiText(lacking), "?");
    EXPECT_EQ(gdi::wideToAnsi(lacking.c_str(), 1, out, 2), 1);
    EXPECT_EQ(out[0], '?');
}

// What the user writes (UTF-8) reaches a module in its code page,
// Windows-1252 here in both builds; a character the code page lacks, or a
// byte that is not UTF-8, is named, never replaced.
TEST(Text, UserTextsBecomeTheModulesCodePageOrAreRefusedByName) {
    const struct {
        const char* utf8;
        const char* ansi; // null: refused
        const char* named;
    } cases[] = {
        {"plain ASCII ?", "plain ASCII ?", nullptr},
        {"caf\u00E9 \u00FC \u00DF \u00FF", "caf\xE9 \xFC \xDF \xFF", nullptr},
        {"\u20AC \u201C\u201D \u2122 \u0178", "\x80 \x93\x94 \x99 \x9F", nullptr},
        {"\u0081\u009D", "\x81\x9D", nullptr}, // the bytes the code page leaves undefined
        {"a\u4E2Db", nullptr, "'\u4E2D' (U+4E2D) is not in the module's code page (Windows-1252)"},
        {"\U0001F600", nullptr, "(U+01F600) is not in the module's code page"},
        {"\u0100", nullptr, "(U+0100) is not in"},
        {"caf\xE9", nullptr, "byte 0xE9 is not UTF-8"},
        {"\xC0\x80", nullptr, "byte 0xC0 is not UTF-8"},     // an overlong NUL
        {"\xED\xA0\x80", nullptr, "byte 0xED is not UTF-8"}, // a surrogate
        {"\xE2\x82", nullptr, "byte 0xE2 is not UTF-8"},     // cut short
    };
    for (const auto& c : cases) {
        try {
            const std::string ansi = utf8ToAnsi(c.utf8);
            if (c.ansi == nullptr) ADD_FAILURE() << c.utf8 << " converted";
            else EXPECT_EQ(ansi, c.ansi) << c.utf8;
        } catch (const TextError& e) {
            if (c.named == nullptr) ADD_FAILURE() << c.utf8 << ": " << e.what();
            else EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}


TEST(Signal, SineMatchesTheLibrarySineAndTheOtherShapesHoldTheirEnds) {
    double worst = 0;
    for (int i = -4000; i <= 4000; ++i) {
        double x = i / 997.0;
        worst = std::max(worst, std::fabs(sinTurns(x) - std::sin(2 * 3.14159265358979323846 * x)));
    }
    EXPECT_LT(worst, 1e-14);
    Signal ramp = Signal::ramp(-1, 1, 4);
    ramp.startAt(10);
    EXPECT_EQ(ramp.at(10), -1.0f);
    EXPECT_EQ(ramp.at(12), 0.0f);
    EXPECT_EQ(ramp.at(14), 1.0f);
    EXPECT_EQ(ramp.at(1000), 1.0f);
    Signal sine = Signal::sine(441, 0.5, 0.25, 44100); // 100 samples a period
    EXPECT_EQ(sine.at(0), 0.25f);
    EXPECT_EQ(sine.at(25), 0.75f);
    EXPECT_EQ(sine.at(75), -0.25f);
}

} // namespace
} // namespace qem::host
