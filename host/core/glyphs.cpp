#include "host/core/glyphs.h"

#include <stb/stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace qem::host {
namespace {

// A bitmap: rows separated by '/', '#' set; its first row at `top`.
struct Bitmap {
    int top;
    std::string_view rows;
};

void addBitmap(std::vector<GlyphBox>& out, const Bitmap& b, float dx = 0) {
    int y = b.top, x = 0;
    for (std::size_t i = 0; i < b.rows.size(); ++i) {
        const char c = b.rows[i];
        if (c == '/') {
            ++y;
            x = 0;
            continue;
        }
        if (c == '#') {
            // A run of set pixels as one box.
            std::size_t end = i;
            while (end < b.rows.size() && b.rows[end] == '#') ++end;
            out.push_back({dx + x, float(y), dx + x + float(end - i), float(y + 1)});
            x += static_cast<int>(end - i);
            i = end - 1;
            continue;
        }
        ++x;
    }
}

std::vector<GlyphBox> ascii(char c) {
    std::vector<GlyphBox> out;
    if (c == '|') {
        addBitmap(out, {-1, "..#/..#/..#/..#/..#/..#/..#/..#/..#/..#"});
        return out;
    }
    char glyph[2] = {c, 0};
    char vertices[64 * 64]; // one glyph: far fewer than 64 quads
    const int quads = stb_easy_font_print(0, 0, glyph, nullptr, vertices, sizeof vertices);
    for (int q = 0; q < quads; ++q) {
        float v0[2], v2[2];
        std::memcpy(v0, vertices + q * 64, sizeof v0);
        std::memcpy(v2, vertices + q * 64 + 32, sizeof v2);
        out.push_back({v0[0], v0[1], v2[0], v2[1]});
    }
    return out;
}

// The marks, in rows of their own, centred on the letter.
enum Mark { None, Grave, Acute, Circumflex, Tilde, Diaeresis, Ring, Cedilla, Caron };
// (Dots and strokes two units apart: a unit is less than two pixels wide.)
constexpr std::string_view kMarks[] = {
    "", "#./.#", ".#/#.", ".#./#.#", ".#.#/#.#.", "#..#", "##/##", ".#/##", "#..#/.##.",
};
constexpr int kMarkWidth[] = {0, 2, 2, 3, 4, 4, 2, 2, 4};

struct Composed {
    unsigned char code;
    char base; // '\1' for a dotless i
    Mark mark;
};
constexpr Composed kComposed[] = {
    {0x8A, 'S', Caron},      {0x8E, 'Z', Caron},      {0x9A, 's', Caron},      {0x9E, 'z', Caron},
    {0x9F, 'Y', Diaeresis},  {0xC0, 'A', Grave},      {0xC1, 'A', Acute},      {0xC2, 'A', Circumflex},
    {0xC3, 'A', Tilde},      {0xC4, 'A', Diaeresis},  {0xC5, 'A', Ring},       {0xC7, 'C', Cedilla},
    {0xC8, 'E', Grave},      {0xC9, 'E', Acute},      {0xCA, 'E', Circumflex}, {0xCB, 'E', Diaeresis},
    {0xCC, 'I', Grave},      {0xCD, 'I', Acute},      {0xCE, 'I', Circumflex}, {0xCF, 'I', Diaeresis},
    {0xD1, 'N', Tilde},      {0xD2, 'O', Grave},      {0xD3, 'O', Acute},      {0xD4, 'O', Circumflex},
    {0xD5, 'O', Tilde},      {0xD6, 'O', Diaeresis},  {0xD9, 'U', Grave},      {0xDA, 'U', Acute},
    {0xDB, 'U', Circumflex}, {0xDC, 'U', Diaeresis},  {0xDD, 'Y', Acute},      {0xE0, 'a', Grave},
    {0xE1, 'a', Acute},      {0xE2, 'a', Circumflex}, {0xE3, 'a', Tilde},      {0xE4, 'a', Diaeresis},
    {0xE5, 'a', Ring},       {0xE7, 'c', Cedilla},    {0xE8, 'e', Grave},      {0xE9, 'e', Acute},
    {0xEA, 'e', Circumflex}, {0xEB, 'e', Diaeresis},  {0xEC, '\1', Grave},     {0xED, '\1', Acute},
    {0xEE, '\1', Circumflex}, {0xEF, '\1', Diaeresis}, {0xF1, 'n', Tilde},     {0xF2, 'o', Grave},
    {0xF3, 'o', Acute},      {0xF4, 'o', Circumflex}, {0xF5, 'o', Tilde},      {0xF6, 'o', Diaeresis},
    {0xF9, 'u', Grave},      {0xFA, 'u', Acute},      {0xFB, 'u', Circumflex}, {0xFC, 'u', Diaeresis},
    {0xFD, 'y', Acute},      {0xFF, 'y', Diaeresis},
};

// The characters that are no letter with a mark.
struct Own {
    unsigned char code;
    Bitmap bitmap;
};
constexpr Own kOwn[] = {
    {0x80, {0, "..###/.#.../####./.#.../####./.#.../..###"}}, // euro sign
    {0x82, {6, ".#/#."}},                                      // single low quote
    {0x83, {0, "...##/..#../.###./..#../..#../..#../..#../##..."}},
    {0x84, {6, ".#.#/#.#."}},                                  // double low quote
    {0x85, {6, "#.#.#"}},                                      // ellipsis
    {0x86, {0, "..#../#####/..#../..#../..#../..#../..#.."}},   // dagger
    {0x87, {0, "..#../#####/..#../..#../..#../#####/..#.."}},   // double dagger
    {0x88, {0, ".#./#.#"}},                                    // modifier circumflex
    {0x89, {0, "#...#/#..#./..#../.#.../#.#.#/..#.#/....."}},  // per mille
    {0x8B, {2, ".#/#./.#"}},                                   // single left angle quote
    {0x8C, {0, ".####/#.#../#.#../#.###/#.#../#.#../.####"}},  // OE
    {0x91, {0, "..#/.#./.#."}},                                // left single quote
    {0x92, {0, "##/.#/#."}},                                   // right single quote
    {0x93, {0, "..#.#/.#.#./.#.#."}},                          // left double quote
    {0x94, {0, ".#.#./.#.#./#.#.."}},                          // right double quote
    {0x95, {2, ".###./.###./.###."}},                          // bullet
    {0x96, {3, "#####"}},                                      // en dash
    {0x97, {3, "#####/#####"}},                                // em dash
    {0x98, {0, ".#.#/#.#."}},                                  // small tilde
    {0x99, {0, "###.#/.#.##/.#.#."}},                          // trade mark
    {0x9B, {2, "#./.#/#."}},                                   // single right angle quote
    {0x9C, {2, ".#.#./#.#.#/#.###/#.#../.#.##"}},              // oe
    {0xA0, {0, ""}},                                           // no-break space
    {0xA1, {0, "#/./#/#/#/#/#"}},                              // inverted exclamation mark
    {0xA2, {1, "..#./.###/#.#./#.#./.###/..#."}},               // cent
    {0xA3, {0, "..##./.#..#/.#.../###../.#.../.#.../#####"}},  // pound
    {0xA4, {1, "#...#/.###./.#.#./.###./#...#"}},              // currency sign
    {0xA5, {0, "#...#/.#.#./..#../#####/..#../#####/..#.."}},  // yen
    {0xA6, {-1, "..#/..#/..#/..#/..#/.../..#/..#/..#/..#"}},   // broken bar
    {0xA7, {0, ".###/#.../.##./#..#/.##./...#/###."}},         // section sign
    {0xA8, {0, "#.#"}},                                        // diaeresis
    {0xA9, {0, ".###./#...#/#.###/#.#.#/#.###/#...#/.###."}},  // copyright
    {0xAA, {0, ".##/#.#/.##/.../###"}},                        // feminine ordinal
    {0xAB, {1, "..#.#/.#.#./#.#../.#.#./..#.#"}},              // left angle quotes
    {0xAC, {3, "####/...#"}},                                  // not sign
    {0xAD, {3, "###"}},                                        // soft hyphen
    {0xAE, {0, ".###./#...#/#.#.#/#.#.#/#..##/#...#/.###."}},  // registered
    {0xAF, {0, "####"}},                                       // macron
    {0xB0, {0, ".#./#.#/.#."}},                                // degree
    {0xB1, {0, "..#../..#../#####/..#../..#../...../#####"}},  // plus-minus
    {0xB2, {0, "##./..#/.#./###"}},                            // superscript two
    {0xB3, {0, "##./..#/.#./..#/##."}},                        // superscript three
    {0xB4, {0, "..#/.#."}},                                    // acute accent
    {0xB5, {2, "#..#/#..#/#..#/#.##/##.#/#.../#..."}},         // micro
    {0xB6, {0, ".####/###.#/###.#/.##.#/..#.#/..#.#/..#.#"}},  // pilcrow
    {0xB7, {3, ".#."}},                                        // middle dot
    {0xB8, {7, ".#/#."}},                                      // cedilla
    {0xB9, {0, ".#/##/.#/.#"}},                                // superscript one
    {0xBA, {0, ".#./#.#/.#./.../###"}},                        // masculine ordinal
    {0xBB, {1, "#.#../.#.#./..#.#/.#.#./#.#.."}},              // right angle quotes
    {0xBC, {0, "#...#/#..#./#.#../.#.#./#.##./..###/...#."}},  // one quarter
    {0xBD, {0, "#...#/#..#./#.#../.#.##/#...#/...#./..###"}},  // one half
    {0xBE, {0, "##..#/.#.#./##.#./.#.#./#.##./..###/...#."}},  // three quarters
    {0xBF, {0, "..#../...../..#../.#.../#..../#...#/.###."}},  // inverted question mark
    {0xC6, {0, ".####/#.#../#.#../#####/#.#../#.#../#.###"}},  // AE
    {0xD0, {0, ".###./.#..#/.#..#/###.#/.#..#/.#..#/.###."}},  // Eth
    {0xD7, {2, "#.#/.#./#.#"}},                                // multiplication sign
    {0xD8, {0, ".###./#..##/#.#.#/#.#.#/#.#.#/##..#/.###."}},  // O with stroke
    {0xDE, {0, "#..../####./#...#/#...#/####./#..../#...."}},  // Thorn
    {0xDF, {0, ".##./#..#/#..#/#.#./#..#/#..#/#.#."}},         // sharp s
    {0xE6, {2, "##.#./..#.#/.####/#.#../.#.##"}},              // ae
    {0xF0, {0, ".#.#/..#./.#.#/...#/.###/#..#/.##."}},         // eth
    {0xF7, {1, "..#../...../#####/...../..#.."}},              // division sign
    {0xF8, {1, "....#/.###./#..##/#.#.#/##..#/.###./#...."}},  // o with stroke
    {0xFE, {0, "#.../#.../###./#..#/#..#/#..#/###./#.../#..."}}, // thorn
};

} // namespace

std::vector<GlyphBox> glyphBoxes(unsigned char c) {
    if (c >= 0x20 && c < 0x7F) return ascii(static_cast<char>(c));
    for (const Own& own : kOwn)
        if (own.code == c) {
            std::vector<GlyphBox> out;
            addBitmap(out, own.bitmap);
            return out;
        }
    for (const Composed& composed : kComposed) {
        if (composed.code != c) continue;
        std::vector<GlyphBox> out;
        if (composed.base == '\1') addBitmap(out, {2, "#/#/#/#/#"}); // a dotless i
        else out = ascii(composed.base);
        float left = 9, right = 0, top = 9, bottom = 0;
        for (const GlyphBox& b : out) {
            left = std::min(left, b.x0), right = std::max(right, b.x1);
            top = std::min(top, b.y0), bottom = std::max(bottom, b.y1);
        }
        const float dx = std::max(0.0f, std::floor((left + right - kMarkWidth[composed.mark]) / 2 + 0.5f));
        const std::string_view mark = kMarks[composed.mark];
        const int rows = static_cast<int>(std::count(mark.begin(), mark.end(), '/')) + 1;
        // Above the letter, a row apart where the line has room for it (so
        // that a diaeresis does not run into the stems of a u).
        int at = static_cast<int>(top) - rows;
        if (at >= 1) --at;
        if (composed.mark == Cedilla) at = static_cast<int>(bottom);
        addBitmap(out, {at, mark}, dx);
        return out;
    }
    return ascii('?');
}

} // namespace qem::host
