// The panel's picture: the host's fixed-pitch font in both builds, every
// glyph of the code page in its own cell, long texts recorded whole.
#include "host/core/canvas.h"
#include "host/core/glyphs.h"
#include "host/core/library.h"
#include "host/reference/reference_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
namespace qem::host {
namespace {

// The text monitor's panel after one set: what it shows and its picture.
struct Painted {
    std::string shown;
    Image image;
};
Painted paintText(const char* deliverable, const std::string& pin, const PinValue& value, int width) {
    auto lib = Library::load(deliverable);
    Trace quiet;
    HostOptions o;
    o.width = width;
    ReferenceHost s(*lib, quiet, o);
    s.start(false);
    s.setValue(*s.findPin(pin), value, StateChanged);
    s.settle();
    return {s.shownText(), s.lastImage()};
}

// Pixels of the panel's green text in the cell of character i (x from 7).
int inkInCell(const Image& im, int i) {
    int ink = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 7 + i * kFontAdvance; x < 7 + (i + 1) * kFontAdvance && x < im.width; ++x) {
            const std::uint8_t* p = &im.rgba[(static_cast<std::size_t>(y) * im.width + x) * 4];
            ink += p[1] > 0xA0 && p[0] < 0x60 && p[2] < 0x60; // green on the panel's grey
        }
    return ink;
}

TEST(Picture, TheFontIsFixedPitchOfTheSameAdvanceInBothBuilds) {
    EXPECT_EQ(Canvas::create()->fontAdvance(), kFontAdvance);
}

TEST(Picture, EveryGlyphOfADenseTextIsDrawnInItsCell) {
    PinValue eights;
    eights.text = std::string(16, '8');
    Painted p = paintText(QEM_TEXT_MONITOR, "Text", eights, 7 + 16 * kFontAdvance + 5);
    ASSERT_EQ(p.shown, eights.text);
    for (int i = 0; i < 16; ++i) EXPECT_GT(inkInCell(p.image, i), 8) << "glyph " << i;
}

TEST(Picture, TheFloatExampleFitsA100PixelPanel) {
    PinValue tenth;
    tenth.bits = std::bit_cast<std::int32_t>(0.1f);
    Painted p = paintText(QEM_FLOAT_MONITOR, "Float", tenth, 100);
    ASSERT_EQ(p.shown, "0.1000000015");
    EXPECT_GT(inkInCell(p.image, 11), 0) << "the last '5' is cut";
}

TEST(Picture, ALongTextIsRecordedWhole) {
    PinValue longText;
    for (int i = 0; longText.text.size() < 20000; ++i) longText.text += std::to_string(i) + ",";
    Painted p = paintText(QEM_TEXT_MONITOR, "Text", longText, 100);
    EXPECT_EQ(p.shown, longText.text);
}

// The native picture draws every character of Windows-1252 (the code page
// the native stand-in hands the host), each its own: é, ü and ß once drew as
// '?', and '|' as the same stroke as 'l'. Its pixels on a grid of font units.
std::string glyphPixels(unsigned char c) {
    constexpr int kTop = -2, kRows = 12, kCols = 6;
    std::string grid(kRows * kCols, '.');
    for (const GlyphBox& b : glyphBoxes(c))
        for (int y = static_cast<int>(b.y0); y < static_cast<int>(std::ceil(b.y1)); ++y)
            for (int x = static_cast<int>(b.x0); x < static_cast<int>(std::ceil(b.x1)); ++x)
                if (y - kTop >= 0 && y - kTop < kRows && x >= 0 && x < kCols) grid[(y - kTop) * kCols + x] = '#';
    return grid;
}

TEST(Picture, EveryCharacterOfTheCodePageHasAGlyphOfItsOwn) {
    const std::string unknown = glyphPixels('?');
    std::map<std::string, int> seen;
    for (int c = 0x21; c <= 0xFF; ++c) {
        // Undefined in the code page, or blank (no-break space); the soft
        // hyphen draws as the hyphen.
        if (c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D || c == 0xA0 || c == 0xAD)
            continue;
        const std::string pixels = glyphPixels(static_cast<unsigned char>(c));
        if (c != '?') {
            EXPECT_NE(pixels, unknown) << "0x" << std::hex << c << " draws as '?'";
        }
        EXPECT_NE(pixels.find('#'), std::string::npos) << "0x" << std::hex << c << " draws nothing";
        const auto [it, fresh] = seen.emplace(pixels, c);
        EXPECT_TRUE(fresh) << "0x" << std::hex << c << " draws as 0x" << it->second;
    }
    for (unsigned char undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x01, 0x7F}) EXPECT_EQ(glyphPixels(undefined), unknown);
}

} // namespace
} // namespace qem::host
