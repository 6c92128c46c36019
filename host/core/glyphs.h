// The native picture's glyphs: the boxes that draw one character of
// Windows-1252, the code page the native drawing stand-in hands the host.
//
// Printable ASCII comes from stb_easy_font, except '|', which there is the
// same stroke as 'l': here it is a centred bar that reaches below the line.
// The rest of the code page is drawn too: letters with diacritics as their
// base letter with the mark above (or the cedilla below), and the other
// characters (the euro sign, quotes and dashes, ß, Æ, fractions, ...) from
// small bitmaps of their own. The five bytes the code page leaves undefined
// and the control characters draw as '?', as stb_easy_font's range ends.
#pragma once

#include <vector>

namespace qem::host {

// One filled box of a glyph in font units: x from 0 (up to 5 wide), y from
// 0 at the top of a capital to 7 at the line (descenders to 9, marks above
// capitals from -2).
struct GlyphBox {
    float x0, y0, x1, y1;
};

std::vector<GlyphBox> glyphBoxes(unsigned char c);

} // namespace qem::host
