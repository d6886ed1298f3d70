/*
 * Loads a TrueType font for embedding, cuts subsets from it and supplies the text mapping and
 * widths a PDF needs. The constructor opens the file with FreeType, reduces a collection to a
 * single font, then reads metrics, name and cmap from the resulting face. Glyph lookups and
 * advances go on using that face, while subset works with HarfBuzz on the stored bytes. The free
 * functions need no font object: two of them deal with text extraction and one looks up built-in
 * Helvetica widths.
 */
#include "core/pdf/pdf_font.h"

#include <algorithm>
#include <stdexcept>

#include <QList>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <hb-subset.h>
#include <hb.h>

#include "core/pdf/pdf_syntax.h"
#include "core/platform/file_io.h"

namespace mirvalto::pdf {

struct TrueTypeFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int face_index = 0;
    // Also runs when the TrueTypeFont constructor throws, so either handle may still be null. The
    // face goes first because closing the library would release it as well.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

TrueTypeFont::TrueTypeFont(const std::filesystem::path& file, int face_index) : impl_(std::make_unique<Impl>()) {
    bytes_ = read_file_bytes(file);
    if (bytes_.empty()) throw std::runtime_error("empty font file: " + file.string());
    // Stored before anything calls subset, which reads the index from here.
    impl_->face_index = face_index;
    if (FT_Init_FreeType(&impl_->library) != 0) throw std::runtime_error("FreeType cannot start");
    if (FT_New_Memory_Face(impl_->library, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                           static_cast<FT_Long>(bytes_.size()), face_index, &impl_->face) != 0)
        throw std::runtime_error("not a font file: " + file.string());
    FT_Face f = impl_->face;
    FT_ULong glyf_len = 0;
    // With a null buffer and length 0 FreeType reports just the table's size. Fonts with CFF
    // outlines have no glyf table and are turned away here.
    if (!FT_IS_SFNT(f) || FT_Load_Sfnt_Table(f, TTAG_glyf, 0, nullptr, &glyf_len) != 0 || glyf_len == 0)
        throw std::runtime_error("not a TrueType font with glyph outlines: " + file.string());
    if (bytes_.size() >= 4 && bytes_.compare(0, 4, "ttcf") == 0) {
        // A collection: embed the one font we use, cut out by the subsetter with all glyphs.
        std::vector<std::uint16_t> all(static_cast<size_t>(f->num_glyphs));
        // Glyph ids 0 to num_glyphs - 1. subset keeps ids unchanged, so glyphs have the same
        // numbers as in the collection.
        for (size_t g = 0; g < all.size(); ++g) all[g] = static_cast<std::uint16_t>(g);
        // Works from bytes_ and the face index, so bytes_ must still hold the whole collection
        // here.
        auto alone = subset(all);
        if (!alone) throw std::runtime_error("cannot take the font out of the collection: " + file.string());
        bytes_ = *alone;
        FT_Done_Face(f);
        // If reopening fails, the destructor must not release the old face a second time.
        impl_->face = nullptr;
        // The extracted file holds one font; later subset calls with the collection's index would
        // ask for a font that is not in it.
        impl_->face_index = 0;
        if (FT_New_Memory_Face(impl_->library, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                               static_cast<FT_Long>(bytes_.size()), 0, &impl_->face) != 0)
            throw std::runtime_error("not a font file: " + file.string());
        f = impl_->face;
    }
    // glyph_for and the cmap loop below both use the charmap that is active on the face, so this
    // comes before either.
    FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    glyph_count_ = static_cast<int>(f->num_glyphs);
    const double upem = f->units_per_EM > 0 ? f->units_per_EM : 1000;
    // Font units to thousandths of the font size: with 2048 units per em, an ascender of 1900
    // becomes about 927.7.
    auto scale = [&](double v) { return v * 1000.0 / upem; };
    ascent_ = scale(f->ascender);
    descent_ = scale(f->descender);
    // Stands in for fonts without a usable cap height; the OS/2 table has that field from version
    // 2 on.
    cap_height_ = ascent_;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version >= 2 && os2->sCapHeight > 0)
        cap_height_ = scale(os2->sCapHeight);
    bbox_ = {scale(f->bbox.xMin), scale(f->bbox.yMin), scale(f->bbox.xMax), scale(f->bbox.yMax)};
    const char* ps = FT_Get_Postscript_Name(f);
    std::string psn = ps ? ps : "";
    // Leaves out characters that would need escaping in a PDF name, such as spaces, slashes and
    // '#': "My Font#1" becomes "MyFont1".
    for (char c : psn)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            postscript_name_.push_back(c);
    if (postscript_name_.empty()) postscript_name_ = "Font";
    FT_UInt gid = 0;
    FT_ULong cp = FT_Get_First_Char(f, &gid);
    // FreeType signals the end with glyph 0, so code points without a glyph do not get into the
    // list.
    while (gid != 0) {
        // Glyph ids serve as two-byte codes, so larger ones could not be written.
        if (gid < 65536) cmap_.emplace_back(static_cast<char32_t>(cp), static_cast<std::uint16_t>(gid));
        cp = FT_Get_Next_Char(f, cp, &gid);
    }
    // -1 means not looked up yet; real advances are not negative.
    advance_cache_.assign(static_cast<size_t>(glyph_count_), -1.0);
}

TrueTypeFont::~TrueTypeFont() = default;

std::uint16_t TrueTypeFont::glyph_for(char32_t c) const {
    const FT_UInt g = FT_Get_Char_Index(impl_->face, c);
    // 0 is the missing-glyph id, and FreeType returns it too for an unmapped code point.
    return g < 65536 ? static_cast<std::uint16_t>(g) : 0;
}

// Looks a width up once and then serves it from the cache. An id past the end gives 0, and a
// failed lookup is cached as 0.
double TrueTypeFont::advance(std::uint16_t glyph) const {
    if (glyph >= advance_cache_.size()) return 0.0;
    double& cached = advance_cache_[glyph];
    if (cached < 0) {
        FT_Fixed adv = 0;
        // NO_SCALE gives plain font units, so no size has to be set on the face: 1139 of 2048
        // units becomes about 556.15.
        if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &adv) != 0) adv = 0;
        const double upem = impl_->face->units_per_EM > 0 ? impl_->face->units_per_EM : 1000;
        cached = static_cast<double>(adv) * 1000.0 / upem;
    }
    return cached;
}

std::optional<std::string> TrueTypeFont::subset(const std::vector<std::uint16_t>& glyphs) const {
    // HarfBuzz reads bytes_ in place and has nothing to free, so bytes_ must not change before the
    // face is destroyed below.
    hb_blob_t* blob = hb_blob_create(bytes_.data(), static_cast<unsigned>(bytes_.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(impl_->face_index));
    // The face holds its own reference to the blob; this drops ours.
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) {
        hb_face_destroy(face);
        return std::nullopt;
    }
    // Belongs to `input` and goes away with it, so it is not destroyed separately.
    hb_set_t* gset = hb_subset_input_glyph_set(input);
    // Glyph 0 is what a missing character shows, so it stays in even when the caller did not list
    // it. Listing a glyph twice does no harm in a set.
    hb_set_add(gset, 0);
    for (auto g : glyphs) hb_set_add(gset, g);
    // Codes are glyph ids and a PDF reader never shapes, so the layout
    // tables would only carry extra glyphs into the file.
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "morx", "kerx", "kern", "JSTF", "BASE"})
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    // Without RETAIN_GIDS glyphs would be renumbered and the codes in the page text would point at
    // the wrong ones: glyph 500 kept alone must still be 500. NOTDEF_OUTLINE keeps the shape of
    // glyph 0, which is emptied by default.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    hb_face_t* sub = hb_subset_or_fail(face, input);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    if (!sub) return std::nullopt;
    // Builds the font file from the subset's tables.
    hb_blob_t* out = hb_face_reference_blob(sub);
    unsigned len = 0;
    const char* data = hb_blob_get_data(out, &len);
    std::optional<std::string> result;
    // Copied out because `data` belongs to the blob released next.
    if (data && len > 0) result = std::string(data, len);
    hb_blob_destroy(out);
    hb_face_destroy(sub);
    return result;
}

std::u32string unicode_for_extraction(char32_t c) {
    // The two Arabic presentation form blocks. U+FEFF falls inside the second range but is the
    // byte order mark, so it is passed through.
    const bool presentation = (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
    if (!presentation || c == 0xFEFF) return std::u32string(1, c);
    const char32_t one[1] = {c};
    // Compatibility normalisation gives the base letters: U+FEFB becomes U+0644 U+0627, returned
    // reversed as U+0627 U+0644. U+FE70 becomes a space and U+064B, and the space is dropped. That
    // must happen before the reversal, which would move the space to the end.
    const QString decomposed = QString::fromUcs4(one, 1).normalized(QString::NormalizationForm_KC);
    std::u32string out;
    for (char32_t u : decomposed.toUcs4()) out.push_back(u);
    // The isolated forms of the harakat decompose to a space and the mark.
    if (out.size() > 1 && out[0] == U' ') out.erase(0, 1);
    // A ligature sits in a right-to-left run drawn in visual order, and readers
    // put such a run back into reading order character by character: its
    // letters are stored last to first so that they come out first to last.
    if (out.size() > 1) std::reverse(out.begin(), out.end());
    if (out.empty()) out.push_back(c);
    return out;
}

// Entries come out in ascending code order, as the map keeps them. An empty mapping still gives a
// complete CMap, just without bfchar blocks.
std::string to_unicode_cmap(const std::map<std::uint16_t, std::u32string>& mapping) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = mapping.begin();
    while (it != mapping.end()) {
        std::vector<std::pair<std::uint16_t, const std::u32string*>> block;
        // A bfchar block may hold at most 100 entries and states its count first, so entries are
        // gathered before writing: 250 become blocks of 100, 100 and 50. The pointers stay valid
        // because `mapping` is not changed.
        for (; it != mapping.end() && block.size() < 100; ++it) block.emplace_back(it->first, &it->second);
        s += std::to_string(block.size()) + " beginbfchar\n";
        for (const auto& [gid, text] : block) {
            // High byte first, matching the two-byte codespace above: glyph 0x0123 becomes the
            // bytes 01 23.
            const std::string code{static_cast<char>(gid >> 8), static_cast<char>(gid & 0xFF)};
            s += hex_string(code) + " " + hex_string(utf16be(*text)) + "\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

namespace {
// Codes 32..126 and 160..255 of the standard metrics.
const short HELVETICA[] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667,
    556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556,
    556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722,
    500, 500, 500, 334, 260, 334, 584,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333, 400, 584, 333, 333, 333, 556,
    537, 278, 333, 333, 365, 556, 834, 834, 834, 611, 667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667,
    278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611, 556, 556,
    556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278, 556, 556, 556, 556, 556, 556, 556, 584,
    611, 556, 556, 556, 556, 500, 556, 500};
// Laid out exactly like HELVETICA, so one index serves both tables.
const short HELVETICA_BOLD[] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722,
    611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556, 333, 556,
    611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778,
    556, 556, 500, 389, 280, 389, 584,
    278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333, 400, 584, 333, 333, 333, 611,
    556, 278, 333, 333, 365, 556, 834, 834, 834, 611, 722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667,
    278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611, 556, 556,
    556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278, 611, 611, 611, 611, 611, 611, 611, 584,
    611, 611, 611, 611, 611, 556, 611, 556};
// 95 codes from 32 to 126 and 96 from 160 to 255. A lost or extra number would shift the widths
// after it, and this stops the build instead.
static_assert(sizeof(HELVETICA) / sizeof(short) == 95 + 96);
static_assert(sizeof(HELVETICA_BOLD) / sizeof(short) == 95 + 96);
}  // namespace

// The tables skip 127 to 159, so the upper range starts at entry 95. 'A' (65) is entry 33, 667
// regular and 722 bold; code 233 is entry 168.
double helvetica_width(unsigned char code, bool bold) {
    const short* t = bold ? HELVETICA_BOLD : HELVETICA;
    if (code >= 32 && code <= 126) return t[code - 32];
    if (code >= 160) return t[95 + (code - 160)];
    // Codes below 32 and from 127 to 159 get the width of a question mark, 556 regular and 611
    // bold.
    return t['?' - 32];
}

}  // namespace mirvalto::pdf
