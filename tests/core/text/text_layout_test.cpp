// The text layout against HarfBuzz itself (the same font and size, shaped
// directly), and its drawing against a reference drawn straight from
// HarfBuzz's glyphs with FreeType.
#include <cmath>

#include <gtest/gtest.h>
#include <QImage>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include "core/fonts/font_utils.h"
#include "core/templates/field_text_renderer.h"
#include "core/text/glyph_canvas.h"
#include "core/text/text_layout.h"
#include "core/text/text_utils.h"
#include "support/text_samples.h"

using namespace mirvalto;
using mirvalto::test::persian_text_samples;

namespace {

constexpr double kSize = 16 * 150.0 / 72.0;  // a 16 pt field on a standard-quality page, pixels

struct RefGlyph {
    unsigned id;
    double x, y;  // origin from the pen start, pixels, y up
};

// A run holding an Arabic letter is right to left; digits and signs alone are not.
bool right_to_left(const std::u32string& s) {
    for (char32_t c : s)
        if (is_arabic_script_code_point(c) &&
            hb_unicode_general_category(hb_unicode_funcs_get_default(), c) == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER)
            return true;
    return false;
}

// HarfBuzz shaping the text as one run, at a fine scale so that its own
// rounding stays far below what is compared.
std::vector<RefGlyph> harfbuzz_glyphs(const std::string& font_file, const std::u32string& text, double size) {
    hb_blob_t* blob = hb_blob_create_from_file(font_file.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const int fine = 1024;
    hb_font_set_scale(font, static_cast<int>(std::lround(size * fine)), static_cast<int>(std::lround(size * fine)));
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_buffer_set_direction(buf, right_to_left(text) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (hb_buffer_get_script(buf) == HB_SCRIPT_ARABIC) hb_buffer_set_language(buf, hb_language_from_string("fa", -1));
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<RefGlyph> out;
    double pen = 0;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back({info[i].codepoint, pen + pos[i].x_offset / double(fine), pos[i].y_offset / double(fine)});
        pen += pos[i].x_advance / double(fine);
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

std::string vazir() { return get_vazir_font_path()->string(); }

// The font our layout should take a word from: Vazir when it has every
// character, else the emoji font.
std::string font_for_word(const std::u32string& word) {
    const auto face = open_font_face(vazir());
    for (char32_t c : word)
        if (!face->has_glyph(c) && !text::attaches_to_previous(c)) return get_emoji_font_path()->string();
    return vazir();
}

// A bitmap drawn straight from HarfBuzz's glyphs with FreeType, its pen start
// at (x, baseline): the reference our drawing is held against.
QImage reference_drawing(const std::vector<RefGlyph>& glyphs, int w, int h, double x, double baseline, double size) {
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(0);
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Face(lib, vazir().c_str(), 0, &face);
    FT_Set_Char_Size(face, 0, std::lround(size * 64), 72, 72);
    for (const auto& g : glyphs) {
        if (FT_Load_Glyph(face, g.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        const double ox = x + g.x, oy = baseline - g.y;
        const double fx = std::floor(ox), fy = std::floor(oy);
        FT_Outline_Translate(&face->glyph->outline, std::lround((ox - fx) * 64), -std::lround((oy - fy) * 64));
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                const int px = int(fx) + face->glyph->bitmap_left + int(c), py = int(fy) - face->glyph->bitmap_top + int(r);
                if (px < 0 || py < 0 || px >= w || py >= h) continue;
                uchar& dst = img.scanLine(py)[px];
                const int a = bm.buffer[r * bm.pitch + c];
                dst = static_cast<uchar>(a + dst * (255 - a) / 255);  // coverage over coverage
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return img;
}

std::vector<std::u32string> words_of(const std::u32string& s) {
    std::vector<std::u32string> out(1);
    for (char32_t c : s) {
        if (c == U' ') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

}  // namespace

TEST(TextLayout, GlyphsAreHarfBuzzsOwn) {
    ASSERT_TRUE(get_vazir_font_path() && get_emoji_font_path());
    const text::FontSet fonts = text::make_font_set(vazir(), false, true);
    for (const auto& sample : persian_text_samples()) {
        // Word by word, and whole lines where the line is one right-to-left run.
        std::vector<std::u32string> pieces = words_of(utf8_to_u32(sample));
        const std::u32string whole = utf8_to_u32(sample);
        bool one_run = true;
        for (char32_t c : whole)
            if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'z') || (c >= 0x06F0 && c <= 0x06F9) || c > 0xFFFF)
                one_run = false;
        if (one_run) pieces.push_back(whole);
        for (const auto& piece : pieces) {
            const text::ShapedLine ours = text::shape_line(piece, fonts, kSize);
            const std::vector<RefGlyph> ref = harfbuzz_glyphs(font_for_word(piece), piece, kSize);
            ASSERT_EQ(ours.glyphs.size(), ref.size()) << u32_to_utf8(piece);
            for (size_t i = 0; i < ref.size(); ++i) {
                EXPECT_NE(ours.glyphs[i].id, 0u);
                EXPECT_EQ(ours.glyphs[i].id, ref[i].id) << u32_to_utf8(piece) << " glyph " << i;
                EXPECT_NEAR(ours.glyphs[i].x, ref[i].x, 1.0 / 64) << u32_to_utf8(piece) << " glyph " << i;
                EXPECT_NEAR(ours.glyphs[i].y, ref[i].y, 1.0 / 64) << u32_to_utf8(piece) << " glyph " << i;
            }
        }
    }
}

TEST(TextLayout, DrawnFieldsMatchHarfBuzzGlyphsDrawnDirectly) {
    // Harakat, tanwin, hamza above, the non-joiner and lam-alef: a mark on the
    // wrong letter would leave a letter's worth of pixels apart.
    for (const std::string sample : {"مُحَمَّد", "لطفاً", "خانهٔ استفادهٔ", "می‌خواهم لاله بکارم"}) {
        const double scale = 150.0 / 72.0;
        const Value field = {{"id", "f"}, {"type", "text"}, {"align", "left"},
                             {"position", {{"x", 20}, {"y", 20}}}, {"font_size", 16}};
        QImage page(700, 200, QImage::Format_ARGB32);
        page.fill(Qt::white);
        draw_single_line_field(page, field, sample, scale, vazir());
        const FieldLayout layout = layout_single_line_field(field, sample, scale, vazir());
        ASSERT_EQ(layout.pieces.size(), 1u);
        const TextPiece& piece = layout.pieces[0];
        const QImage ref = reference_drawing(harfbuzz_glyphs(vazir(), utf8_to_u32(sample), kSize), page.width(),
                                             page.height(), piece.pen_x, piece.baseline, kSize);
        double sum = 0;
        int worst = 0, ink = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const int ours = 255 - qGray(page.pixel(x, y));
                const int theirs = ref.constScanLine(y)[x];
                sum += std::abs(ours - theirs);
                worst = std::max(worst, std::abs(ours - theirs));
                if (theirs > 128) ++ink;
            }
        EXPECT_GT(ink, 200) << sample;
        EXPECT_LT(sum / (page.width() * page.height()), 0.05) << sample;
        EXPECT_LT(worst, 24) << sample;
    }
}
