#pragma once
// Font faces for shaping and drawing text. A font file is read once per
// process (the bytes are shared); each thread keeps its own FreeType face and
// HarfBuzz font over those bytes, since neither may be used by two threads at
// once. Faces are keyed by path, size and modification time, so a file that
// changes on disk is read again.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "core/fonts/font_utils.h"

namespace mirvalto {

// A glyph's ink box in font units, y up from the baseline.
struct GlyphExtents {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    bool ink = false;
};

// One font file opened on the calling thread. Do not hand it to another thread.
class FontFace {
public:
    FontFace(std::string path, std::shared_ptr<const std::string> bytes, FT_Library library);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool valid() const { return ft_ != nullptr && hb_ != nullptr; }
    const std::string& path() const { return path_; }
    FT_Face ft() const { return ft_; }
    // Scaled to font units: shaping results are in font units.
    hb_font_t* hb() const { return hb_; }
    int units_per_em() const { return upem_; }
    // The glyph the font's character map gives `c`, 0 when it has none.
    std::uint32_t glyph_for(char32_t c) const;
    bool has_glyph(char32_t c) const { return glyph_for(c) != 0; }
    // Colour bitmaps (emoji) instead of outlines: drawn into page bitmaps only.
    bool colour_bitmaps() const { return colour_; }
    // Ascender and descender (negative) in font units.
    double ascender() const { return ascender_; }
    double descender() const { return descender_; }
    const GlyphExtents& extents(std::uint32_t glyph);

private:
    std::string path_;
    std::shared_ptr<const std::string> bytes_;
    FT_Face ft_ = nullptr;
    hb_face_t* hb_face_ = nullptr;
    hb_font_t* hb_ = nullptr;
    int upem_ = 1000;
    bool colour_ = false;
    double ascender_ = 800, descender_ = -200;
    std::unordered_map<std::uint32_t, GlyphExtents> extents_;
};

// The calling thread's face of a font file; none when it cannot be read or is
// no scalable font.
std::shared_ptr<FontFace> open_font_face(const std::string& path);

// The fonts a character missing from the chosen font is taken from, in this
// order: Vazir for Persian, DejaVu Sans for other scripts and symbols, Noto
// Color Emoji for emoji (page bitmaps only; a PDF cannot embed it).
struct FallbackFontFiles {
    std::vector<std::string> regular;  // Vazir, DejaVu Sans
    std::vector<std::string> bold;     // Vazir Bold, DejaVu Sans Bold
    std::optional<std::string> emoji;
};
const FallbackFontFiles& fallback_font_files();

// The installed TrueType fonts (the same list the user chooses the field
// font from), scanned once per process.
const std::vector<FontEntry>& installed_fonts();
// The first installed font whose file name, without regard to letter case,
// is `file_name` (for example "arialbd.ttf").
std::optional<std::string> find_installed_font(const std::string& file_name);

}  // namespace mirvalto
