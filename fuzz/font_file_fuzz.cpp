// Font files as hostile input (the user may choose any file as the field
// font): the bytes are opened as a face the way the text layout opens a font
// file, a Persian and Latin text with marks is shaped with it and drawn.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <QImage>

#include "core/fonts/font_cache.h"
#include "core/text/glyph_canvas.h"
#include "core/text/text_layout.h"

using namespace mirvalto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        FT_Init_FreeType(&lib);
        return lib;
    }();
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto face = std::make_shared<FontFace>("fuzz.ttf", bytes, library);
    if (!face->valid()) return 0;
    text::FontSet fonts;
    fonts.faces.push_back(face);
    const text::ShapedLine line = text::shape_line(U"مُحَمَّد لطفاً Galaxy S24 (۲۰٪) 😀", fonts, 12);
    QImage page(200, 40, QImage::Format_ARGB32);
    page.fill(0xFFFFFFFF);
    GlyphCanvas canvas(page);
    draw_shaped_line(canvas, line, 1.0, 4, 28, Rgb{0, 0, 0});
    return 0;
}
