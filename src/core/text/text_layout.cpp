/*
 * Turns text into positioned glyphs, breaks it into lines and stretches lines to a width.
 * Paragraph resolves direction levels and a face per character once for the whole text;
 * shape_range then splits a range into runs of equal level, face and script, shapes each with
 * HarfBuzz and places them from left to right. wrap_text feeds Paragraph::width to
 * break_hard_line, which picks the ranges, while Paragraph::line shapes a chosen range anew.
 * justify_line works last, on a finished ShapedLine, and relies on its clusters and space flags.
 * Clusters are counted from the start of the line, not of the paragraph.
 */
#include "core/text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fribidi.h>

#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto::text {

// True for characters that must stay in the font of the one before. Joiners and skin tones are not
// marks by their Unicode category, so they are tested by code before the category is asked.
bool attaches_to_previous(char32_t c) {
    if (c == 0x200C || c == 0x200D || c == 0x20E3) return true;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
        (c >= 0xE0020 && c <= 0xE007F))
        return true;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

namespace {

// Characters shown as emoji pictures by default.
bool emoji_presentation(char32_t c) {
    // Other symbols become pictures only when 0xFE0F follows them, which choose_faces checks.
    return (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x1F1E6 && c <= 0x1F1FF) || c == 0x1F004 || c == 0x1F0CF ||
           c == 0x1F18E || (c >= 0x1F191 && c <= 0x1F19A);
}

// Line breaks and tabs inside one line take a blank's room.
char32_t shaping_char(char32_t c) {
    if (c == U'\n' || c == U'\r' || c == U'\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029)
        return U' ';
    return c;
}

hb_script_t script_of(char32_t c) { return hb_unicode_script(hb_unicode_funcs_get_default(), c); }

// Characters of the other three kinds have no script of their own and borrow one in shape_range.
bool real_script(hb_script_t s) {
    return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
}

// Levels of one paragraph by the bidirectional algorithm; the resolved
// direction in `rtl`.
std::vector<std::uint8_t> paragraph_levels(const std::u32string& text, std::optional<bool> base_rtl, bool& rtl) {
    // Gives one level per character: even reads left to right, odd right to left.
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    std::vector<std::uint8_t> out(text.size(), 0);
    rtl = base_rtl.value_or(false);
    if (text.empty()) return out;
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    // Without a given base the first strong character decides, and FriBidi writes the outcome back
    // into dir.
    FriBidiParType dir = base_rtl ? (*base_rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR) : FRIBIDI_PAR_ON;
    // Zero reports failure; the whole text then takes the level of the requested base, or left to
    // right when none was given.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) == 0) {
        std::fill(out.begin(), out.end(), rtl ? 1 : 0);
        return out;
    }
    rtl = FRIBIDI_IS_RTL(dir);
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::uint8_t>(levels[i]);
    return out;
}

// A stretch [begin, end) in paragraph indices that HarfBuzz can shape in one call, since a call
// takes one font, direction and script.
struct Run {
    size_t begin, end;
    std::uint8_t level;
    std::uint16_t face;
    hb_script_t script;
};

// The visual order of runs (rule L2: from the highest level down to the
// lowest odd level, every sequence at that level or above is reversed).
std::vector<size_t> visual_order(const std::vector<Run>& runs) {
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (runs.empty()) return order;
    // With no odd level lowest_odd stays 255, the loop below does not run and the logical order
    // stands.
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const auto& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2) lowest_odd = std::min(lowest_odd, r.level);
    }
    // For levels 1, 2, 1 the pass at 2 reverses a single run, and the pass at 1 reverses all three
    // into 2, 1, 0. Levels are looked up through order, because later passes work on the result of
    // earlier ones.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (runs[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && runs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace

// The order of the faces is their precedence in choose_faces: the chosen file, the fallbacks of
// the wanted weight, then the emoji font. Files that do not open leave no hole, so a face index
// means something only within its own set.
FontSet make_font_set(const std::string& chosen_file, bool bold, bool bitmaps) {
    FontSet set;
    std::set<std::string> taken;
    auto add = [&](const std::string& path) {
        // A path is marked as taken before it is opened, so a repeated one is neither added twice
        // nor tried again after a failure.
        if (path.empty() || !taken.insert(path).second) return;
        if (auto face = open_font_face(path)) set.faces.push_back(std::move(face));
    };
    add(chosen_file);
    const auto& fallbacks = fallback_font_files();
    for (const auto& f : bold ? fallbacks.bold : fallbacks.regular) add(f);
    if (bitmaps && fallbacks.emoji) add(*fallbacks.emoji);
    return set;
}

// Computes the box around all inked glyphs in layout units, with y up from the baseline. It has to
// run again whenever glyphs move, as justify_line does; a line without ink gets a zero box and ink
// false.
void ShapedLine::update_ink() {
    ink = false;
    ink_left = ink_right = ink_top = ink_bottom = 0;
    for (const auto& g : glyphs) {
        FontFace& face = *fonts.faces[g.face];
        const GlyphExtents& e = face.extents(g.id);
        if (!e.ink) continue;
        // Layout units per font unit: size 20 with 1000 units per em gives 0.02.
        const double f = size / face.units_per_em();
        const double x0 = g.x + e.x_min * f, x1 = g.x + e.x_max * f;
        const double y0 = g.y + e.y_min * f, y1 = g.y + e.y_max * f;
        // The first inked glyph sets the box; starting from the zeros would stretch it to the pen
        // origin.
        if (!ink) {
            ink_left = x0, ink_right = x1, ink_bottom = y0, ink_top = y1;
            ink = true;
        } else {
            ink_left = std::min(ink_left, x0), ink_right = std::max(ink_right, x1);
            ink_bottom = std::min(ink_bottom, y0), ink_top = std::max(ink_top, y1);
        }
    }
}

namespace {

// The face each character is drawn from.
std::vector<std::uint16_t> choose_faces(const std::u32string& text, const FontSet& fonts) {
    std::vector<std::uint16_t> out(text.size(), 0);
    const size_t nf = fonts.faces.size();
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = shaping_char(text[i]);
        // A mark stays in its letter's font, so that it is shaped onto it.
        if (i > 0 && attaches_to_previous(c)) {
            out[i] = out[i - 1];
            continue;
        }
        // A character is wanted as a picture by default or when the variation selector 0xFE0F
        // comes right after it.
        const bool picture = emoji_presentation(c) || (i + 1 < text.size() && text[i + 1] == 0xFE0F);
        std::optional<std::uint16_t> found;
        if (picture)
            for (size_t k = 0; k < nf && !found; ++k)
                if (fonts.faces[k]->colour_bitmaps() && fonts.faces[k]->has_glyph(c)) found = k;
        // Colour faces are passed over here, so a plain character that the emoji font also
        // contains is drawn from an outline font. The next loop accepts any face as a last resort.
        for (size_t k = 0; k < nf && !found; ++k)
            if (!fonts.faces[k]->colour_bitmaps() && fonts.faces[k]->has_glyph(c)) found = k;
        for (size_t k = 0; k < nf && !found; ++k)
            if (fonts.faces[k]->has_glyph(c)) found = k;
        // When no face has the character, face 0 stands in; it yields glyph id 0, which
        // shape_range drops.
        out[i] = found.value_or(0);
    }
    return out;
}

// Shapes [begin, end) of `text` (the rest is context) with the given levels
// and faces into one visual-order line.
ShapedLine shape_range(const std::u32string& text, const std::vector<std::uint8_t>& para_levels,
                       const std::vector<std::uint16_t>& faces, const FontSet& fonts, double size, bool rtl,
                       size_t begin, size_t end) {
    ShapedLine line;
    line.text = text.substr(begin, end - begin);
    line.fonts = fonts;
    line.size = size;
    line.rtl = rtl;
    if (begin >= end || fonts.empty()) return line;

    // Rule L1: white space at the end of the line takes the paragraph's level.
    std::vector<std::uint8_t> levels(para_levels.begin() + static_cast<long>(begin),
                                     para_levels.begin() + static_cast<long>(end));
    // Changes a copy of the levels, since which white space is trailing depends on where this line
    // ends.
    for (size_t k = levels.size(); k > 0 && is_unicode_space(text[begin + k - 1]); --k) levels[k - 1] = rtl ? 1 : 0;

    // Scripts: common and inherited characters take their neighbours' script.
    std::vector<hb_script_t> scripts(end - begin, HB_SCRIPT_COMMON);
    // The forward pass carries the last real script onward, so only characters before the first
    // real one are left open. The backward pass fills those: in "(a" the bracket becomes Latin.
    // Text without any real script stays common.
    hb_script_t last = HB_SCRIPT_COMMON;
    for (size_t k = 0; k < scripts.size(); ++k) {
        const hb_script_t s = script_of(text[begin + k]);
        if (real_script(s)) last = s;
        scripts[k] = real_script(s) ? s : last;
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (size_t k = scripts.size(); k > 0; --k) {
        if (real_script(scripts[k - 1])) next = scripts[k - 1];
        else scripts[k - 1] = next;
    }

    std::vector<Run> runs;
    for (size_t k = 0; k < levels.size(); ++k) {
        const size_t i = begin + k;
        // A run grows only while level, face and script all stay the same.
        if (!runs.empty() && runs.back().level == levels[k] && runs.back().face == faces[i] &&
            runs.back().script == scripts[k]) {
            runs.back().end = i + 1;
            continue;
        }
        runs.push_back({i, i + 1, levels[k], faces[i], scripts[k]});
    }

    // Replacement is one for one, so indices in this buffer and in the text agree.
    std::vector<std::uint32_t> buffer_text(text.size());
    for (size_t i = 0; i < text.size(); ++i) buffer_text[i] = shaping_char(text[i]);
    // Lets fonts apply their Persian letter forms to runs in Arabic script.
    static const hb_language_t persian = hb_language_from_string("fa", -1);

    hb_buffer_t* buf = hb_buffer_create();
    double pen = 0;
    for (size_t r : visual_order(runs)) {
        const Run& run = runs[r];
        FontFace& face = *fonts.faces[run.face];
        hb_buffer_clear_contents(buf);
        // The whole paragraph is passed with the run as a window in it, so letters at a run's edge
        // still see their neighbours for joining. Clusters come back as indices into the whole
        // text.
        hb_buffer_add_utf32(buf, buffer_text.data(), static_cast<int>(buffer_text.size()),
                            static_cast<unsigned>(run.begin), static_cast<int>(run.end - run.begin));
        hb_buffer_set_direction(buf, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, run.script);
        if (run.script == HB_SCRIPT_ARABIC) hb_buffer_set_language(buf, persian);
        else hb_buffer_set_language(buf, hb_language_get_default());
        // Keeps marks in clusters of their own instead of merging them into their letter's, so
        // advances can be told apart by character.
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_shape(face.hb(), buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        // Right-to-left runs return clusters in falling order, so they are sorted to find where
        // each one ends. In a run [4, 8) with clusters 6, 4, 4, cluster 4 ends at 6 and cluster 6
        // at the run's end, 8.
        std::vector<std::uint32_t> starts(count);
        for (unsigned g = 0; g < count; ++g) starts[g] = info[g].cluster;
        std::sort(starts.begin(), starts.end());
        const double f = size / face.units_per_em();
        for (unsigned g = 0; g < count; ++g) {
            const double advance = pos[g].x_advance * f;
            if (info[g].codepoint == 0) continue;  // no font has the character: nothing is drawn
            PlacedGlyph pg;
            pg.id = info[g].codepoint;
            pg.face = run.face;
            pg.x = pen + pos[g].x_offset * f;
            pg.y = pos[g].y_offset * f;
            pg.advance = advance;
            pg.cluster = info[g].cluster;
            auto it = std::upper_bound(starts.begin(), starts.end(), info[g].cluster);
            pg.cluster_end = it == starts.end() ? static_cast<std::uint32_t>(run.end) : *it;
            pg.rtl = run.level % 2 == 1;
            // A glyph is white space only if every character of its cluster is; justify_line finds
            // its gaps by this flag.
            pg.space = true;
            for (auto c = pg.cluster; c < pg.cluster_end; ++c)
                if (!is_unicode_space(text[c])) pg.space = false;
            // Made relative to the line only now, because the test above reads the text by
            // paragraph index.
            pg.cluster -= static_cast<std::uint32_t>(begin);
            pg.cluster_end -= static_cast<std::uint32_t>(begin);
            line.glyphs.push_back(pg);
            // Not reached for a dropped glyph, so a character that no font has takes no room
            // either.
            pen += advance;
        }
    }
    hb_buffer_destroy(buf);
    line.advance = pen;
    line.update_ink();
    return line;
}

}  // namespace

Paragraph::Paragraph(std::u32string text, FontSet fonts, double size, std::optional<bool> base_rtl, bool measure)
    : text_(std::move(text)), fonts_(std::move(fonts)), size_(size) {
    levels_ = paragraph_levels(text_, base_rtl, rtl_);
    // prefix_[k] is the sum of the advances of the characters before k, hence one entry more than
    // there are characters.
    prefix_.assign(text_.size() + 1, 0.0);
    if (fonts_.empty() || text_.empty()) return;
    face_of_ = choose_faces(text_, fonts_);
    // Without measuring, lsb_ and rsb_ stay empty, so width() must not be asked of such a
    // paragraph; shape_line turns measuring off because it only calls line().
    if (!measure) return;
    // The text is shaped once here, so that the many width() calls made while breaking lines need
    // only sums.
    const ShapedLine whole = shape_range(text_, levels_, face_of_, fonts_, size_, rtl_, 0, text_.size());
    // Each character's advance, and the bearings of its first inked glyph, so
    // that a range measures as the box of its drawn glyphs.
    std::vector<double> own(text_.size(), 0.0);
    lsb_.assign(text_.size(), 0.0);
    rsb_.assign(text_.size(), 0.0);
    std::vector<bool> seen(text_.size(), false);
    double pen = 0;
    for (const auto& g : whole.glyphs) {
        // Advances are booked by logical character, whatever the visual order; a ligature's whole
        // advance falls on the first character of its cluster.
        own[g.cluster] += g.advance;
        FontFace& face = *fonts_.faces[g.face];
        const GlyphExtents& e = face.extents(g.id);
        if (e.ink && !seen[g.cluster]) {
            const double f = size_ / face.units_per_em();
            // g.x - pen is the shift the shaper gave the glyph. With advance 10, no shift and ink
            // from -1 to 8, the left bearing is -1 and the right one 2.
            lsb_[g.cluster] = g.x - pen + e.x_min * f;
            rsb_[g.cluster] = g.advance - (g.x - pen + e.x_max * f);
            seen[g.cluster] = true;
        }
        pen += g.advance;
    }
    // Advances 5, 3, 4 give 0, 5, 8, 12, and the range [1, 3) then measures 12 - 5 = 7.
    for (size_t i = 0; i < text_.size(); ++i) prefix_[i + 1] = prefix_[i] + own[i];
}

// Takes logical indices, clips end to the text and leaves out trailing white space; a range of
// nothing else measures 0.
double Paragraph::width(size_t begin, size_t end) const {
    end = std::min(end, text_.size());
    while (end > begin && is_unicode_space(text_[end - 1])) --end;
    if (end <= begin) return 0.0;
    // In a right-to-left paragraph the first character stands at the right edge and the last at
    // the left.
    const size_t right = rtl_ ? begin : end - 1, left = rtl_ ? end - 1 : begin;
    // The empty part after the rightmost glyph is taken off, and ink hanging out on the left is
    // added. Advances of 30 with bearings rsb 2 and lsb -1 make 29; a positive left bearing stays
    // inside the width.
    const double w = prefix_[end] - prefix_[begin] - rsb_[right] + std::max(0.0, -lsb_[left]);
    return std::max(0.0, w);
}

ShapedLine Paragraph::line(size_t begin, size_t end) const {
    end = std::min(end, text_.size());
    // Still returns fonts, size and direction, so the caller gets a usable line without glyphs.
    if (fonts_.empty() || begin >= end) {
        ShapedLine empty;
        empty.text = text_.substr(std::min(begin, text_.size()), end > begin ? end - begin : 0);
        empty.fonts = fonts_;
        empty.size = size_;
        empty.rtl = rtl_;
        return empty;
    }
    // Shaped anew instead of cut from the measured glyphs, since run order and trailing white
    // space depend on the line's ends. Levels and faces remain those of the whole paragraph.
    return shape_range(text_, levels_, face_of_, fonts_, size_, rtl_, begin, end);
}

ShapedLine shape_line(const std::u32string& text, const FontSet& fonts, double size, std::optional<bool> base_rtl) {
    const Paragraph p(text, fonts, size, base_rtl, false);
    return p.line(0, text.size());
}

// Fills lines greedily and returns index ranges into line, at least one of them even for empty
// input.
std::vector<std::pair<size_t, size_t>> break_hard_line(const std::u32string& line, const RangeWidth& width,
                                                       double max_width_in) {
    const double max_width = std::max(1.0, max_width_in);
    std::vector<std::pair<size_t, size_t>> out;
    size_t cs = 0, ce = 0;  // current line; empty when cs == ce
    auto emit = [&](size_t b, size_t e) {
        // Trims only when the last character is a plain blank, but then drops all white space
        // before it too. A line of nothing but blanks becomes an empty range.
        if (e > b && line[e - 1] == U' ')
            while (e > b && is_unicode_space(line[e - 1])) --e;
        out.emplace_back(b, e);
    };
    // Cuts [b, e) into chunks that fit (each at least one character); the
    // last chunk stays the current line.
    auto take_chunks = [&](size_t b, size_t e) {
        size_t s = b;
        for (size_t i = b; i < e; ++i) {
            // The first character of a chunk is accepted whatever its width, which keeps the loop
            // from producing empty chunks. Five characters of width 10 at a limit of 25 are cut
            // into [0, 2) and [2, 4), and [4, 5) stays open for the next word.
            if (i == s || width(s, i + 1) <= max_width) continue;
            out.emplace_back(s, i);
            s = i;
        }
        cs = s, ce = e;
    };
    size_t i = 0;
    while (i < line.size()) {
        // Each white-space character is a token by itself; other characters form one token up to
        // the next white space.
        size_t te = i + 1;
        if (!is_unicode_space(line[i]))
            while (te < line.size() && !is_unicode_space(line[te])) ++te;
        const size_t ts = i;
        i = te;
        const bool empty = cs == ce;
        // The line is measured from its start up to the token's end, not as a sum of token widths.
        // Paragraph::width ignores trailing white space, so a blank after a line that fits still
        // joins it.
        if (empty || width(cs, te) <= max_width) {
            if (empty && width(ts, te) > max_width) take_chunks(ts, te);
            else if (empty) cs = ts, ce = te;
            else ce = te;
            continue;
        }
        emit(cs, ce);
        cs = ts, ce = te;
        if (line[ts] == U' ') cs = ce = te;  // a lone blank starts no line
        // An overlong word is cut only after the line before it is closed, so it does not fill
        // that line's remaining room.
        if (cs != ce && width(cs, ce) > max_width) take_chunks(cs, ce);
    }
    // Not passed through emit, so the last line keeps its trailing blanks.
    if (cs != ce) out.emplace_back(cs, ce);
    if (out.empty()) out.emplace_back(0, 0);
    return out;
}

std::vector<WrappedLine> wrap_text(const std::u32string& text, const FontSet& fonts, double size, double max_width) {
    std::vector<WrappedLine> lines;
    size_t start = 0;
    while (true) {
        // Only U'\n' ends a hard line, and each hard line is a paragraph that resolves its own
        // direction. A final break leaves an empty last line: "a\n" gives two lines.
        const size_t end = text.find(U'\n', start);
        const std::u32string hard = text.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        if (hard.empty()) {
            lines.push_back({});
        } else {
            const Paragraph p(hard, fonts, size);
            for (const auto& [b, e] : break_hard_line(hard, [&](size_t x, size_t y) { return p.width(x, y); }, max_width))
                lines.push_back({hard.substr(b, e - b), p.rtl()});
        }
        if (end == std::u32string::npos) break;
        start = end + 1;
    }
    if (lines.empty()) lines.push_back({});
    return lines;
}

// Splits extra into hundredths so that the shares add up to it after rounding; the first gaps get
// the leftover hundredths. 1.00 over 3 gaps gives 0.34, 0.33, 0.33. An extra of zero or less gives
// zeros.
std::vector<double> distribute_extra_gaps(double extra, int gaps) {
    std::vector<double> out(static_cast<size_t>(std::max(0, gaps)), 0.0);
    if (gaps <= 0 || extra <= 0) return out;
    const long long units = round_half_even(extra * 100.0);
    const long long share = units / gaps;
    long long remainder = units - share * gaps;
    for (auto& g : out) {
        long long u = share;
        if (remainder > 0) {
            ++u;
            --remainder;
        }
        g = static_cast<double>(u) / 100.0;
    }
    return out;
}

int count_words(const std::u32string& text) {
    int words = 0;
    bool in_word = false;
    for (char32_t c : text) {
        const bool space = is_unicode_space(c);
        // A word is counted at its first character, so leading, repeated and trailing white space
        // adds nothing.
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// Returns false with the line untouched when it holds no gap between words or its words are too
// wide. On true, the gaps have new advances and all positions are rebuilt.
bool justify_line(ShapedLine& line, double width) {
    // Gaps: runs of white-space glyphs with a word on each side, in visual order.
    struct Gap {
        size_t first, last;  // glyph indices, inclusive
        std::uint32_t logical;
    };
    std::vector<Gap> gaps;
    const auto& gl = line.glyphs;
    // Starting at gl.size() marks that no word was found yet. White space outside the first and
    // last word is no gap and keeps its advance.
    size_t first_word = gl.size(), last_word = 0;
    for (size_t k = 0; k < gl.size(); ++k)
        if (!gl[k].space) {
            first_word = std::min(first_word, k);
            last_word = k;
        }
    if (first_word >= gl.size()) return false;
    for (size_t k = first_word; k <= last_word; ++k) {
        if (!gl[k].space) continue;
        size_t e = k;
        // The smallest cluster gives the gap's place in reading order; in right-to-left text it
        // belongs to the gap's last glyph, not its first.
        std::uint32_t logical = gl[k].cluster;
        while (e + 1 <= last_word && gl[e + 1].space) logical = std::min(logical, gl[++e].cluster);
        gaps.push_back({k, e, logical});
        k = e;
    }
    if (gaps.empty()) return false;
    double gap_advance = 0;
    for (const auto& g : gaps)
        for (size_t k = g.first; k <= g.last; ++k) gap_advance += gl[k].advance;
    // The whole room for the gaps, not an addition to them: width 200 with an advance of 180, of
    // which 20 in gaps, leaves 40. Up to half a unit too little is tolerated, and the gaps then
    // shrink to zero.
    const double extra = width - (line.advance - gap_advance);
    if (extra < -0.5) return false;
    // The shares go out in reading order.
    std::vector<size_t> reading(gaps.size());
    for (size_t k = 0; k < reading.size(); ++k) reading[k] = k;
    std::sort(reading.begin(), reading.end(), [&](size_t a, size_t b) { return gaps[a].logical < gaps[b].logical; });
    const std::vector<double> shares = distribute_extra_gaps(extra, static_cast<int>(gaps.size()));
    std::vector<double> gap_width(gaps.size());
    // Shares are in reading order and gaps in visual order, so each share is put back at its gap's
    // visual index.
    for (size_t k = 0; k < reading.size(); ++k) gap_width[reading[k]] = shares[k];
    // Offsets are kept relative to each glyph's own pen position.
    std::vector<double> offsets(line.glyphs.size());
    double old_pen = 0;
    for (size_t k = 0; k < line.glyphs.size(); ++k) {
        // Must be taken before the advances change below, since gl refers to the same glyphs. It
        // keeps marks at their place on the letter when the pen positions shift.
        offsets[k] = line.glyphs[k].x - old_pen;
        old_pen += gl[k].advance;
    }
    for (size_t k = 0; k < gaps.size(); ++k) {
        // Several blanks in one gap share its width equally.
        const double n = static_cast<double>(gaps[k].last - gaps[k].first + 1);
        for (size_t j = gaps[k].first; j <= gaps[k].last; ++j) line.glyphs[j].advance = gap_width[k] / n;
    }
    double pen = 0;
    for (size_t k = 0; k < line.glyphs.size(); ++k) {
        line.glyphs[k].x = pen + offsets[k];
        pen += line.glyphs[k].advance;
    }
    // The new advance matches the wanted width to within the rounding to hundredths, or exceeds it
    // by up to half a unit when the gaps shrank to zero.
    line.advance = pen;
    line.update_ink();
    return true;
}

}  // namespace mirvalto::text
