/*
 * Writes form fields through PDFFormFieldManager and reads the finished PDFs back with MuPDF,
 * qpdf, pdffonts and, where built in, a poppler program. template_config supplies one set of
 * fields that several tests render with differing page values, and by_name groups the widgets read
 * back under their template ids. Where a file is written the order is the same: open a page on a
 * PdfWriter, make the manager on it, add fields, close the writer, then read the file. The
 * remaining tests call the manager's add methods directly or check how numbers are turned into
 * text.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/fonts/font_utils.h"
#include "core/pdf/pdf_forms.h"
#include "core/pdf/pdf_writer.h"
#include "pdf_test_helpers.h"
#include "support/test_support.h"
#include "support/text_samples.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// Whole points, so corner positions worked out from them compare exactly.
constexpr double A4_W = 595.0, A4_H = 842.0;

// The template's config block with its form fields, as the designer stores them.
Value template_config() {
    // Thirteen entries, of which ten become fields: title is not a form_field, one entry has no
    // id, and slider is an unknown kind. Some defaults do not fit their field, such as abc for a
    // number and Medium for a dropdown that lacks it.
    return Value::parse(R"({
      "fields": [
        {"id": "title", "type": "text"},
        {"id": "name", "type": "form_field", "field_type": "text", "position": {"x": 50, "y": 100},
         "size": {"width": 200, "height": 30}, "default_value": "def", "max_length": 20, "required": true},
        {"id": "note", "type": "form_field", "field_type": "textarea", "position": {"x": 50, "y": 150},
         "size": {"width": 200, "height": 60}, "readonly": true},
        {"id": "qty", "type": "form_field", "field_type": "number", "position": {"x": 50, "y": 220}},
        {"id": "bad_qty", "type": "form_field", "field_type": "number", "position": {"x": 160, "y": 220},
         "default_value": "abc"},
        {"id": "when", "type": "form_field", "field_type": "date", "position": {"x": 50, "y": 250},
         "default_value": "2024-03-01"},
        {"id": "ok_yes", "type": "form_field", "field_type": "checkbox", "position": {"x": 50, "y": 280},
         "size": {"size": 14}, "default_value": "yes"},
        {"id": "ok_Yes", "type": "form_field", "field_type": "checkbox", "position": {"x": 80, "y": 280},
         "default_value": "Yes"},
        {"id": "ok_forced", "type": "form_field", "field_type": "checkbox", "position": {"x": 110, "y": 280},
         "default_value": "Yes", "checked": true},
        {"id": "pick", "type": "form_field", "field_type": "radio", "position": {"x": 50, "y": 320},
         "size": {"height": 20, "button_size": 12}, "options": ["a", {"value": "b", "label": "B"}, 7],
         "default_value": "b"},
        {"id": "size", "type": "form_field", "field_type": "dropdown", "position": {"x": 50, "y": 420},
         "options": [{"value": "s", "label": "Small"}, {"value": "l", "label": "Large"}],
         "default_value": "Medium"},
        {"type": "form_field", "field_type": "text", "position": {"x": 0, "y": 0}},
        {"id": "odd", "type": "form_field", "field_type": "slider"}
      ]
    })");
}

// Widgets by the template field id they belong to: a page's copy of field
// "name" is the field "name.<page>".
std::map<std::string, std::vector<PdfFieldInfo>> by_name(const PdfInfo& info) {
    std::map<std::string, std::vector<PdfFieldInfo>> out;
    for (const auto& w : info.widgets) {
        // A name counts as a page copy when nothing but digits follows its last dot: name.2 goes
        // under name, while order_qty_1_0 has no dot and keeps its full name. Buttons of one radio
        // group share a name, so a group gives several entries under one key.
        const auto dot = w.name.rfind('.');
        const bool page_copy = dot != std::string::npos && w.name.find_first_not_of("0123456789", dot + 1) == std::string::npos;
        out[page_copy ? w.name.substr(0, dot) : w.name].push_back(w);
    }
    return out;
}

// Bits of the PDF field flags entry /Ff, which the standard numbers from 1: multiline is bit 13,
// so 1 << 12.
constexpr int READONLY = 1, REQUIRED = 2, MULTILINE = 1 << 12, RADIO = 1 << 15, COMBO = 1 << 17;

}  // namespace

TEST(PdfForms, TemplateFieldsOfEveryKind) {
    TempDir dir;
    const auto path = dir / "fields.pdf";
    int added = 0;
    {
        PdfWriter w(path);
        w.begin_page(A4_W, A4_H);
        PDFFormFieldManager forms(w);
        ASSERT_TRUE(forms.is_available());
        // The empty object stands for a page without values, so the widgets show the template's
        // own defaults.
        added = forms.render_form_fields_from_template(template_config(), Value::object(), A4_W, A4_H);
        w.close();
    }
    // Everything but the plain text field, the entry without an id and the unknown kind.
    EXPECT_EQ(added, 10);
    const PdfInfo info = read_pdf(path);
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_FALSE(info.need_appearances);
    auto f = by_name(info);
    EXPECT_EQ(f.count("title"), 0u);
    EXPECT_EQ(f.count("odd"), 0u);

    struct Expect {
        std::string name, kind, value;
        int flags;
    };
    // The value rules side by side: a number without a usable default becomes 0.0, yes ticks a box
    // while Yes does not unless checked is true, and a dropdown default outside its options falls
    // back to the first one. Flags are compared whole, so note must have exactly 1 + 4096 = 4097.
    const std::vector<Expect> expected = {
        {"name", "text", "def", REQUIRED},
        {"note", "text", "", READONLY | MULTILINE},
        {"qty", "text", "0.0", 0},
        {"bad_qty", "text", "0.0", 0},
        {"when", "text", "2024-03-01", 0},
        {"ok_yes", "checkbox", "Yes", 0},
        {"ok_Yes", "checkbox", "Off", 0},
        {"ok_forced", "checkbox", "Yes", 0},
        {"size", "combobox", "Small", COMBO},
    };
    for (const auto& e : expected) {
        ASSERT_EQ(f[e.name].size(), 1u) << e.name;
        const auto& w = f[e.name][0];
        EXPECT_EQ(w.kind, e.kind) << e.name;
        EXPECT_EQ(w.value, e.value) << e.name;
        EXPECT_EQ(w.flags, e.flags) << e.name;
        EXPECT_TRUE(w.has_appearance) << e.name;
    }
    // Top-left (50, 100), 200 x 30 on an 842-point page: lower-left corner (50, 712).
    const auto& name = f["name"][0];
    EXPECT_DOUBLE_EQ(name.x0, 50);
    EXPECT_DOUBLE_EQ(name.y0, 712);
    EXPECT_DOUBLE_EQ(name.x1, 250);
    EXPECT_DOUBLE_EQ(name.y1, 742);
    EXPECT_EQ(name.max_len, 20);
    EXPECT_EQ(f["ok_yes"][0].y1 - f["ok_yes"][0].y0, 14);

    // Radio: plain "a", a map with value "b"; the number entry is not an option.
    const auto& radio = f["pick"];
    ASSERT_EQ(radio.size(), 2u);
    EXPECT_EQ(radio[0].kind, "radio");
    EXPECT_EQ(radio[0].flags & RADIO, RADIO);
    // The value is the group's choice, so it reads b even on the button for a; the state tells
    // whether this button is the chosen one.
    EXPECT_EQ(radio[0].value, "b");
    EXPECT_EQ(radio[0].state, "Off");
    EXPECT_EQ(radio[1].state, "b");
    // Vertical, size 12, spacing 20: 32 points apart, the first at the box's lower-left corner.
    EXPECT_DOUBLE_EQ(radio[0].y0, A4_H - 320 - 20);
    // The box height of 20 puts the first button's lower edge at 842 - 320 - 20 = 502, and the
    // second's at 470.
    EXPECT_DOUBLE_EQ(radio[0].y0 - radio[1].y0, 32);
    EXPECT_DOUBLE_EQ(radio[0].x1 - radio[0].x0, 12);

    int rc = -1;
    const std::string check = run_command("qpdf --check " + quote(path) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << check;
}

// One page value goes into both a text and a number field, as the two judge it differently: the
// string 0 counts for the text field, while the number 0 leaves its default def in place. qty has
// no default, so whatever is ignored or cannot be read as a number ends as 0.0.
TEST(PdfForms, PageValuesReplaceDefaultsByThePresenceRule) {
    struct Case {
        Value page_value;  // under "name" (text) and "qty" (number)
        std::string text, number;
    };
    const std::vector<Case> cases = {
        {Value("0"), "0", "0.0"},          // a text "0" is a value
        {Value(""), "def", "0.0"},         // empty keeps the default
        {Value(0), "def", "0.0"},          // zero does not count
        {Value(false), "def", "0.0"},
        {Value(nullptr), "def", "0.0"},
        {Value(12), "12", "12.0"},
        {Value(2.5), "2.5", "2.5"},
        {Value("۱۲"), "۱۲", "12.0"},       // Persian digits read as a number
        {Value("x1"), "x1", "0.0"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir / "values.pdf";
        {
            PdfWriter w(path);
            w.begin_page(A4_W, A4_H);
            PDFFormFieldManager forms(w);
            Value meta = Value::object();
            meta["name"] = c.page_value;
            meta["qty"] = c.page_value;
            forms.render_form_fields_from_template(template_config(), meta, A4_W, A4_H);
            w.close();
        }
        auto f = by_name(read_pdf(path));
        EXPECT_EQ(f["name"].at(0).value, c.text) << c.page_value.dump();
        EXPECT_EQ(f["qty"].at(0).value, c.number) << c.page_value.dump();
    }
}

TEST(PdfForms, CheckboxAndRadioValuesFromThePage) {
    struct Case {
        Value value;
        bool ticked;
    };
    // Matching depends on case: yes, true, True and 1 tick the box, Yes and on do not. The
    // template's own default for this field is Yes, which does not tick either, so a tick here
    // comes from the page value.
    const std::vector<Case> cases = {{Value("yes"), true}, {Value("Yes"), false}, {Value("true"), true},
                                     {Value("True"), true}, {Value("1"), true},   {Value(1), true},
                                     {Value(true), true},  {Value("on"), false}};
    TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir / "check.pdf";
        {
            PdfWriter w(path);
            w.begin_page(A4_W, A4_H);
            PDFFormFieldManager forms(w);
            Value meta = Value::object();
            meta["ok_Yes"] = c.value;
            meta["pick"] = "a";
            forms.render_form_fields_from_template(template_config(), meta, A4_W, A4_H);
            w.close();
        }
        auto f = by_name(read_pdf(path));
        EXPECT_EQ(f["ok_Yes"].at(0).value, c.ticked ? "Yes" : "Off") << c.value.dump();
        EXPECT_EQ(f["pick"].at(0).state, "a");
        EXPECT_EQ(f["pick"].at(1).state, "Off");
    }
}

TEST(PdfForms, EachPagesCopyOfAFieldIsItsOwnFieldUnderTheFieldId) {
    TempDir dir;
    const auto path = dir / "pages.pdf";
    const std::vector<std::string> values = {"first", "دوم", "third"};
    {
        PdfWriter w(path);
        for (const auto& v : values) {
            w.begin_page(A4_W, A4_H);
            // A manager is made for each page after that page is opened, yet the copies must still
            // get distinct names across the document.
            PDFFormFieldManager forms(w);
            Value meta = Value::object();
            meta["name"] = v;
            meta["pick"] = v == "first" ? "a" : "b";
            forms.render_form_fields_from_template(template_config(), meta, A4_W, A4_H);
            w.end_page();
        }
        w.close();
    }
    const std::vector<std::string> full_names = {"name.1", "name.2", "name.3"};
    // MuPDF: three fields of their own full names, each with its page's value.
    const PdfInfo info = read_pdf(path);
    std::vector<std::string> names, seen;
    // The other template fields are on the three pages too, so the prefix picks out this one.
    // Comparing whole vectors also fixes the order of pages.
    for (const auto& wdg : info.widgets)
        if (wdg.name.rfind("name.", 0) == 0) names.push_back(wdg.name), seen.push_back(wdg.value);
    EXPECT_EQ(names, full_names);
    EXPECT_EQ(seen, values);
    std::vector<std::string> radio_on;
    for (const auto& wdg : info.widgets)
        if (wdg.name.rfind("pick.", 0) == 0 && wdg.state != "Off") radio_on.push_back(wdg.name + "=" + wdg.state);
    EXPECT_EQ(radio_on, (std::vector<std::string>{"pick.1=a", "pick.2=b", "pick.3=b"}));

    // qpdf: the same full names, each with its own value, and one node
    // "name" at the top of the form holding all three.
    const std::string json = run_command("qpdf --json --json-key=acroform " + quote(path));
    for (size_t i = 0; i < values.size(); ++i) {
        const auto at = json.find("\"fullname\": \"" + full_names[i] + "\"");
        ASSERT_NE(at, std::string::npos) << full_names[i];
        // qpdf marks text strings in its JSON with u: in front of the value.
        EXPECT_NE(json.find("\"value\": \"u:" + values[i] + "\"", at), std::string::npos) << values[i];
    }
    EXPECT_EQ(json.find("\"fullname\": \"name\""), std::string::npos) << "the node is no field of its own";
    int rc = -1;
    run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1", &rc);
    EXPECT_EQ(rc, 0);

#ifdef MIRVALTO_POPPLER_FIELDS
    // poppler: each page's widget has its own full name and value.
    const std::string lines = run_command(std::string(MIRVALTO_POPPLER_FIELDS) + " " + quote(path), &rc);
    ASSERT_EQ(rc, 0) << lines;
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NE(lines.find(std::to_string(i + 1) + "\t" + full_names[i] + "\ttext\t" + values[i] + "\n"),
                  std::string::npos)
            << lines;
#endif
}

TEST(PdfForms, PersianValuesUseThePersianFontOrBecomeQuestionMarks) {
    const std::string persian = "سفارش ۱۲ عدد";
    TempDir dir;
    {
        const auto path = dir / "fa.pdf";
        {
            PdfWriter w(path);
            w.begin_page(A4_W, A4_H);
            PDFFormFieldManager forms(w);
            ASSERT_TRUE(forms.persian_font_registered());
            EXPECT_TRUE(forms.add_text_field("fa", 50, 700, 200, 24, persian));
            EXPECT_TRUE(forms.add_text_field("en", 50, 650, 200, 24, "plain"));
            EXPECT_TRUE(forms.add_dropdown("menu", 50, 600, 200, 24, {"کوچک", "بزرگ"}, std::string("بزرگ")));
            w.close();
        }
        auto f = by_name(read_pdf(path));
        // The value is kept in reading order; only the appearance is shaped.
        EXPECT_EQ(f["fa"].at(0).value, persian);
        // da is the field's default appearance string, which names the font a viewer uses when the
        // user types: the Persian one for Persian text, Helv for plain.
        EXPECT_NE(f["fa"].at(0).da.find(PERSIAN_FORM_FONT_NAME), std::string::npos) << f["fa"].at(0).da;
        EXPECT_NE(f["en"].at(0).da.find("/Helv "), std::string::npos) << f["en"].at(0).da;
        EXPECT_EQ(f["menu"].at(0).value, "بزرگ");
        EXPECT_NE(f["menu"].at(0).da.find(PERSIAN_FORM_FONT_NAME), std::string::npos);
        // The form's font is embedded whole, so that viewers can set what users type.
        const std::string fonts = run_command("pdffonts " + quote(path));
        EXPECT_NE(fonts.find("Vazir"), std::string::npos) << fonts;
        // A subset font carries a six-letter tag and a plus sign before its name, so +Vazir would
        // mean that glyphs were dropped.
        EXPECT_EQ(fonts.find("+Vazir"), std::string::npos) << fonts;
    }
    {
        const auto path = dir / "nofont.pdf";
        {
            PdfWriter w(path);
            w.begin_page(A4_W, A4_H);
            // A font finder that returns no path stands for a machine without the Persian font;
            // fields are still added.
            PDFFormFieldManager forms(w, [] { return std::optional<std::filesystem::path>(); });
            EXPECT_FALSE(forms.persian_font_registered());
            EXPECT_TRUE(forms.add_text_field("fa", 50, 700, 200, 24, "ab " + persian));
            w.close();
        }
        EXPECT_EQ(by_name(read_pdf(path))["fa"].at(0).value, "ab ????? ?? ???");
    }
}

TEST(PdfForms, OrderQuantityBoxesAndRefusals) {
    TempDir dir;
    const auto path = dir / "order.pdf";
    {
        PdfWriter w(path);
        w.begin_page(A4_W, A4_H);
        PDFFormFieldManager forms(w);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(forms.add_text_field("order_qty_1_" + std::to_string(i), 400, 700 - 40.0 * i, 100, 30));
        // A box without size and a radio group without options are refused, not thrown.
        EXPECT_FALSE(forms.add_text_field("broken", 10, 10, 0, 0));
        EXPECT_FALSE(forms.add_radio_group("empty", {}, 10, 10));
        w.end_page();
        // Without an open page nothing can be added.
        EXPECT_FALSE(forms.add_checkbox("late", 10, 10));
        w.close();
        // Closing the writer makes the manager unavailable, though the manager object itself still
        // lives until the end of the block.
        EXPECT_FALSE(forms.is_available());
    }
    const PdfInfo info = read_pdf(path);
    ASSERT_EQ(info.widgets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Fields added directly keep the name they are given, without the page suffix that
        // template fields get.
        EXPECT_EQ(info.widgets[static_cast<size_t>(i)].name, "order_qty_1_" + std::to_string(i));
        EXPECT_EQ(info.widgets[static_cast<size_t>(i)].value, "");
        EXPECT_EQ(info.widgets[static_cast<size_t>(i)].flags, 0);
    }
}

TEST(PdfForms, NumbersAreWrittenAsTheShortestRoundTrip) {
    using pdf_forms_detail::format_number;
    // The cases fix where the notation changes: 1e15 is written out and 1e16 gets an exponent,
    // 0.0001 stays plain and 1.5e-05 does not. Whole numbers keep a .0, and negative zero keeps
    // its sign.
    const std::vector<std::pair<double, std::string>> cases = {
        {5, "5.0"},         {12, "12.0"},       {0.1, "0.1"},        {-2.5, "-2.5"},
        {1e16, "1e+16"},    {1.5e-5, "1.5e-05"}, {0.0001, "0.0001"}, {1e15, "1000000000000000.0"},
        {123456789.125, "123456789.125"},       {1.2345678901234568e17, "1.2345678901234568e+17"},
        {0.0, "0.0"},       {-0.0, "-0.0"},     {1.0 / 3, "0.3333333333333333"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(format_number(v), text) << v;
}

// Persian text is drawn with shaped glyphs, so the extracted page text is tested apart from the
// stored value; a field can have the right value and still copy out wrongly.
TEST(PdfForms, FieldAppearancesCopyBackAsTyped) {
    for (const bool multiline : {false, true}) {
        for (const auto& sample : persian_text_samples()) {
            TempDir dir;
            const auto path = dir / "field.pdf";
            {
                PdfWriter w(path);
                w.begin_page(A4_W, 200);
                PDFFormFieldManager forms(w);
                if (multiline) EXPECT_TRUE(forms.add_textarea("f", 50, 60, 400, 80, sample, 14));
                else EXPECT_TRUE(forms.add_text_field("f", 50, 80, 400, 30, sample, 14));
                w.close();
            }
            // The value stays in reading order; the appearance reads back as typed.
            EXPECT_EQ(by_name(read_pdf(path))["f"].at(0).value, sample);
            expect_copies_back(page_text(path), sample);
            int rc = -1;
            run_command("qpdf --check " + quote(path), &rc);
            EXPECT_EQ(rc, 0);
        }
    }
}
