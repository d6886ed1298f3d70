#pragma once
// Text layout shared by every drawer of text (field-text renderer, form-field
// appearances, the PDF writer's text): the Unicode bidirectional algorithm
// (fribidi) gives a paragraph's levels; each run of one level, one script and
// one font is shaped by HarfBuzz (Arabic script with the Persian language
// where it applies), so marks sit at their anchors, GPOS kerning applies and
// the font's own forms and ligatures are used. A line is reordered once, as a
// whole, from the paragraph's levels.
//
// Sizes and positions are in the caller's unit of the em size (points for
// layout, so that every output scale breaks lines the same way; pixels when
// the caller lays out for one bitmap). A character the chosen font lacks is
// taken from a fallback font (Vazir, DejaVu Sans, Noto Color Emoji for
// bitmaps); a character no font has is left out, never drawn as glyph 0.
//
// Everything here runs on the calling thread's own font faces.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fonts/font_cache.h"

namespace mirvalto::text {

// The chosen font and its fallbacks, faces of the calling thread.
struct FontSet {
    std::vector<std::shared_ptr<FontFace>> faces;  // [0] the chosen font
    bool empty() const { return faces.empty(); }
};
// The chosen font file, then the fallbacks (bold ones for bold text); the
// emoji font only for page bitmaps. A chosen file that cannot be read is left
// out and the fallbacks serve.
FontSet make_font_set(const std::string& chosen_file, bool bold, bool bitmaps);

struct PlacedGlyph {
    std::uint32_t id = 0;
    std::uint16_t face = 0;   // index into the font set
    double x = 0, y = 0;      // glyph origin from the line's pen start and baseline, y up
    double advance = 0;
    std::uint32_t cluster = 0;      // first code point of the glyph's cluster in the line's text
    std::uint32_t cluster_end = 0;  // one past its last
    bool space = false;             // the cluster is white space
    bool rtl = false;               // shaped right to left (an odd level)
};

// One line of text laid out: glyphs in visual order, left to right.
struct ShapedLine {
    std::u32string text;  // logical order
    FontSet fonts;
    double size = 0;      // em size
    std::vector<PlacedGlyph> glyphs;
    double advance = 0;   // pen advance of the whole line
    bool rtl = false;     // the paragraph's direction
    // The box that encloses the drawn glyphs, from the pen start and the
    // baseline, y up. Empty (all 0) when nothing is drawn.
    double ink_left = 0, ink_right = 0, ink_top = 0, ink_bottom = 0;
    bool ink = false;

    // The measuring rule: from the pen start (or the ink's left edge when it
    // reaches further left) to the right edge of the ink.
    double box_left() const { return ink ? std::min(0.0, ink_left) : 0.0; }
    double width() const { return ink ? ink_right - box_left() : 0.0; }
    double height() const { return ink ? ink_top - ink_bottom : 0.0; }
    // The text of the glyph's cluster (what a reader copies for it).
    std::u32string cluster_text(const PlacedGlyph& g) const {
        return text.substr(g.cluster, g.cluster_end - g.cluster);
    }
    void update_ink();
};

// A paragraph (one hard line) shaped once; lines are cut from it.
class Paragraph {
public:
    // `base_rtl`: the paragraph direction; none takes it from the first strong
    // character (left to right when there is none).
    // `measure` false leaves the widths out (for a text that is laid out
    // whole and never broken).
    Paragraph(std::u32string text, FontSet fonts, double size, std::optional<bool> base_rtl = std::nullopt,
              bool measure = true);

    const std::u32string& text() const { return text_; }
    bool rtl() const { return rtl_; }
    // The width of [begin, end) as shaped in the paragraph by the measuring
    // rule (the box of its drawn glyphs), white space at its end left out.
    double width(size_t begin, size_t end) const;
    // The line [begin, end) laid out on its own with the paragraph's levels.
    ShapedLine line(size_t begin, size_t end) const;

private:
    std::u32string text_;
    FontSet fonts_;
    double size_;
    bool rtl_ = false;
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint16_t> face_of_;
    std::vector<double> prefix_;  // advance before each code point
    std::vector<double> lsb_, rsb_;  // ink bearings of each code point's glyph
};

// One line of logical text laid out whole (line breaks count as blanks).
ShapedLine shape_line(const std::u32string& text, const FontSet& fonts, double size,
                      std::optional<bool> base_rtl = std::nullopt);

// Line breaking of one hard line at `max_width` (below 1 counts as 1): every
// white-space character is a token of its own, runs of others are one; lines
// fill greedily token by token; a token wider than a line is cut between
// characters (at least one per line); a line that ends in a blank loses its
// trailing white space; a line starting with a blank token loses it. Returns
// the [begin, end) ranges of the lines; at least one (empty) range.
using RangeWidth = std::function<double(size_t begin, size_t end)>;
std::vector<std::pair<size_t, size_t>> break_hard_line(const std::u32string& line, const RangeWidth& width,
                                                       double max_width);

// All lines of a text: hard breaks at "\n" (an empty hard line gives one
// empty line), each hard line broken at `max_width`. Each line carries its
// hard line's direction, which its layout keeps.
struct WrappedLine {
    std::u32string text;
    bool rtl = false;
};
std::vector<WrappedLine> wrap_text(const std::u32string& text, const FontSet& fonts, double size, double max_width);

// Spreads `extra` over `gaps` gaps in whole hundredths (the extra rounded
// half to even); the first gaps take one hundredth more until the remainder
// is used; every gap 0 for an extra of 0 or less.
std::vector<double> distribute_extra_gaps(double extra, int gaps);

// Justification over the line's visual gaps (runs of white space between
// words): the words keep their shapes and the gaps take the extra room so the
// line's words fill `width`, the gaps shared out in reading order. No kashida
// is inserted. False (the line unchanged) when the line has no gap or its
// words are together more than half a unit wider than `width`.
bool justify_line(ShapedLine& line, double width);

// Characters that belong to the one before them: marks, joiners, variation
// selectors, emoji modifiers and tags, the keycap.
bool attaches_to_previous(char32_t c);

// Number of words (runs of characters that are no white space).
int count_words(const std::u32string& text);

}  // namespace mirvalto::text
