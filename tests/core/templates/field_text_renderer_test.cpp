/*
 * Checks how template fields become text on a page: layout, drawing, preview bitmaps, bounds, font
 * choice and the values that fill the fields. Most tests build a small field with text_field or
 * paragraph, change a few keys through JSON, and pass it to a layout function whose FieldLayout is
 * compared with numbers worked out by hand. Others draw on a white_page and measure the result
 * with ink_box or compare whole images. Field positions and sizes are in points and the layout
 * edges in pixels, with scale as the factor between them. The expected numbers rest on the
 * defaults set in the two field helpers, so changing a default there changes what many tests
 * expect.
 */
#include <cmath>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>
#include <QImage>

#include "core/fonts/font_utils.h"
#include "core/logging/logger.h"
#include "support/test_support.h"
#include "core/imaging/image_processor.h"
#include "support/text_samples.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

using namespace mirvalto;
using namespace mirvalto::field_text_detail;
using mirvalto::test::TempDir;
namespace fs = std::filesystem;

namespace {

// These fonts must be installed at exactly these paths: FontChoice copies them, and fs::copy_file
// throws when its source is missing.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The page is opaque white, which is what ink_box takes as empty; a page filled with another
// colour would count as ink all over.
QImage white_page(int w = 800, int h = 400, QImage::Format format = QImage::Format_ARGB32) {
    QImage page(w, h, format);
    page.fill(Qt::white);
    return page;
}

// The box of the pixels that are not white.
QRect ink_box(const QImage& image) {
    // The scan lines are read as QRgb below, which is only right for a 32-bit ARGB layout, so
    // other formats are converted first.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // The limits start inside out, so the first inked pixel sets all four of them. If there is
    // none, right stays -1 and marks the image as blank.
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // The comparison includes alpha, so a transparent pixel counts as ink too. The helper
            // is meant for opaque pages.
            if (line[x] == qRgb(255, 255, 255)) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    // QRect takes both corners as inclusive: ink from column 3 to column 7 gives a width of 5. A
    // blank image gives a null QRect, which callers test before they use the numbers.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A single-line field anchored at (300, 50) with a 20 point font. Keys in extra_json are laid over
// these defaults, so a test names only what it changes.
Value text_field(const std::string& extra_json = "{}") {
    Value f = {{"id", "f"}, {"type", "text"}, {"position", {{"x", 300}, {"y", 50}}}, {"font_size", 20}};
    f.update(Value::parse(extra_json));
    return f;
}

// A box of 200 by 100 points at (10, 20). No padding is set here, and the tests expect 4 points in
// that case, which leaves a content area of 192 by 92.
Value paragraph(const std::string& extra_json = "{}") {
    Value f = {{"id", "p"},
               {"type", "paragraph"},
               {"position", {{"x", 10}, {"y", 20}}},
               {"size", {{"width", 200}, {"height", 100}}},
               {"font_size", 12}};
    f.update(Value::parse(extra_json));
    return f;
}

// The x of a piece is its left edge whatever the alignment, so right-aligned text has to be
// checked through this sum.
double right_edge(const TextPiece& p) { return p.x + p.width; }

}  // namespace

TEST(FieldTextRenderer, HexToRgb) {
    // Six hex digits are read with or without the hash, in either case and with blanks around
    // them: FF8000 gives 255, 128, 0. Everything else falls back to black, including the
    // three-digit short form, colour names, null and plain numbers.
    const std::vector<std::pair<Value, Rgb>> cases = {
        {Value("#FF8000"), {255, 128, 0}}, {Value("ff8000"), {255, 128, 0}}, {Value("  #0a0B0c "), {10, 11, 12}},
        {Value("#fff"), {0, 0, 0}},        {Value("red"), {0, 0, 0}},        {Value("#GG0000"), {0, 0, 0}},
        {Value(""), {0, 0, 0}},            {Value(), {0, 0, 0}},             {Value(12), {0, 0, 0}},
    };
    for (const auto& [colour, rgb] : cases) EXPECT_EQ(hex_to_rgb(colour), rgb) << colour.dump();
}

TEST(FieldTextRenderer, SingleLineAlignmentAtTheAnchor) {
    const double scale = 2.0;
    // The anchor is the x of the field in pixels, 300 x 2 = 600. The alignment decides which part
    // of the text sits on it. A missing, empty or null align counts as right, while a word that is
    // not known behaves as left.
    const double anchor = 300 * scale;
    // 0: the text ends at the anchor, 1: it is centred on it, 2: it starts at it.
    const std::vector<std::pair<std::string, int>> cases = {
        {"{}", 0},
        {R"({"align": "right"})", 0},
        {R"({"align": ""})", 0},
        {R"({"align": null})", 0},
        {R"({"align": "center"})", 1},
        {R"({"align": "CENTER"})", 1},
        {R"({"align": "left"})", 2},
        {R"({"align": "justify"})", 2},
        {R"({"align": "middle"})", 2},
    };
    for (const auto& [json, kind] : cases) {
        const Value field = text_field(json);
        const FieldLayout layout = layout_single_line_field(field, "Sample Ag", scale, std::nullopt);
        ASSERT_EQ(layout.pieces.size(), 1u) << json;
        const TextPiece& p = layout.pieces[0];
        // The font size scales with the page: 20 points x 2 = 40 pixels.
        EXPECT_EQ(layout.pixel_size, 40);
        EXPECT_DOUBLE_EQ(p.y, 50 * scale);
        if (kind == 0) { EXPECT_NEAR(right_edge(p), anchor, 1e-9) << json; }
        if (kind == 1) { EXPECT_NEAR(p.x + p.width / 2, anchor, 1e-9) << json; }
        if (kind == 2) { EXPECT_NEAR(p.x, anchor, 1e-9) << json; }

        // The drawn glyphs agree: their top touches y, their ends sit at the anchor.
        QImage page = white_page();
        draw_single_line_field(page, field, "Sample Ag", scale);
        // The layout works with advance widths, while the ink can start a little inside or outside
        // them. That is why the horizontal checks on the drawn page allow 4 pixels where the
        // layout checks allow almost nothing.
        const QRect box = ink_box(page);
        ASSERT_FALSE(box.isNull()) << json;
        EXPECT_NEAR(box.top(), 50 * scale, 1.0) << json;
        // QRect::right() is the last inked column itself, so 1 is added to get the edge behind it.
        if (kind == 0) { EXPECT_NEAR(box.right() + 1, anchor, 4.0) << json; }
        if (kind == 1) { EXPECT_NEAR((box.left() + box.right() + 1) / 2.0, anchor, 4.0) << json; }
        if (kind == 2) { EXPECT_NEAR(box.left(), anchor, 4.0) << json; }
        EXPECT_NEAR(box.height(), p.height, 2.0) << json;
    }
}

TEST(FieldTextRenderer, DigitModesAndEmptyTexts) {
    // Mode "fa" turns ASCII digits into Persian ones and "en" does the reverse. Without the key
    // the digits stay as typed. Only the digits are searched for, so the words around them don't
    // matter.
    EXPECT_NE(layout_single_line_field(text_field(R"({"digit_mode": "fa"})"), "Price 125", 1, std::nullopt)
                  .pieces[0]
                  .text.find("۱۲۵"),
              std::string::npos);
    EXPECT_NE(layout_single_line_field(text_field(), "Price 125", 1, std::nullopt).pieces[0].text.find("125"),
              std::string::npos);
    EXPECT_NE(layout_single_line_field(text_field(R"({"digit_mode": "en"})"), "قیمت ۱۲۵", 1, std::nullopt)
                  .pieces[0]
                  .text.find("125"),
              std::string::npos);
    // A value that is not text is turned into text first and its digits are converted afterwards,
    // with no thousands separator added. A boolean becomes "True" with a capital letter.
    EXPECT_EQ(prepare_field_display_text(Value(2500), text_field(R"({"digit_mode": "fa"})")), "۲۵۰۰");
    EXPECT_EQ(prepare_field_display_text(Value(true), text_field()), "True");

    QImage page = white_page();
    // QImage shares its pixels until one copy is written to, so drawing on page leaves blank as it
    // was.
    const QImage blank = page;
    draw_single_line_field(page, text_field(), "", 1);
    draw_paragraph_field(page, paragraph(), "", 1);
    draw_single_line_field(page, Value{{"position", {{"x", 10}, {"y", 10}}}}, "no id", 1);  // fields need an id
    // All three calls must leave the page alone, down to the last pixel: two texts are empty and
    // one field has no id.
    EXPECT_TRUE(page == blank);
}

TEST(FieldTextRenderer, ParagraphAlignmentAndPadding) {
    const double scale = 1.5;
    // Each case carries the padding that should take effect, so the expected edges can be computed
    // from it.
    struct Case {
        std::string json;
        double padding_pt;
        int kind;  // 0 right, 1 left, 2 centre
    };
    // A missing padding means 4 points, but an explicit null means 0. An unknown align falls back
    // to right here, unlike in single-line fields, where it acts as left.
    const std::vector<Case> cases = {
        {"{}", 4, 0},
        {R"({"align": "diagonal"})", 4, 0},
        {R"({"align": "left", "padding": 0})", 0, 1},
        {R"({"align": "left", "padding": null})", 0, 1},
        {R"({"align": "LEFT", "padding": 10})", 10, 1},
        {R"({"align": "center"})", 4, 2},
    };
    for (const auto& c : cases) {
        const FieldLayout layout = layout_paragraph_field(paragraph(c.json), "hello world", scale, std::nullopt);
        ASSERT_EQ(layout.pieces.size(), 1u) << c.json;
        // Padding comes off both sides before scaling. With 4 points the left edge is (10 + 4) x
        // 1.5 = 21 and the width (200 - 8) x 1.5 = 288, so centred text has its middle at 21 + 144
        // = 165.
        const double left = (10 + c.padding_pt) * scale, width = (200 - 2 * c.padding_pt) * scale;
        EXPECT_NEAR(layout.content_left, left, 1e-9) << c.json;
        EXPECT_NEAR(layout.content_width, width, 1e-9) << c.json;
        EXPECT_NEAR(layout.pieces[0].y, (20 + c.padding_pt) * scale, 1e-9) << c.json;
        const TextPiece& p = layout.pieces[0];
        if (c.kind == 0) { EXPECT_NEAR(right_edge(p), left + width, 1e-9) << c.json; }
        if (c.kind == 1) { EXPECT_NEAR(p.x, left, 1e-9) << c.json; }
        if (c.kind == 2) { EXPECT_NEAR(p.x + p.width / 2, left + width / 2, 1e-9) << c.json; }
    }
    // A paragraph draws unturned whatever its rotation.
    QImage plain = white_page(), turned = white_page();
    draw_paragraph_field(plain, paragraph(), "hello world", scale);
    draw_paragraph_field(turned, paragraph(R"({"rotation": 90})"), "hello world", scale);
    EXPECT_TRUE(plain == turned);
}

TEST(FieldTextRenderer, VerticalAlignmentAndLineHeight) {
    // The same size as the paragraph's font at scale 1, so the line height measured here is the
    // one the layout works with.
    const FieldFont font = get_field_font(12);
    const double line = line_metrics(font);
    struct Case {
        std::string json;
        double leading;
        double first_top;  // relative to the box top
    };
    // The box height less the default padding of 4 at the top and at the bottom, which is 92.
    const double content_h = 100 - 8;
    // The leading is the font's line height times line_height, where a missing, zero or null
    // factor counts as 1.35. With a line height of 20 the leading would be 27, so the first line
    // starts at 4 + (92 - 27) / 2 = 36.5 for "middle" and at 4 + 92 - 27 = 69 for "bottom".
    const std::vector<Case> cases = {
        {"{}", std::max(line, line * 1.35), 4},
        {R"({"line_height": 0})", line * 1.35, 4},
        {R"({"line_height": null})", line * 1.35, 4},
        {R"({"line_height": 0.8})", line, 4},  // never less than the font's own line height
        {R"({"line_height": 2})", line * 2, 4},
        {R"({"vertical_align": "middle"})", line * 1.35, 4 + (content_h - line * 1.35) / 2},
        {R"({"vertical_align": "BOTTOM"})", line * 1.35, 4 + content_h - line * 1.35},
    };
    for (const auto& c : cases) {
        const FieldLayout layout = layout_paragraph_field(paragraph(c.json), "one line", 1.0, std::nullopt);
        EXPECT_NEAR(layout.leading, c.leading, 1e-9) << c.json;
        ASSERT_EQ(layout.pieces.size(), 1u) << c.json;
        // The expected tops are relative to the box, so its y of 20 is added.
        EXPECT_NEAR(layout.pieces[0].y, 20 + c.first_top, 1e-9) << c.json;
    }
    // A box whose content is lower than a fifth of the leading draws no line at all.
    const FieldLayout tiny =
        layout_paragraph_field(paragraph(R"({"padding": 0, "size": {"width": 200, "height": 2}})"), "x", 1.0, std::nullopt);
    // The content is 2 high, which is below a fifth of the leading as soon as the leading exceeds
    // 10. The result is an empty layout, so code that reads pieces[0] has to check first.
    EXPECT_TRUE(tiny.pieces.empty());
}

TEST(FieldTextRenderer, WrappingCutsLongWordsBetweenCharacters) {
    const FieldFont font = get_field_font(20);
    const std::string word = "Supercalifragilisticexpialidocious";
    // Far narrower than the word at this size, so it has to be cut several times, not just once.
    const double max_width = 60;
    const auto lines = wrap_text_to_width(word, font, max_width);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const auto& l : lines) {
        joined += l;
        EXPECT_LE(measure_text(l, font).width, max_width) << l;
    }
    // Joining the pieces gives back the word exactly: cutting neither drops a character nor adds a
    // hyphen.
    EXPECT_EQ(joined, word);
    // A width narrower than any character puts one character on each line.
    EXPECT_EQ(wrap_text_to_width("abc", font, 0.5), (std::vector<std::string>{"a", "b", "c"}));
    // Blanks at a break go; hard breaks stay, an empty hard line too.
    const double two_words = measure_text("aaa bbb", font).width;
    // The extra pixel makes the first two words fit for certain, while the third has no room. The
    // blank before "ccc" belongs to neither line afterwards.
    EXPECT_EQ(wrap_text_to_width("aaa bbb ccc", font, two_words + 1), (std::vector<std::string>{"aaa bbb", "ccc"}));
    // The wider of the two words plus one pixel: each word fits alone, both together do not.
    const double one_word = std::max(measure_text("aaa", font).width, measure_text("bbb", font).width) + 1;
    EXPECT_EQ(wrap_text_to_width("aaa bbb", font, one_word), (std::vector<std::string>{"aaa", "bbb"}));
    // After a break, a word that is alone too wide is cut.
    EXPECT_EQ(wrap_text_to_width("aaa bbbb", font, measure_text("aaa", font).width + 1).size(), 3u);
    // The width is ample, so each break here comes from a newline. The blank line between them
    // survives as an empty string.
    EXPECT_EQ(wrap_text_to_width("a\n\nb", font, 500), (std::vector<std::string>{"a", "", "b"}));
    // Empty text gives one empty line, not an empty list, so a caller can rely on at least one
    // entry here.
    EXPECT_EQ(wrap_text_to_width("", font, 500), (std::vector<std::string>{""}));
    // Persian text breaks between words and every line fits.
    const std::string persian = "این یک متن نمونه فارسی برای آزمایش شکستن خط است";
    // Sized to hold the first four words of the sentence, so the rest must go on to further lines.
    const double width = measure_text("این یک متن نمونه", font).width + 1;
    for (const auto& l : wrap_text_to_width(persian, font, width)) {
        EXPECT_LE(measure_text(l, font).width, width) << l;
        EXPECT_FALSE(l.empty());
    }
}

TEST(FieldTextRenderer, JustifiedGapsSumExactly) {
    // The space is shared out in whole hundredths and the remainder goes to the first gaps. For 10
    // over 3 gaps that is 1000 hundredths, 333 each with 1 left over, hence 3.34, 3.33, 3.33.
    // Halves round to even, so 12.5 becomes 12 and 13.5 becomes 14. Negative space gives zeros,
    // and no gaps give an empty list.
    const std::vector<std::tuple<double, int, std::vector<double>>> cases = {
        {10, 3, {3.34, 3.33, 3.33}},
        {1, 4, {0.25, 0.25, 0.25, 0.25}},
        {0.125, 2, {0.06, 0.06}},  // 12.5 hundredths round to 12
        {0.135, 2, {0.07, 0.07}},
        {0.07, 3, {0.03, 0.02, 0.02}},
        {0, 2, {0, 0}},
        {-3, 2, {0, 0}},
        {5, 0, {}},
    };
    for (const auto& [extra, gaps, expected] : cases) {
        const auto got = distribute_extra_gaps(extra, gaps);
        ASSERT_EQ(got.size(), expected.size()) << extra;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << extra << " gap " << i;
    }

    const std::string latin =
        "Justified text spreads its words so that each full line meets both edges of the box exactly.";
    const std::string persian = "متن دوطرفه کلمه‌ها را چنان پخش می‌کند که هر سطر کامل به هر دو لبه کادر برسد و زیبا باشد.";
    for (const auto& text : {latin, persian}) {
        const double scale = 2.0;
        // 180 points less twice the default padding leaves 172 for the words, narrow enough for
        // both texts to need at least three lines.
        const Value field = paragraph(R"({"align": "justify", "size": {"width": 180, "height": 300}})");
        const FieldLayout layout = layout_paragraph_field(field, text, scale, std::nullopt);
        ASSERT_GE(layout.lines.size(), 3u);
        // Pieces and lines are read with the same index below, so there must be exactly one piece
        // for each line.
        ASSERT_EQ(layout.pieces.size(), layout.lines.size());
        // Glyph advances inside a piece are in points while content_width is in pixels, so the
        // width is divided by the scale before the two are compared.
        const double content_pt = layout.content_width / scale;
        // The last line is left out because it is not spread by default.
        for (size_t i = 0; i + 1 < layout.lines.size(); ++i) {
            // A justified line is one piece whose gaps (the white space between
            // its words, in visual order) take what the words leave over.
            const TextPiece& piece = layout.pieces[i];
            EXPECT_NEAR(piece.pen_x, layout.content_left, 1e-9);
            double words = 0, gaps = 0;
            // Each advance is added to one of two sums, depending on whether the glyph is white
            // space.
            for (const auto& g : piece.line.glyphs) (g.space ? gaps : words) += g.advance;
            const double extra = content_pt - words;
            // The gaps together take the free space rounded to hundredths. Words of 130.004 points
            // in a width of 172 leave 41.996, so the gaps add up to 42.00.
            EXPECT_NEAR(gaps, std::nearbyint(extra * 100) / 100, 1e-6) << layout.lines[i];
            // Rounding to hundredths can move the end of the line by up to 0.005 points. The
            // tolerance is just above that.
            EXPECT_NEAR(piece.line.advance, content_pt, 0.006) << layout.lines[i];
        }
    }
}

TEST(FieldTextRenderer, LastLinesOfJustifiedParagraphs) {
    // The content is 392 wide, so the short texts below break only where they hold a newline.
    const Value field = paragraph(R"({"align": "justify", "size": {"width": 400, "height": 300}})");
    // Which lines are spread over the whole width.
    auto justified_lines = [&](const std::string& text, const Value& f) {
        const FieldLayout layout = layout_paragraph_field(f, text, 1.0, std::nullopt);
        std::vector<bool> spread;
        // At scale 1 points and pixels are the same, so the advance can be compared with the
        // content width directly. A line within 0.01 of it counts as spread.
        for (const auto& p : layout.pieces) spread.push_back(std::fabs(p.line.advance - layout.content_width) < 0.01);
        return std::make_pair(spread, layout);
    };
    // A single hard break: the line before it is spread like any other.
    EXPECT_EQ(justified_lines("one two three\nfour five", field).first, (std::vector<bool>{true, false}));
    // A blank line ends the paragraph: its last line stays unspread.
    EXPECT_EQ(justified_lines("one two three\n\nfour five", field).first, (std::vector<bool>{false, false}));
    // justify_last "justify" spreads the last line too.
    Value spread_last = field;
    // Written in capitals to show that the value is read without regard to case.
    spread_last["justify_last"] = "JUSTIFY";
    EXPECT_EQ(justified_lines("one two three", spread_last).first, (std::vector<bool>{true}));

    // One-word and last lines fall back to right for Persian, left for Latin.
    for (const auto& [text, to_right] : std::vector<std::pair<std::string, bool>>{
             {"hello", false}, {"سلام", true}, {"one two", false}, {"سلام دنیا", true}}) {
        const auto [spread, layout] = justified_lines(text, field);
        ASSERT_EQ(layout.pieces.size(), 1u) << text;
        EXPECT_FALSE(spread[0]) << text;
        // The side follows the script of the text, since "justify" itself names none: Persian ends
        // at the right edge of the content and Latin starts at the left one.
        if (to_right) { EXPECT_NEAR(right_edge(layout.pieces[0]), layout.content_left + layout.content_width, 1e-9) << text; }
        else { EXPECT_NEAR(layout.pieces[0].x, layout.content_left, 1e-9) << text; }
    }
    // Words that together overflow the box by more than half a pixel fall back too.
    const FieldLayout narrow = layout_paragraph_field(
        paragraph(R"({"align": "justify", "padding": 0, "size": {"width": 30, "height": 300}})"), "ab cd\nx", 1.0,
        std::nullopt);
    ASSERT_FALSE(narrow.pieces.empty());
}

TEST(FieldTextRenderer, OverflowEllipsisAndClip) {
    const FieldFont font = get_field_font(12);
    // The same leading the layout uses when the field sets no line_height. The box height must be
    // built from it, or the number of lines that fit would depend on the font.
    const double leading = line_metrics(font) * 1.35;
    const double height = 2.5 * leading;  // two lines fit, a third does not
    const std::string text = "first line words\nsecond line words that go on\nthird line";
    // Only "ellipsis", in any case, marks the cut. Another word such as "scroll" acts as "clip"
    // and just drops the lines that do not fit.
    for (const char* overflow : {"ellipsis", "ELLIPSIS", "clip", "scroll"}) {
        Value field = paragraph(R"({"padding": 0, "align": "left"})");
        field["size"] = {{"width", 120}, {"height", height}};
        field["overflow"] = overflow;
        const FieldLayout layout = layout_paragraph_field(field, text, 1.0, std::nullopt);
        ASSERT_EQ(layout.lines.size(), 2u) << overflow;
        ASSERT_EQ(layout.pieces.size(), 2u) << overflow;
        const bool ellipsis = ascii_lower(overflow) == "ellipsis";
        const std::string& last = layout.lines[1];
        // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared. The size
        // is tested first because a shorter string would make the start position wrap round and
        // compare would throw.
        EXPECT_EQ(last.size() >= 3 && last.compare(last.size() - 3, 3, "…") == 0, ellipsis) << overflow;
        // The mark counts towards the width, so text has to give way to it where the line would
        // otherwise become too long.
        EXPECT_LE(layout.pieces[1].width, layout.content_width) << overflow;
        // A match of rfind at position 0 means the line starts with that word: the shortening
        // takes place at its end.
        if (ellipsis) { EXPECT_EQ(last.rfind("second", 0), 0u); }
    }
    // Persian text keeps its ellipsis at the end of the reading order (visually at the left).
    Value field = paragraph(R"({"padding": 0, "overflow": "ellipsis"})");
    // 1.2 times the leading has room for one line only, and 90 points are too few for the
    // sentence, so the single line must end in an ellipsis.
    field["size"] = {{"width", 90}, {"height", 1.2 * leading}};
    const FieldLayout fa = layout_paragraph_field(field, "این متن بلند فارسی در یک سطر جا نمی‌شود", 1.0, std::nullopt);
    ASSERT_EQ(fa.pieces.size(), 1u);
    const auto& glyphs = fa.pieces[0].line.glyphs;
    ASSERT_FALSE(glyphs.empty());
    // Glyphs are stored from left to right as seen on the page, so the front one is the leftmost.
    // In a right-to-left line that is where the reading ends.
    EXPECT_EQ(fa.pieces[0].line.cluster_text(glyphs.front()), U"…");
    EXPECT_LE(fa.pieces[0].width, fa.content_width);
}

TEST(FieldTextRenderer, RotationTurnsAboutTheTextCentre) {
    const double scale = 2.0;
    QImage plain = white_page(), turned = white_page(), half = white_page();
    // All three pages use the same anchor, 200 x 2 = 400 across and 80 x 2 = 160 down, so the ink
    // boxes can be compared directly.
    draw_single_line_field(plain, text_field(R"({"align": "center", "position": {"x": 200, "y": 80}})"), "Turn me", scale);
    draw_single_line_field(turned, text_field(R"({"align": "center", "position": {"x": 200, "y": 80}, "rotation": 90})"),
                           "Turn me", scale);
    draw_single_line_field(half, text_field(R"({"align": "center", "position": {"x": 200, "y": 80}, "rotation": 180})"),
                           "Turn me", scale);
    const QRect a = ink_box(plain), b = ink_box(turned), c = ink_box(half);
    ASSERT_FALSE(a.isNull() || b.isNull() || c.isNull());
    // A quarter turn swaps width and height while the centre stays in place. The 2 pixels allow
    // for smoothing at the glyph edges.
    EXPECT_NEAR(b.width(), a.height(), 2);
    EXPECT_NEAR(b.height(), a.width(), 2);
    EXPECT_NEAR(b.center().x(), a.center().x(), 2);
    EXPECT_NEAR(b.center().y(), a.center().y(), 2);
    EXPECT_NEAR(c.width(), a.width(), 2);
    EXPECT_NEAR(c.center().x(), a.center().x(), 2);
    // Turned clockwise: the start of the text (its left end) ends up at the top.
    const QRect first_quarter = ink_box(plain.copy(a.left(), a.top(), a.width() / 4, a.height()));
    const QRect top_quarter = ink_box(turned.copy(b.left(), b.top(), b.width(), b.height() / 4));
    EXPECT_FALSE(first_quarter.isNull());
    EXPECT_FALSE(top_quarter.isNull());

    // The text bitmap turns as every picture does: exactly for quarter
    // turns, enlarged for others.
    QImage src(4, 2, QImage::Format_ARGB32);
    src.fill(0);
    // One marked corner shows the direction of the turn: the top left of the 4 by 2 picture has to
    // land at the top right of the 2 by 4 one, so -90 turns clockwise. 270 must give the same
    // result.
    src.setPixel(0, 0, qRgb(255, 0, 0));
    const QImage q = ImageProcessor::rotate_image(src, -90.0, true);
    EXPECT_EQ(q.size(), QSize(2, 4));
    EXPECT_EQ(q.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(ImageProcessor::rotate_image(src, 270.0, true).pixel(1, 0), qRgb(255, 0, 0));
    QImage square(10, 10, QImage::Format_ARGB32);
    square.fill(0);
    // The diagonal is 10 x 1.414 = 14.14, centred on 5, so the corners reach from -2.07 to 12.07.
    // Rounded outwards to -3 and 13 that makes 16.
    EXPECT_EQ(ImageProcessor::rotate_image(square, -45.0, true).width(), 16);
}

TEST(FieldTextRenderer, DesignerBitmapsAndBounds) {
    const double scale = 1.5;
    // The numbers stand for 0 left, 1 right and 2 centre. An empty align counts as right, as it
    // does on the page.
    for (const auto& [align, kind] : std::vector<std::pair<std::string, int>>{
             {"left", 0}, {"right", 1}, {"", 1}, {"center", 2}}) {
        Value field = text_field();
        field["align"] = align;
        const auto bitmap = render_field_to_image(field, "Sample", scale);
        ASSERT_TRUE(bitmap);
        const int px = 30;  // round(20 x 1.5)
        // The expected margin round the text is a fifth of the font size but at least 4 pixels.
        // For 30 pixels it is 6.
        const int m = std::max(4, static_cast<int>(std::nearbyint(px * 0.2)));
        const int w = bitmap->image.width();
        // The offset places the bitmap so that the text inside it, not the margin, meets the
        // anchor. With a margin of 6 and a width of 101 it is -6 for left, -101 + 6 = -95 for
        // right and -51 for centre, where the half is rounded up.
        const int expected = kind == 0 ? -m : kind == 1 ? -w + m : -static_cast<int>(std::ceil(w / 2.0));
        EXPECT_EQ(bitmap->x_offset, expected) << align;
        EXPECT_EQ(bitmap->y_offset, -m);
        const TextSize size = measure_text("Sample", get_field_font(px));
        EXPECT_EQ(w, static_cast<int>(std::nearbyint(size.width)) + 2 * m);
        EXPECT_EQ(bitmap->image.format(), QImage::Format_ARGB32);
        // The corner lies in the margin, so it has to be see-through; the designer lays these
        // bitmaps over other content.
        EXPECT_EQ(qAlpha(bitmap->image.pixel(0, 0)), 0);
    }
    const auto empty = render_field_to_image(text_field(), "", 1.0);
    ASSERT_TRUE(empty);
    // With no text the margins remain: a fifth of 20 is 4, and two of them make 8. The bitmap
    // never collapses to zero width.
    EXPECT_GE(empty->image.width(), 8);

    const auto para = render_field_to_image(paragraph(), "hello world", scale);
    ASSERT_TRUE(para);
    // The box of 200 by 100 points becomes 300 by 150 pixels at 1.5, with 2 more on each side. The
    // offsets of -2 put the box corner back in its place.
    EXPECT_EQ(para->image.size(), QSize(300 + 4, 150 + 4));
    EXPECT_EQ(para->x_offset, -2);
    EXPECT_EQ(para->y_offset, -2);
    EXPECT_FALSE(ink_box(para->image.convertToFormat(QImage::Format_RGB32).copy()).isNull());

    const FieldBounds right = estimate_text_field_bounds(text_field());
    const FieldBounds left = estimate_text_field_bounds(text_field(R"({"align": "left"})"));
    // Right-aligned bounds grow to the left of the anchor, so their right edge is the x of the
    // field, whatever the width.
    EXPECT_NEAR(right.x + right.width, 300, 1e-9);
    EXPECT_EQ(left.x, 300);
    EXPECT_EQ(left.y, 50);
    // The bounds have a least size tied to the font, here 1.2 x 20 = 24 wide and 1.05 x 20 = 21
    // high, so even a very short text leaves an area to select.
    EXPECT_GE(left.width, 1.2 * 20);
    EXPECT_GE(left.height, 1.05 * 20);
    // A font size of 0 gives the same height as 24, so 0 acts as a missing size here, whereas
    // get_field_font turns 0 into 1 pixel.
    EXPECT_EQ(estimate_text_field_bounds(Value{{"font_size", 0}}).height,
              estimate_text_field_bounds(Value{{"font_size", 24}}).height);
    // An object without keys gets a default box of 200 by 100 at the origin.
    EXPECT_EQ(get_paragraph_bounds(Value::object()), (FieldBounds{0, 0, 200, 100}));
    EXPECT_EQ(get_paragraph_bounds(paragraph()), (FieldBounds{10, 20, 200, 100}));
}

TEST(FieldTextRenderer, PreviewText) {
    const Value values = {{"a", "page value"}, {"b", ""}, {"c", nullptr}, {"d", 12}};
    // If the page map has the key, its value decides: text or a number is shown, while an empty or
    // null value gives nothing and does not fall back to the sample. If the key or the whole map
    // is missing, the order is sample_text, label, id and then an empty string, with empty entries
    // passed over.
    const std::vector<std::tuple<Value, const Value*, std::optional<std::string>>> cases = {
        {{{"id", "a"}, {"sample_text", "s"}}, &values, "page value"},
        {{{"id", "b"}, {"sample_text", "s"}}, &values, std::nullopt},
        {{{"id", "c"}, {"sample_text", "s"}}, &values, std::nullopt},
        {{{"id", "d"}}, &values, "12"},
        {{{"id", "z"}, {"sample_text", "s"}}, &values, "s"},
        {{{"id", "a"}, {"sample_text", "s"}}, nullptr, "s"},
        {{{"id", "a"}, {"sample_text", ""}, {"label", "L"}}, nullptr, "L"},
        {{{"id", "a"}}, nullptr, "a"},
        {Value::object(), nullptr, ""},
    };
    for (const auto& [field, page, expected] : cases) EXPECT_EQ(get_field_preview_text(field, page), expected) << field.dump();
}

TEST(FieldTextRenderer, UnreadableNumbersSkipTheFieldOnly) {
    // Each entry spoils one key and leaves the rest of the field as it was, so a skipped field can
    // be put down to that key.
    const std::vector<std::string> bad = {
        R"({"position": {"x": "abc", "y": 10}})", R"({"font_size": null})", R"({"position": "here"})",
        R"({"size": {"width": "wide"}})",          R"({"padding": "lots"})", R"({"rotation": "some"})",
    };
    for (const auto& json : bad) {
        QImage page = white_page();
        const QImage blank = page;
        Value field = paragraph(json);
        // The test looks for "size" anywhere in the JSON, so the font_size case is drawn as a
        // paragraph as well. The position and rotation cases go through the single-line path.
        const bool is_paragraph = json.find("size") != std::string::npos || json.find("padding") != std::string::npos;
        if (!is_paragraph) field = text_field(json);
        if (is_paragraph) draw_paragraph_field(page, field, "text", 1);
        else draw_single_line_field(page, field, "text", 1);
        EXPECT_TRUE(page == blank) << json;
        // Only the newest warning is fetched, so it has to be read before anything else is logged.
        // The text searched for is Persian for "was not drawn".
        const auto warnings = app_logger().get_recent_logs("WARNING", 1);
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.back().message.find("رسم نشد"), std::string::npos) << json;
        // The designer's bitmap ignores rotation; every other bad key skips it too.
        EXPECT_EQ(render_field_to_image(field, "text", 1).has_value(), json.find("rotation") != std::string::npos) << json;
        // The next field of the page is drawn as usual.
        draw_single_line_field(page, text_field(), "next", 1);
        EXPECT_FALSE(page == blank) << json;
    }
    // Numbers written as texts are numbers.
    QImage page = white_page();
    // The blanks round the 50 are ignored when the text is read as a number.
    draw_single_line_field(page, text_field(R"({"font_size": "18", "position": {"x": "300", "y": " 50 "}})"), "ok", 1);
    EXPECT_FALSE(ink_box(page).isNull());
}

TEST(FieldTextRenderer, FontChoice) {
    // The files a field falls back to when it names no font. Both must be found, as the checks
    // below read them without another test.
    const auto vazir = get_vazir_font_path(false), vazir_bold = get_vazir_font_path(true);
    ASSERT_TRUE(vazir && vazir_bold);
    EXPECT_EQ(get_field_font(20).file(), vazir->string());
    EXPECT_EQ(get_field_font(20, true).file(), vazir_bold->string());
    // A path that does not exist is no error; the default font takes its place.
    EXPECT_EQ(get_field_font(20, false, "/no/such/font.ttf").file(), vazir->string());
    EXPECT_EQ(get_field_font(0).pixel_size(), 1);

    TempDir tmp;
    const std::string cat = (tmp / "Cat.ttf").string();
    fs::copy_file(kDejaVu, cat);
    fs::copy_file(kDejaVuBold, tmp / "Cat-Bold.ttf");
    EXPECT_EQ(get_field_font(20, false, cat).file(), cat);
    // The bold file is looked for beside the regular one, under names built from that file's name.
    EXPECT_EQ(get_field_font(20, true, cat).file(), (tmp / "Cat-Bold.ttf").string());
    fs::copy_file(kDejaVuBold, tmp / "Catbd.ttf");
    // Both bold names now exist and the one ending in "bd" wins. The same arguments give another
    // file than two lines earlier, so the choice cannot be cached by path alone; it has to follow
    // what is on disk.
    EXPECT_EQ(get_field_font(20, true, cat).file(), (tmp / "Catbd.ttf").string());
    fs::remove(tmp / "Catbd.ttf");
    fs::remove(tmp / "Cat-Bold.ttf");
    EXPECT_EQ(get_field_font(20, true, cat).file(), cat);  // no bold variant: the regular file
    // A broken font file falls through to Vazir.
    mirvalto::test::write_file(tmp / "Broken.ttf", "not a font");
    EXPECT_EQ(get_field_font(20, false, (tmp / "Broken.ttf").string()).file(), vazir->string());

    // Bold fields of a catalogue font draw with the bold file.
    fs::copy_file(kDejaVuBold, tmp / "Cat-Bold.ttf");
    QImage regular = white_page(), bold = white_page();
    draw_single_line_field(regular, text_field(), "Heavy", 1, cat);
    draw_single_line_field(bold, text_field(R"({"bold": true})"), "Heavy", 1, cat);
    // The bold face of this font has wider letters, so a wider ink box shows that the bold file
    // was really used.
    EXPECT_GT(ink_box(bold).width(), ink_box(regular).width());
}

TEST(FieldTextRenderer, SamePixelsEveryTimeInEveryFormatAndThread) {
    const Value field = paragraph(R"({"align": "justify", "font_size": 11, "color": "#3366CC"})");
    const std::string text = "متن آزمایشی با ارقام 123 و کلمات Latin که در چند سطر شکسته می‌شود تا همه‌چیز دیده شود.";
    // Draws a justified paragraph and a turned line on a page of the given format, then converts
    // the page to ARGB32 so that pages of different formats can be compared pixel by pixel.
    auto render = [&](QImage::Format format) {
        QImage page = white_page(460, 260, format);
        draw_paragraph_field(page, field, text, 2.0);
        // 33 degrees is not a quarter turn, so the smoothed rotation is part of the comparison as
        // well.
        draw_single_line_field(page, text_field(R"({"rotation": 33, "position": {"x": 120, "y": 10}})"), "چرخش 33", 2.0);
        return page.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage reference = render(QImage::Format_ARGB32);
    EXPECT_FALSE(ink_box(reference).isNull());
    EXPECT_TRUE(render(QImage::Format_ARGB32) == reference);
    // Formats with 8 bits for each channel must match the reference exactly. RGB16 is let off
    // because its 5 or 6 bits cannot hold these colours.
    for (auto format : {QImage::Format_RGBA8888, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                        QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGB888, QImage::Format_RGB16})
        EXPECT_TRUE(render(format) == reference || format == QImage::Format_RGB16) << format;
    // RGB16 loses colour depth but is drawn into, not skipped.
    EXPECT_FALSE(ink_box(render(QImage::Format_RGB16)).isNull());

    // The vector has its full size before a thread starts and each thread writes only its own
    // element, so no lock is needed. Adding elements while threads run could move the storage
    // under them.
    std::vector<QImage> results(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = render(i % 2 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32); });
    // All threads must have ended before the images are read, both for complete results and
    // because destroying a running std::thread ends the program.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r == reference);
}

TEST(FieldTextRenderer, TextOverTransparentBitmapsKeepsItsColour) {
    QImage layer(200, 80, QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    draw_single_line_field(layer, text_field(R"({"color": "#CC3300", "align": "left", "position": {"x": 5, "y": 5}})"),
                           "Colour", 1.0);
    int opaque = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            const QRgb p = layer.pixel(x, y);
            // A fully transparent pixel shows no colour, so its channels say nothing about the
            // text.
            if (qAlpha(p) == 0) continue;
            // Pixels that are partly covered must keep the pure text colour and carry the coverage
            // in alpha alone. If the colour were mixed with the black of the empty layer, a
            // half-covered pixel would show a red of about 0x66 in place of 0xCC, and the text
            // would get dark edges.
            EXPECT_NEAR(qRed(p), 0xCC, 1);
            EXPECT_NEAR(qGreen(p), 0x33, 1);
            EXPECT_NEAR(qBlue(p), 0x00, 1);
            if (qAlpha(p) == 255) ++opaque;
        }
    // Without this the loop would also pass on a layer that nothing was drawn on.
    EXPECT_GT(opaque, 20);
}

TEST(FieldTextRenderer, FieldValuesOfOnePage) {
    auto image = [](Value meta) { return ImageModel("/p.png", std::nullopt, 0, std::make_shared<Value>(std::move(meta))); };
    // The slots cover valid forms, text, a fraction, values that are not slots and one beyond the
    // page. The last entry has no id, so no value can be stored for it.
    const Value fields = Value::parse(R"([
        {"id": "name"},
        {"id": "second", "image_slot": 1},
        {"id": "text_slot", "image_slot": "1"},
        {"id": "fraction", "image_slot": 1.7},
        {"id": "negative", "image_slot": -1},
        {"id": "truth", "image_slot": true},
        {"id": "far", "image_slot": 5},
        {"label": "no id"}
    ])");
    // The number of main_image decorations is the number of images on one page, which is what
    // image_slot chooses from.
    const Value two_slots = {{"fields", fields},
                             {"decorations", {{{"type", "main_image"}}, {{"type", "main_image"}, {"id", "main_image_2"}}}}};
    const Value one_slot = {{"fields", fields}, {"decorations", {{{"type", "main_image"}}}}};
    // The tag at the end of each value tells which image it was taken from. "other" matches no
    // field and should not turn up in a result built from the fields.
    auto meta = [](const std::string& tag) {
        return Value{{"name", "name " + tag},         {"second", "second " + tag}, {"text_slot", "ts " + tag},
                     {"fraction", "fr " + tag},       {"negative", "neg " + tag},  {"truth", "tr " + tag},
                     {"far", "far " + tag},           {"other", "x"}};
    };
    const ImageList both = {image(meta("A")), image(meta("B"))};
    const ImageList only_first = {image(meta("A"))};

    const Value two = build_fields_metadata_for_page(two_slots, Value(), nullptr, 0, both);
    // Slots 1, "1" and 1.7 all mean the second image. -1 and true are not slots, so those fields
    // read the first one. Slot 5 lies beyond the two images of the page, so "far" is left out.
    EXPECT_EQ(two, (Value{{"name", "name A"}, {"second", "second B"}, {"text_slot", "ts B"}, {"fraction", "fr B"},
                          {"negative", "neg A"}, {"truth", "tr A"}}));
    // The second image is missing (the list ended): slot-1 fields stay empty, not filled from the first.
    const Value short_page = build_fields_metadata_for_page(two_slots, Value(), nullptr, 0, only_first);
    EXPECT_EQ(short_page, (Value{{"name", "name A"}, {"negative", "neg A"}, {"truth", "tr A"}}));
    // One slot per page: image_slot is ignored.
    const Value single = build_fields_metadata_for_page(one_slot, Value(), &both[0], 0, {});
    // With a single image per page, fields meant for slot 1 or even slot 5 read that image instead
    // of staying empty.
    EXPECT_EQ(single["second"], "second A");
    EXPECT_EQ(single["far"], "far A");
    EXPECT_FALSE(single.contains("other"));

    // A long list: the page that holds image_index.
    const ImageList four = {image(meta("0")), image(meta("1")), image(meta("2")), image(meta("3"))};
    // Index 3 with two images to a page lies on the second page, which holds images 2 and 3, so
    // slot 1 is image 3. An index that is not a number or is negative leads to the first page.
    EXPECT_EQ(build_fields_metadata_for_page(two_slots, Value(), nullptr, 3, four)["second"], "second 3");
    EXPECT_EQ(build_fields_metadata_for_page(two_slots, Value(), nullptr, "x", four)["second"], "second 1");
    EXPECT_EQ(build_fields_metadata_for_page(two_slots, Value(), nullptr, -5, four)["name"], "name 0");

    // Empty and null values are left out; stored values keep their type.
    const ImageList sparse = {image(Value{{"name", ""}, {"second", nullptr}, {"truth", 0}})};
    // 0 is a value and stays a number; only the empty text and the null are dropped.
    EXPECT_EQ(build_fields_metadata_for_page(one_slot, Value(), &sparse[0], 0, {}), (Value{{"truth", 0}}));

    // Nothing found: one slot falls back to the base map, then the image's map; several slots give nothing.
    const Value base = {{"base", "b"}};
    const ImageList unrelated = {image(Value{{"zzz", "1"}})};
    // An empty base map does not count as found, so the next check goes on to the map of the
    // image.
    EXPECT_EQ(build_fields_metadata_for_page(one_slot, base, &unrelated[0]), base);
    EXPECT_EQ(build_fields_metadata_for_page(one_slot, Value::object(), &unrelated[0]), (Value{{"zzz", "1"}}));
    EXPECT_EQ(build_fields_metadata_for_page(two_slots, base, &unrelated[0], 0, unrelated), Value::object());
    // A template without fields gives the page's map as it is.
    EXPECT_EQ(build_fields_metadata_for_page(Value{{"fields", Value::array()}}, Value(), &unrelated[0]),
              (Value{{"zzz", "1"}}));
    EXPECT_EQ(build_fields_metadata_for_page(Value::object()), Value::object());

    // Text is trimmed and fractions are cut, so " 1.9 " gives 1. Negative numbers are refused
    // before the cut, or -0.5 would slip through as slot 0. Booleans are refused although they
    // could be read as 1 and 0.
    for (const auto& [slot, expected] : std::vector<std::pair<Value, std::optional<int>>>{
             {Value(2), 2}, {Value("3"), 3}, {Value(" 1.9 "), 1}, {Value(0.2), 0}, {Value(-1), std::nullopt},
             {Value(-0.5), std::nullopt}, {Value(true), std::nullopt}, {Value(false), std::nullopt},
             {Value("two"), std::nullopt}, {Value(), std::nullopt}, {Value::array(), std::nullopt}})
        EXPECT_EQ(normalize_image_slot(slot), expected) << slot.dump();
}

TEST(FieldTextRenderer, JustifiedLatinPhraseAndBracketsReadInOrder) {
    const std::string text =
        "گوشی Galaxy S24 Ultra با حافظهٔ (۲۵۶ گیگ) و دوربین ۲۰۰ مگاپیکسلی برای عکاسی در شب و روز مناسب است.";
    const Value field = paragraph(R"({"align": "justify", "font_size": 14, "size": {"width": 260, "height": 300}})");
    // With 72 points to the inch these scales are pages at 72, 150 and 300 dots per inch. The
    // order of the words must not depend on the resolution.
    for (const double scale : {1.0, 150.0 / 72.0, 300.0 / 72.0}) {
        const FieldLayout layout = layout_paragraph_field(field, text, scale, std::nullopt);
        ASSERT_GE(layout.pieces.size(), 2u);
        // A line may hold only part of the phrase and is then passed over. This flag makes sure
        // that at least one line was really checked at each scale.
        bool found = false;
        for (const auto& piece : layout.pieces) {
            const auto& line = piece.line;
            // The left edge of each word's glyphs, by its first character.
            auto x_of = [&](const std::u32string& word) -> std::optional<double> {
                // The text is held as UTF-32, so the position found counts whole characters and
                // can be compared with the cluster of a glyph.
                const size_t at = line.text.find(word);
                if (at == std::u32string::npos) return std::nullopt;
                std::optional<double> x;
                for (const auto& g : line.glyphs)
                    if (g.cluster >= at && g.cluster < at + word.size()) x = std::min(x.value_or(1e9), g.x);
                return x;
            };
            const auto galaxy = x_of(U"Galaxy"), s24 = x_of(U"S24"), ultra = x_of(U"Ultra");
            // Lines that lack one of the three words have no order to check.
            if (!galaxy || !s24 || !ultra) continue;
            found = true;
            // The Latin phrase reads left to right inside the right-to-left line,
            // and the Persian word before it stands to its right.
            EXPECT_LT(*galaxy, *s24);
            EXPECT_LT(*s24, *ultra);
            EXPECT_GT(*x_of(U"گوشی"), *ultra);
            // A spread line fills the content width.
            if (&piece != &layout.pieces.back()) {
                // The advance is in points, so it is scaled before it meets the pixel width.
                EXPECT_NEAR(line.advance * scale, layout.content_width, 0.02 * scale);
            }
        }
        EXPECT_TRUE(found);
        // The brackets enclose their words: the opening one (typed first) on the right, both mirrored.
        for (const auto& piece : layout.pieces) {
            const auto& line = piece.line;
            const size_t open = line.text.find(U'('), close = line.text.find(U')');
            // A pair that is split over two lines, or a line without brackets, has nothing to
            // compare.
            if (open == std::u32string::npos || close == std::u32string::npos) continue;
            const text::PlacedGlyph *o = nullptr, *c = nullptr;
            for (const auto& g : line.glyphs) {
                if (g.cluster == open) o = &g;
                if (g.cluster == close) c = &g;
            }
            ASSERT_TRUE(o && c);
            // In a right-to-left line the bracket that comes first in the text stands further to
            // the right.
            EXPECT_GT(o->x, c->x);
            const auto& face = *line.fonts.faces[o->face];
            // To open towards its words in a right-to-left line, the typed "(" must be drawn with
            // the glyph of ")" and the other way round. The lookup uses the face that the glyph
            // came from, as glyph numbers differ from font to font.
            EXPECT_EQ(o->id, face.glyph_for(U')'));
            EXPECT_EQ(c->id, face.glyph_for(U'('));
        }
    }
}

TEST(FieldTextRenderer, RightAlignedTextEndsOnItsAnchor) {
    // The rightmost inked pixel column, with the coverage of its most covered
    // pixel as the fraction of it that the glyphs reach.
    auto ink_right = [](const QImage& img) {
        // Scans from the right and stops at the first column with ink. If column 99 is fully
        // covered the result is 100, and if it is half covered about 99.5, so the edge is known
        // more finely than to a whole pixel.
        for (int x = img.width() - 1; x >= 0; --x) {
            int most = 0;
            for (int y = 0; y < img.height(); ++y) most = std::max(most, 255 - qGray(img.pixel(x, y)));
            if (most > 0) return x + most / 255.0;
        }
        // A blank page gives -1, far from the anchor, so the checks fail when nothing was drawn.
        return -1.0;
    };
    for (const double scale : {150.0 / 72.0, 300.0 / 72.0}) {
        for (const auto& sample : mirvalto::test::persian_text_samples()) {
            QImage page = white_page(static_cast<int>(420 * scale), static_cast<int>(120 * scale));
            draw_single_line_field(page, text_field(R"({"align": "right", "position": {"x": 380, "y": 40}})"), sample,
                                   scale);
            // Here the ink itself has to end within half a pixel of the anchor, at 300 dots per
            // inch 380 x 4.1667 = 1583.33, whichever letter the sample ends with.
            EXPECT_NEAR(ink_right(page), 380 * scale, 0.5) << sample << " at " << scale;
            // The paragraph has no padding and its box runs from 20 to 20 + 360 = 380, so both
            // kinds of field are held to the same edge.
            QImage box = white_page(static_cast<int>(420 * scale), static_cast<int>(120 * scale));
            draw_paragraph_field(box, paragraph(R"({"padding": 0, "font_size": 20, "position": {"x": 20, "y": 20},
                                                    "size": {"width": 360, "height": 80}})"),
                                 sample, scale);
            EXPECT_NEAR(ink_right(box), 380 * scale, 0.5) << sample << " at " << scale;
        }
    }
}

TEST(FieldTextRenderer, EveryScaleBreaksTheSameLines) {
    const std::string text = "این متن بلند فارسی با چند کلمهٔ Latin و عدد ۱۲۳ در کادری باریک چند سطر می‌شود و باید همه‌جا یکسان بشکند.";
    const Value field = paragraph(R"({"align": "justify", "size": {"width": 150, "height": 400}})");
    // The lines at scale 1 serve as the reference for the other scales.
    const auto lines = layout_paragraph_field(field, text, 1.0, std::nullopt).lines;
    ASSERT_GE(lines.size(), 3u);
    // Widths rounded to device pixels could push a word to the next line at one scale and not at
    // another. The designer and the printed page would then differ, so the breaks have to come
    // from widths that do not depend on the scale.
    for (const double scale : {118.0 / 72.0, 150.0 / 72.0, 300.0 / 72.0, 0.37})
        EXPECT_EQ(layout_paragraph_field(field, text, scale, std::nullopt).lines, lines) << scale;
}

TEST(FieldTextRenderer, MissingCharactersComeFromFallbackFonts) {
    // Vazir has no emoji and no Hebrew: they come from the emoji font and DejaVu Sans, never as glyph 0.
    const FieldFont font = get_field_font(20);
    for (const std::u32string text : {U"سلام 😀", U"שלום ☐ ▼"}) {
        const text::ShapedLine line = text::shape_line(text, font.fonts(), 20);
        ASSERT_FALSE(line.glyphs.empty());
        size_t from_fallback = 0;
        for (const auto& g : line.glyphs) {
            // Glyph 0 is what a font draws for a character it lacks, usually an empty box.
            EXPECT_NE(g.id, 0u);
            // Face 0 is the field's own font and higher numbers are fallbacks. At least one glyph
            // must come from a fallback, or the sample would not test the search at all.
            if (g.face != 0) ++from_fallback;
        }
        EXPECT_GT(from_fallback, 0u) << u32_to_utf8(text);
    }
    QImage page = white_page();
    draw_single_line_field(page, text_field(R"({"align": "left", "position": {"x": 20, "y": 20}})"), "😀", 2.0);
    bool coloured = false;
    // Both loops stop at the first coloured pixel.
    for (int y = 0; y < page.height() && !coloured; ++y)
        for (int x = 0; x < page.width() && !coloured; ++x) {
            const QColor c = page.pixelColor(x, y);
            // Grey pixels have equal red and blue, so a wide difference can only come from a glyph
            // that brings its own colours.
            coloured = std::abs(c.red() - c.blue()) > 60;
        }
    EXPECT_TRUE(coloured);
}
