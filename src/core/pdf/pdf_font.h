#pragma once
// Fonts as the writer embeds them: TrueType files as composite fonts with
// glyph ids for codes, and the standard fonts every viewer has.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvalto::pdf {

// A TrueType font file opened for embedding. Not thread-safe; the writer
// owning it uses it from one thread.
class TrueTypeFont {
public:
    // Throws std::runtime_error when the file cannot be read or is not a
    // TrueType (glyf) font.
    TrueTypeFont(const std::filesystem::path& file, int face_index);
    ~TrueTypeFont();
    TrueTypeFont(const TrueTypeFont&) = delete;
    TrueTypeFont& operator=(const TrueTypeFont&) = delete;

    // The glyph the font's cmap gives a code point (0 when it has none).
    std::uint16_t glyph_for(char32_t c) const;
    // Advance width in 1/1000 of the font size.
    double advance(std::uint16_t glyph) const;

    const std::string& postscript_name() const { return postscript_name_; }
    int glyph_count() const { return glyph_count_; }
    // Font-wide metrics in 1/1000 of the font size.
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    double cap_height() const { return cap_height_; }
    const std::vector<double>& bbox() const { return bbox_; }
    const std::string& file_bytes() const { return bytes_; }
    // Every (code point, glyph) pair of the cmap, by code point.
    const std::vector<std::pair<char32_t, std::uint16_t>>& cmap() const { return cmap_; }

    // The font file holding only `glyphs` at their own ids; none when the
    // subsetter fails (the caller then embeds the whole file).
    std::optional<std::string> subset(const std::vector<std::uint16_t>& glyphs) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string bytes_;
    std::string postscript_name_;
    int glyph_count_ = 0;
    double ascent_ = 800, descent_ = -200, cap_height_ = 700;
    std::vector<double> bbox_{0, -200, 1000, 800};
    std::vector<std::pair<char32_t, std::uint16_t>> cmap_;
    mutable std::vector<double> advance_cache_;
};

// Text that a reader should get back for a glyph reached from `c`: the base
// letters of an Arabic presentation form (lam-alef gives two letters, stored
// in the order that survives a reader's right-to-left reordering), else the
// code point itself.
std::u32string unicode_for_extraction(char32_t c);

// A ToUnicode CMap for two-byte codes.
std::string to_unicode_cmap(const std::map<std::uint16_t, std::u32string>& mapping);

// Widths of the standard Helvetica fonts for WinAnsi codes 32..255 (1/1000 em).
double helvetica_width(unsigned char code, bool bold);

}  // namespace mirvalto::pdf
