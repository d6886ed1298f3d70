// Field text as hostile input (values come from workbooks, projects and
// templates): any bytes are decoded as UTF-8, broken into lines at a width
// taken from the first byte, justified, and drawn into a small bitmap by the
// field-text renderer, as a paragraph and as a single line.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QImage>

#include "core/templates/field_text_renderer.h"
#include "core/text/text_layout.h"
#include "core/text/text_utils.h"

using namespace mirvalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const double width = 1 + data[0] % 200;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u32string text = utf8_to_u32(bytes);
    const text::FontSet fonts = text::make_font_set("", false, true);
    for (const auto& line : text::wrap_text(text, fonts, 12, width)) {
        text::ShapedLine shaped = text::shape_line(line.text, fonts, 12, line.rtl);
        text::justify_line(shaped, width);
    }
    QImage page(120, 80, QImage::Format_ARGB32);
    page.fill(0xFFFFFFFF);
    const Value paragraph = {{"id", "p"}, {"type", "paragraph"}, {"align", data[0] % 2 ? "justify" : "right"},
                             {"position", {{"x", 2}, {"y", 2}}}, {"size", {{"width", width}, {"height", 60}}},
                             {"overflow", "ellipsis"}};
    draw_paragraph_field(page, paragraph, bytes, 0.5);
    const Value single = {{"id", "t"}, {"type", "text"}, {"position", {{"x", 100}, {"y", 10}}}, {"rotation", data[0]}};
    draw_single_line_field(page, single, bytes, 0.5);
    return 0;
}
