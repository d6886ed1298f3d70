#include "core/templates/field_text_renderer.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <system_error>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "core/fonts/font_utils.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"
#include "core/util/hex_colour.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Fonts: one FreeType library and a few faces per thread.

namespace field_text_detail {

struct LibraryHandle {
    FT_Library lib = nullptr;
    LibraryHandle() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~LibraryHandle() {
        if (lib) FT_Done_FreeType(lib);
    }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;
};

struct GlyphInfo {
    double advance = 0;      // pixels
    double ymin = 0, ymax = 0;  // ink, pixels, y up from the baseline
    bool ink = false;
};

struct FaceHandle {
    std::shared_ptr<LibraryHandle> library;
    FT_Face face = nullptr;
    int current_size = -1;
    std::unordered_map<unsigned long long, GlyphInfo> glyphs;  // (size << 32) | glyph index

    ~FaceHandle() {
        if (face) FT_Done_Face(face);
    }
    void set_size(int px) {
        if (px == current_size) return;
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
        current_size = px;
    }
};

}  // namespace field_text_detail

using field_text_detail::FaceHandle;
using field_text_detail::GlyphInfo;
using field_text_detail::LibraryHandle;

struct FieldFontAccess {
    static FaceHandle* face(const FieldFont& f) { return f.face_.get(); }
};

namespace {

class ThreadFontCache {
public:
    static constexpr size_t max_faces = 12;

    std::shared_ptr<FaceHandle> open(const std::string& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (ec) return nullptr;
        const auto mtime = fs::last_write_time(path, ec);
        if (ec) return nullptr;
        const std::string key =
            path + '\n' + std::to_string(size) + '\n' + std::to_string(mtime.time_since_epoch().count());
        if (auto it = faces_.find(key); it != faces_.end()) return it->second;
        if (!library_) library_ = std::make_shared<LibraryHandle>();
        if (!library_->lib) return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Face(library_->lib, path.c_str(), 0, &face) != 0 || !face) return nullptr;
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        auto handle = std::make_shared<FaceHandle>();
        handle->library = library_;
        handle->face = face;
        faces_[key] = handle;
        order_.push_back(key);
        while (order_.size() > max_faces) {
            faces_.erase(order_.front());
            order_.pop_front();
        }
        return handle;
    }

private:
    std::shared_ptr<LibraryHandle> library_;
    std::map<std::string, std::shared_ptr<FaceHandle>> faces_;
    std::deque<std::string> order_;
};

ThreadFontCache& font_cache() {
    thread_local ThreadFontCache cache;
    return cache;
}

std::optional<std::string> find_arial(bool bold) {
    const std::string wanted = bold ? "arialbd.ttf" : "arial.ttf";
    std::vector<fs::path> folders;
    if (const char* windir = std::getenv("WINDIR"); windir && *windir) folders.emplace_back(fs::path(windir) / "Fonts");
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders.emplace_back(fs::path(home) / ".fonts");
        folders.emplace_back(fs::path(home) / ".local/share/fonts");
    }
    folders.emplace_back("/usr/share/fonts");
    folders.emplace_back("/usr/local/share/fonts");
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (ascii_lower(it->path().filename().string()) == wanted) return it->path().string();
        }
    }
    const std::string fixed = std::string("C:/Windows/Fonts/") + wanted;
    std::error_code ec;
    if (fs::is_regular_file(fixed, ec)) return fixed;
    return std::nullopt;
}

// Found once per process: the search walks the system's font folders.
const std::optional<std::string>& arial_path(bool bold) {
    static const std::optional<std::string> regular = find_arial(false);
    static const std::optional<std::string> heavy = find_arial(true);
    return bold ? heavy : regular;
}

}  // namespace

FieldFont load_field_font_file(const std::string& path, int size) {
    FieldFont f;
    f.size_ = std::max(1, size);
    if (path.empty()) return f;
    if (auto face = font_cache().open(path)) {
        f.face_ = std::move(face);
        f.file_ = path;
    }
    return f;
}

FieldFont get_field_font(int size_px, bool bold, const std::optional<std::string>& font_path) {
    const int size = std::max(1, size_px);
    std::error_code ec;
    if (font_path && !font_path->empty()) {
        const fs::path given(*font_path);
        std::optional<fs::path> chosen;
        if (bold) {
            for (const char* suffix : {"bd", "-Bold", "_Bold", "bold"}) {
                const fs::path candidate =
                    given.parent_path() / (given.stem().string() + suffix + given.extension().string());
                if (fs::is_regular_file(candidate, ec)) {
                    chosen = candidate;
                    break;
                }
            }
        }
        FieldFont f = load_field_font_file(chosen ? chosen->string() : given.string(), size);
        if (f.valid()) return f;
    }
    if (auto vazir = get_vazir_font_path(bold)) {
        fs::path p = *vazir;
        bool usable = true;
        if (p.extension() == ".woff") {
            p.replace_extension(".ttf");
            usable = fs::is_regular_file(p, ec);
        }
        if (usable) {
            FieldFont f = load_field_font_file(p.string(), size);
            if (f.valid()) return f;
        }
    }
    if (const auto& arial = arial_path(bold)) {
        FieldFont f = load_field_font_file(*arial, size);
        if (f.valid()) return f;
    }
    if (auto fallback = get_default_font_path()) {
        FieldFont f = load_field_font_file(fallback->string(), size);
        if (f.valid()) return f;
    }
    return load_field_font_file("", size);
}

// ---------------------------------------------------------------------------
// Glyph runs

namespace {

// Characters that take no room and draw nothing (joiners, marks of
// direction, variation selectors, the byte-order mark).
bool is_ignorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

struct PlacedGlyph {
    FT_UInt index;
    double x;  // pen position relative to the run's start
    GlyphInfo info;
};

struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;
    double width = 0;
    double ink_top = 0, ink_bottom = 0;  // y up from the baseline
    bool ink = false;
};

GlyphInfo glyph_info(FaceHandle& h, int size, FT_UInt index) {
    const unsigned long long key = (static_cast<unsigned long long>(size) << 32) | index;
    if (auto it = h.glyphs.find(key); it != h.glyphs.end()) return it->second;
    GlyphInfo info;
    h.set_size(size);
    if (FT_Load_Glyph(h.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        const FT_GlyphSlot slot = h.face->glyph;
        info.advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            info.ymin = box.yMin / 64.0;
            info.ymax = box.yMax / 64.0;
            info.ink = box.yMax > box.yMin && box.xMax > box.xMin;
        }
    }
    if (h.glyphs.size() > 50000) h.glyphs.clear();
    h.glyphs.emplace(key, info);
    return info;
}

GlyphRun make_run(const FieldFont& font, const std::u32string& text) {
    GlyphRun run;
    FaceHandle* h = FieldFontAccess::face(font);
    if (!h) return run;
    const int size = font.pixel_size();
    h->set_size(size);
    const bool kerning = FT_HAS_KERNING(h->face);
    const FT_UInt space = FT_Get_Char_Index(h->face, U' ');
    FT_UInt previous = 0;
    double pen = 0;
    for (char32_t c : text) {
        if (is_ignorable(c)) continue;
        FT_UInt index;
        if (c < 0x20 || c == 0x85 || c == 0x2028 || c == 0x2029) {
            if (!is_unicode_space(c)) continue;
            index = space;  // line breaks and tabs inside one piece take a blank's room
        } else {
            index = FT_Get_Char_Index(h->face, c);
        }
        if (kerning && previous && index) {
            FT_Vector delta{0, 0};
            h->set_size(size);
            if (FT_Get_Kerning(h->face, previous, index, FT_KERNING_UNFITTED, &delta) == 0) pen += delta.x / 64.0;
        }
        const GlyphInfo info = glyph_info(*h, size, index);
        run.glyphs.push_back({index, pen, info});
        if (info.ink) {
            if (!run.ink) {
                run.ink_top = info.ymax;
                run.ink_bottom = info.ymin;
                run.ink = true;
            } else {
                run.ink_top = std::max(run.ink_top, info.ymax);
                run.ink_bottom = std::min(run.ink_bottom, info.ymin);
            }
        }
        pen += info.advance;
        previous = index;
    }
    run.width = pen;
    return run;
}

// Source-over blending of one colour at a coverage into the formats we draw
// into directly.
class Canvas {
public:
    explicit Canvas(QImage& img) : img_(img), w_(img.width()), h_(img.height()), format_(img.format()) {}

    static bool supports(QImage::Format f) {
        switch (f) {
            case QImage::Format_ARGB32:
            case QImage::Format_ARGB32_Premultiplied:
            case QImage::Format_RGB32:
            case QImage::Format_RGBA8888:
            case QImage::Format_RGBA8888_Premultiplied:
            case QImage::Format_RGBX8888:
            case QImage::Format_RGB888:
                return true;
            default:
                return false;
        }
    }

    void blend(int x, int y, const Rgb& c, int coverage) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || coverage <= 0) return;
        const int sa = std::min(coverage, 255);
        uchar* line = img_.scanLine(y);
        switch (format_) {
            case QImage::Format_ARGB32:
            case QImage::Format_RGB32: {
                auto* px = reinterpret_cast<QRgb*>(line) + x;
                int r = qRed(*px), g = qGreen(*px), b = qBlue(*px);
                int a = format_ == QImage::Format_RGB32 ? 255 : qAlpha(*px);
                straight(r, g, b, a, c, sa);
                *px = qRgba(r, g, b, format_ == QImage::Format_RGB32 ? 255 : a);
                break;
            }
            case QImage::Format_ARGB32_Premultiplied: {
                auto* px = reinterpret_cast<QRgb*>(line) + x;
                int r = qRed(*px), g = qGreen(*px), b = qBlue(*px), a = qAlpha(*px);
                premultiplied(r, g, b, a, c, sa);
                *px = qRgba(r, g, b, a);
                break;
            }
            case QImage::Format_RGBA8888:
            case QImage::Format_RGBX8888: {
                uchar* p = line + 4 * x;
                int r = p[0], g = p[1], b = p[2];
                int a = format_ == QImage::Format_RGBX8888 ? 255 : p[3];
                straight(r, g, b, a, c, sa);
                p[0] = static_cast<uchar>(r);
                p[1] = static_cast<uchar>(g);
                p[2] = static_cast<uchar>(b);
                p[3] = static_cast<uchar>(format_ == QImage::Format_RGBX8888 ? 255 : a);
                break;
            }
            case QImage::Format_RGBA8888_Premultiplied: {
                uchar* p = line + 4 * x;
                int r = p[0], g = p[1], b = p[2], a = p[3];
                premultiplied(r, g, b, a, c, sa);
                p[0] = static_cast<uchar>(r);
                p[1] = static_cast<uchar>(g);
                p[2] = static_cast<uchar>(b);
                p[3] = static_cast<uchar>(a);
                break;
            }
            case QImage::Format_RGB888: {
                uchar* p = line + 3 * x;
                int r = p[0], g = p[1], b = p[2], a = 255;
                straight(r, g, b, a, c, sa);
                p[0] = static_cast<uchar>(r);
                p[1] = static_cast<uchar>(g);
                p[2] = static_cast<uchar>(b);
                break;
            }
            default:
                break;
        }
    }

    int width() const { return w_; }
    int height() const { return h_; }

private:
    static int div255(int v) { return (v + 127) / 255; }

    static void straight(int& r, int& g, int& b, int& a, const Rgb& c, int sa) {
        if (a == 255 || sa == 255) {
            r = div255(c.r * sa + r * (255 - sa));
            g = div255(c.g * sa + g * (255 - sa));
            b = div255(c.b * sa + b * (255 - sa));
            a = sa == 255 ? 255 : a;
            return;
        }
        const int out255 = sa * 255 + a * (255 - sa);  // alpha x 255
        if (out255 <= 0) return;
        auto mix = [&](int src, int dst) { return (src * sa * 255 + dst * a * (255 - sa) + out255 / 2) / out255; };
        r = mix(c.r, r);
        g = mix(c.g, g);
        b = mix(c.b, b);
        a = div255(out255);
    }

    static void premultiplied(int& r, int& g, int& b, int& a, const Rgb& c, int sa) {
        // One rounding step, so an opaque page gets the same pixels in every format.
        r = div255(c.r * sa + r * (255 - sa));
        g = div255(c.g * sa + g * (255 - sa));
        b = div255(c.b * sa + b * (255 - sa));
        a = div255(255 * sa + a * (255 - sa));
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
    }

    QImage& img_;
    int w_, h_;
    QImage::Format format_;
};

// Draws a shaped piece with its left-top anchor at (x, y).
void draw_piece(Canvas& canvas, const FieldFont& font, const std::string& shaped, double x, double y, const Rgb& colour) {
    FaceHandle* h = FieldFontAccess::face(font);
    if (!h || shaped.empty()) return;
    const GlyphRun run = make_run(font, utf8_to_u32(shaped));
    if (!run.ink) return;
    const double baseline = y + run.ink_top;
    const int size = font.pixel_size();
    for (const auto& g : run.glyphs) {
        if (!g.info.ink) continue;
        h->set_size(size);
        if (FT_Load_Glyph(h->face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot slot = h->face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        const double pen = x + g.x;
        const double ox = std::floor(pen), oy = std::floor(baseline);
        FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((pen - ox) * 64)),
                             -static_cast<FT_Pos>(std::lround((baseline - oy) * 64)));
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = slot->bitmap;
        const int left = static_cast<int>(ox) + slot->bitmap_left;
        const int top = static_cast<int>(oy) - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col)
                if (src[col]) canvas.blend(left + static_cast<int>(col), top + static_cast<int>(row), colour, src[col]);
        }
    }
}

// Lays a straight-alpha ARGB32 bitmap over the canvas with its corner at (x, y).
void composite(Canvas& canvas, const QImage& overlay, int x0, int y0) {
    for (int y = 0; y < overlay.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(overlay.constScanLine(y));
        for (int x = 0; x < overlay.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p)) canvas.blend(x0 + x, y0 + y, Rgb{qRed(p), qGreen(p), qBlue(p)}, qAlpha(p));
        }
    }
}

// Runs `draw` on a canvas over the page, converting formats we cannot draw
// into directly there and back.
template <typename F>
void with_canvas(QImage& page, F&& draw) {
    if (page.isNull()) return;
    if (Canvas::supports(page.format())) {
        Canvas canvas(page);
        draw(canvas);
        return;
    }
    const QImage::Format original = page.format();
    QImage work = page.convertToFormat(QImage::Format_ARGB32);
    {
        Canvas canvas(work);
        draw(canvas);
    }
    page = work.convertToFormat(original);
}

}  // namespace

TextSize measure_text(const std::string& shaped, const FieldFont& font) {
    if (shaped.empty()) return {};
    const std::u32string text = utf8_to_u32(shaped);
    if (!font.valid()) return {8.0 * static_cast<double>(text.size()), static_cast<double>(font.pixel_size())};
    const GlyphRun run = make_run(font, text);
    return {run.width, run.ink ? run.ink_top - run.ink_bottom : 0.0};
}

double line_metrics(const FieldFont& font) {
    if (FaceHandle* h = FieldFontAccess::face(font)) {
        h->set_size(font.pixel_size());
        const FT_Size_Metrics& m = h->face->size->metrics;
        const double height = m.ascender / 64.0 - m.descender / 64.0;
        if (height > 0) return height;
        const TextSize ag = measure_text("Ag", font);
        if (ag.height > 0) return ag.height;
    }
    return font.pixel_size() > 0 ? font.pixel_size() : 12.0;
}

// ---------------------------------------------------------------------------
// Colours, values and keys

Rgb hex_to_rgb(const std::string& colour) {
    std::string s = strip_blanks(colour.empty() ? std::string("#000000") : colour);
    if (s.empty() || s[0] != '#') s.insert(s.begin(), '#');
    if (s.size() != 7) return {};
    const auto rgb = parse_hex_rgb(std::string_view(s).substr(1));
    if (!rgb) return {};
    return {(*rgb)[0], (*rgb)[1], (*rgb)[2]};
}

Rgb hex_to_rgb(const Value& colour) {
    if (colour.is_string()) return hex_to_rgb(colour.get<std::string>());
    return {};
}

std::string field_value_text(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    return value.dump();
}

namespace {

const Value* key_of(const Value& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string field_id_text(const Value& field) {
    const Value* id = key_of(field, "id");
    return id && id->is_string() ? id->get<std::string>() : std::string();
}

[[noreturn]] void bad_key(const Value& field, const std::string& key) {
    throw FieldKeyError("field '" + field_id_text(field) + "': '" + key + "' is not a number");
}

enum class NullRule { Error, Default };

// A numeric key of the field (or of its sub-map): the default when missing,
// an error when present but no number.
double number_key(const Value& field, const Value* holder, const char* key, double fallback, NullRule null_rule,
                  const std::string& label) {
    const Value* v = holder ? key_of(*holder, key) : nullptr;
    if (!v) return fallback;
    if (v->is_null()) {
        if (null_rule == NullRule::Default) return fallback;
        bad_key(field, label);
    }
    auto n = read_number(*v);
    if (!n) bad_key(field, label);
    return *n;
}

// `position` or `size`: missing or null counts as an empty map.
const Value* sub_map(const Value& field, const char* key) {
    const Value* v = key_of(field, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) bad_key(field, key);
    return v;
}

std::string text_key(const Value& field, const char* key, const char* fallback) {
    const Value* v = key_of(field, key);
    if (!v || v->is_null()) return fallback;
    if (v->is_string()) {
        if (v->get_ref<const std::string&>().empty()) return fallback;
        return ascii_lower(v->get_ref<const std::string&>());
    }
    return ascii_lower(field_value_text(*v));
}

bool bold_of(const Value& field) {
    const Value* v = key_of(field, "bold");
    return v && value_is_true(*v);
}

std::string digit_mode_of(const Value& field) {
    const Value* v = key_of(field, "digit_mode");
    return v && v->is_string() ? v->get<std::string>() : std::string(renderer_defaults::digit_mode);
}

Rgb colour_of(const Value& field) {
    const Value* v = key_of(field, "color");
    if (!v || v->is_null()) return hex_to_rgb(std::string(renderer_defaults::color));
    return hex_to_rgb(*v);
}

int pixel_size_for(double font_size, double scale) {
    return static_cast<int>(std::max<long long>(1, round_half_even(font_size * scale)));
}

bool is_blank_text(const std::u32string& s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return is_unicode_space(c); });
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::u32string current;
    for (char32_t c : utf8_to_u32(line)) {
        if (is_unicode_space(c)) {
            if (!current.empty()) words.push_back(u32_to_utf8(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) words.push_back(u32_to_utf8(current));
    return words;
}

}  // namespace

std::string prepare_field_display_text(const Value& raw_value, const Value& field) {
    return apply_digit_mode(field_value_text(raw_value), digit_mode_of(field));
}

std::optional<std::string> get_field_preview_text(const Value& field, const Value* page_values) {
    const std::string id = field_id_text(field);
    if (page_values && page_values->is_object() && !id.empty() && page_values->contains(id)) {
        const Value& v = (*page_values)[id];
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return std::nullopt;
        return field_value_text(v);
    }
    if (const Value* s = key_of(field, "sample_text"); s && !s->is_null()) {
        const std::string text = field_value_text(*s);
        if (!text.empty()) return text;
    }
    if (const Value* l = key_of(field, "label"); l && !l->is_null()) return field_value_text(*l);
    if (const Value* i = key_of(field, "id"); i && !i->is_null()) return field_value_text(*i);
    return std::string();
}

// ---------------------------------------------------------------------------
// Helpers with rules of their own

namespace field_text_detail {

bool has_rtl_script(const std::string& text) {
    for (char32_t c : utf8_to_u32(text))
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    return false;
}

std::vector<std::string> split_tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::u32string run;
    for (char32_t c : utf8_to_u32(text)) {
        if (is_unicode_space(c)) {
            if (!run.empty()) tokens.push_back(u32_to_utf8(run));
            run.clear();
            tokens.push_back(u32_to_utf8(std::u32string(1, c)));
        } else {
            run.push_back(c);
        }
    }
    if (!run.empty()) tokens.push_back(u32_to_utf8(run));
    return tokens;
}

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

std::string resolve_last_line_align(const std::string& rule, const std::string& line, bool paragraph_rtl) {
    if (rule == "justify" || rule == "left" || rule == "right" || rule == "center") return rule;
    return (has_rtl_script(line) || paragraph_rtl) ? "right" : "left";
}

bool is_paragraph_last_line(const std::vector<std::string>& lines, size_t index) {
    return index + 1 >= lines.size() || lines[index + 1].empty();
}

std::optional<int> normalize_image_slot(const Value& slot) {
    std::optional<double> n;
    if (slot.is_null() || slot.is_boolean()) return std::nullopt;
    if (slot.is_number()) n = slot.get<double>();
    else if (slot.is_string()) n = read_number(slot);
    if (!n || *n < 0 || *n > 1e9) return std::nullopt;
    return static_cast<int>(std::trunc(*n));
}

}  // namespace field_text_detail

using namespace field_text_detail;

// ---------------------------------------------------------------------------
// Line breaking

namespace {

double candidate_width(const std::u32string& text, const FieldFont& font) {
    if (text.empty()) return 0;
    const std::string utf8 = u32_to_utf8(text);
    if (is_blank_text(text)) return measure_text(utf8, font).width;
    return measure_text(shape_text_for_pdf(utf8), font).width;
}

// Cuts a token character by character into chunks that fit (each at least one character).
std::vector<std::u32string> cut_into_chunks(const std::u32string& token, const FieldFont& font, double max_width) {
    std::vector<std::u32string> chunks;
    std::u32string chunk;
    for (char32_t c : token) {
        std::u32string candidate = chunk;
        candidate.push_back(c);
        if (chunk.empty() || candidate_width(candidate, font) <= max_width) {
            chunk = std::move(candidate);
        } else {
            chunks.push_back(chunk);
            chunk = std::u32string(1, c);
        }
    }
    if (!chunk.empty()) chunks.push_back(chunk);
    return chunks;
}

}  // namespace

std::vector<std::string> wrap_text_to_width(const std::string& text, const FieldFont& font, double max_width_in) {
    const double max_width = std::max(1.0, max_width_in);
    std::vector<std::string> lines;
    const std::u32string all = utf8_to_u32(text);
    size_t start = 0;
    while (true) {
        const size_t end = all.find(U'\n', start);
        const std::u32string hard = all.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        if (hard.empty()) {
            lines.emplace_back();
        } else {
            std::u32string current;
            auto emit_line = [&](std::u32string line) {
                if (!line.empty() && line.back() == U' ') {
                    while (!line.empty() && is_unicode_space(line.back())) line.pop_back();
                }
                lines.push_back(u32_to_utf8(line));
            };
            auto take_chunks = [&](const std::u32string& piece) {
                auto chunks = cut_into_chunks(piece, font, max_width);
                for (size_t i = 0; i + 1 < chunks.size(); ++i) lines.push_back(u32_to_utf8(chunks[i]));
                current = chunks.empty() ? std::u32string() : chunks.back();
            };
            for (const std::string& token_utf8 : split_tokens(u32_to_utf8(hard))) {
                const std::u32string token = utf8_to_u32(token_utf8);
                const std::u32string candidate = current + token;
                if (current.empty() || candidate_width(candidate, font) <= max_width) {
                    if (current.empty() && candidate_width(token, font) > max_width) take_chunks(token);
                    else current = candidate;
                } else {
                    emit_line(current);
                    current = token == U" " ? std::u32string() : token;
                    if (!current.empty() && candidate_width(current, font) > max_width) take_chunks(current);
                }
            }
            if (!current.empty()) lines.push_back(u32_to_utf8(current));
        }
        if (end == std::u32string::npos) break;
        start = end + 1;
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

// ---------------------------------------------------------------------------
// Layouts

FieldLayout layout_single_line_field(const Value& field, const std::string& text, double scale,
                                     const std::optional<std::string>& font_path) {
    FieldLayout layout;
    const Value* pos = sub_map(field, "position");
    const double px = number_key(field, pos, "x", renderer_defaults::position_x, NullRule::Error, "position.x");
    const double py = number_key(field, pos, "y", renderer_defaults::position_y, NullRule::Error, "position.y");
    const double font_size =
        number_key(field, &field, "font_size", renderer_defaults::text_font_size, NullRule::Error, "font_size");
    layout.rotation = number_key(field, &field, "rotation", renderer_defaults::rotation, NullRule::Default, "rotation");
    layout.color = colour_of(field);
    layout.pixel_size = pixel_size_for(font_size, scale);
    if (text.empty()) return layout;

    const std::string shaped = shape_text_for_pdf(apply_digit_mode(text, digit_mode_of(field)));
    layout.font = get_field_font(layout.pixel_size, bold_of(field), font_path);
    const TextSize m = measure_text(shaped, layout.font);
    const double x = px * scale, y = py * scale;
    const std::string align = text_key(field, "align", renderer_defaults::align);
    double left = x;
    if (align == "center") left = x - m.width / 2;
    else if (align == "right") left = x - m.width;
    layout.pieces.push_back({shaped, left, y, m.width, m.height});
    layout.lines.push_back(text);
    return layout;
}

FieldLayout layout_paragraph_field(const Value& field, const std::string& text, double scale,
                                   const std::optional<std::string>& font_path,
                                   std::optional<std::pair<double, double>> origin_px) {
    FieldLayout layout;
    const Value* pos = sub_map(field, "position");
    const Value* size = sub_map(field, "size");
    const double px = number_key(field, pos, "x", renderer_defaults::position_x, NullRule::Error, "position.x");
    const double py = number_key(field, pos, "y", renderer_defaults::position_y, NullRule::Error, "position.y");
    const double sw =
        number_key(field, size, "width", renderer_defaults::paragraph_width, NullRule::Error, "size.width");
    const double sh =
        number_key(field, size, "height", renderer_defaults::paragraph_height, NullRule::Error, "size.height");
    const double font_size =
        number_key(field, &field, "font_size", renderer_defaults::paragraph_font_size, NullRule::Error, "font_size");
    double factor =
        number_key(field, &field, "line_height", renderer_defaults::line_height, NullRule::Default, "line_height");
    if (factor == 0) factor = renderer_defaults::line_height;
    double padding_pt = renderer_defaults::padding;
    if (const Value* pv = key_of(field, "padding")) {
        if (pv->is_null()) padding_pt = 0;
        else padding_pt = number_key(field, &field, "padding", renderer_defaults::padding, NullRule::Default, "padding");
    }
    layout.color = colour_of(field);
    layout.pixel_size = pixel_size_for(font_size, scale);
    if (text.empty()) return layout;

    const std::string prepared = apply_digit_mode(text, digit_mode_of(field));
    const double x = origin_px ? origin_px->first : px * scale;
    const double y = origin_px ? origin_px->second : py * scale;
    const double box_w = std::max(1.0, sw * scale), box_h = std::max(1.0, sh * scale);
    const double padding = padding_pt * scale;
    const std::string align = text_key(field, "align", renderer_defaults::align);
    const std::string valign = text_key(field, "vertical_align", renderer_defaults::vertical_align);
    const std::string overflow = text_key(field, "overflow", renderer_defaults::overflow);
    const std::string justify_last = text_key(field, "justify_last", renderer_defaults::justify_last);
    layout.font = get_field_font(layout.pixel_size, bold_of(field), font_path);
    const FieldFont& font = layout.font;

    const double line_h = line_metrics(font);
    const double leading = std::max(line_h, line_h * factor);
    const double content_w = std::max(1.0, box_w - 2 * padding);
    const double content_h = std::max(1.0, box_h - 2 * padding);
    const double content_left = x + padding;
    layout.leading = leading;
    layout.content_left = content_left;
    layout.content_top = y + padding;
    layout.content_width = content_w;
    layout.content_height = content_h;

    std::vector<std::string> lines = wrap_text_to_width(prepared, font, content_w);
    const size_t max_lines =
        leading > 0 ? static_cast<size_t>(std::max(1.0, std::floor(content_h / leading))) : lines.size();
    if (lines.size() > max_lines) {
        lines.resize(max_lines);
        if (overflow == "ellipsis") {
            std::u32string last = utf8_to_u32(lines.back());
            const std::u32string ellipsis = U"\u2026";
            while (!last.empty() && measure_text(shape_text_for_pdf(u32_to_utf8(last + ellipsis)), font).width > content_w)
                last.pop_back();
            lines.back() = u32_to_utf8(last + ellipsis);
        }
    }
    layout.lines = lines;

    const double used = static_cast<double>(lines.size()) * leading;
    double first_top = y + padding;
    if (valign == "middle") first_top += std::max(0.0, (content_h - used) / 2);
    else if (valign == "bottom") first_top += std::max(0.0, content_h - used);
    const bool paragraph_rtl = has_rtl_script(prepared);

    for (size_t i = 0; i < lines.size(); ++i) {
        const double top = first_top + static_cast<double>(i) * leading;
        if (top + leading / 5 > y + box_h - padding) break;
        const std::string& line = lines[i];
        std::string effective = (align == "left" || align == "center" || align == "justify") ? align : "right";
        if (effective == "justify") {
            if (is_paragraph_last_line(lines, i)) effective = resolve_last_line_align(justify_last, line, paragraph_rtl);
            if (effective == "justify" && split_words(line).size() < 2)
                effective = resolve_last_line_align("auto", line, paragraph_rtl);
        }
        auto place_whole = [&](const std::string& how) {
            const std::string shaped = shape_text_for_pdf(line);
            if (shaped.empty()) return;
            const TextSize m = measure_text(shaped, font);
            double left = content_left + content_w - m.width;
            if (how == "left") left = content_left;
            else if (how == "center") left = content_left + (content_w - m.width) / 2;
            layout.pieces.push_back({shaped, left, top, m.width, m.height});
        };
        if (effective != "justify") {
            place_whole(effective);
            continue;
        }
        const std::vector<std::string> words = split_words(line);
        std::vector<std::string> shaped_words;
        std::vector<TextSize> sizes;
        std::vector<double> word_tops;
        double sum = 0, line_top = 0;
        for (const auto& w : words) {
            shaped_words.push_back(shape_text_for_pdf(w));
            const GlyphRun run = make_run(font, utf8_to_u32(shaped_words.back()));
            sizes.push_back(measure_text(shaped_words.back(), font));
            word_tops.push_back(run.ink ? run.ink_top : 0.0);
            line_top = std::max(line_top, word_tops.back());
            sum += sizes.back().width;
        }
        // The words of one line share its baseline: a short word is lowered by
        // the difference between the line's tallest glyph and its own.
        auto word_y = [&](size_t k) { return top + (line_top - word_tops[k]); };
        const double extra = content_w - sum;
        const int gaps = static_cast<int>(words.size()) - 1;
        if (extra < -0.5 || gaps <= 0) {
            place_whole(resolve_last_line_align("auto", line, paragraph_rtl));
            continue;
        }
        const std::vector<double> gap_widths = distribute_extra_gaps(extra, gaps);
        if (has_rtl_script(line) || paragraph_rtl) {
            double cursor = content_left + content_w;
            for (size_t k = 0; k < words.size(); ++k) {
                cursor -= sizes[k].width;
                layout.pieces.push_back({shaped_words[k], cursor, word_y(k), sizes[k].width, sizes[k].height});
                if (k < gap_widths.size()) cursor -= gap_widths[k];
            }
        } else {
            double cursor = content_left;
            for (size_t k = 0; k < words.size(); ++k) {
                layout.pieces.push_back({shaped_words[k], cursor, word_y(k), sizes[k].width, sizes[k].height});
                cursor += sizes[k].width + (k < gap_widths.size() ? gap_widths[k] : 0.0);
            }
        }
    }
    return layout;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

void log_skipped(const Value& field, const std::exception& e) {
    app_logger().warning("فیلد " + field_id_text(field) + " رسم نشد: " + e.what());
}

bool has_id(const Value& field) { return !field_id_text(field).empty(); }

}  // namespace

void draw_single_line_field(QImage& page, const Value& field, const std::string& text, double scale,
                            const std::optional<std::string>& font_path) {
    if (text.empty() || !has_id(field)) return;
    FieldLayout layout;
    try {
        layout = layout_single_line_field(field, text, scale, font_path);
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return;
    }
    if (layout.pieces.empty()) return;
    const TextPiece& piece = layout.pieces.front();
    if (layout.rotation == 0) {
        with_canvas(page, [&](Canvas& canvas) { draw_piece(canvas, layout.font, piece.shaped, piece.x, piece.y, layout.color); });
        return;
    }
    const int tw = static_cast<int>(std::max<long long>(1, round_half_even(piece.width))) + 20;
    const int th = static_cast<int>(std::max<long long>(1, round_half_even(piece.height))) + 20;
    QImage text_image(tw, th, QImage::Format_ARGB32);
    text_image.fill(0);
    {
        Canvas canvas(text_image);
        draw_piece(canvas, layout.font, piece.shaped, 10, 10, layout.color);
    }
    const QImage turned = ImageProcessor::rotate_image(text_image, -layout.rotation, true);
    const double cx = piece.x + piece.width / 2, cy = piece.y + piece.height / 2;
    const int left = static_cast<int>(round_half_even(cx - turned.width() / 2.0));
    const int top = static_cast<int>(round_half_even(cy - turned.height() / 2.0));
    with_canvas(page, [&](Canvas& canvas) { composite(canvas, turned, left, top); });
}

void draw_paragraph_field(QImage& page, const Value& field, const std::string& text, double scale,
                          const std::optional<std::string>& font_path) {
    if (text.empty() || !has_id(field)) return;
    FieldLayout layout;
    try {
        layout = layout_paragraph_field(field, text, scale, font_path);
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return;
    }
    if (layout.pieces.empty()) return;
    with_canvas(page, [&](Canvas& canvas) {
        for (const auto& piece : layout.pieces) draw_piece(canvas, layout.font, piece.shaped, piece.x, piece.y, layout.color);
    });
}

std::optional<FieldBitmap> render_field_to_image(const Value& field, const std::string& text, double scale,
                                                 const std::optional<std::string>& font_path, int p) {
    try {
        const Value* type = key_of(field, "type");
        const bool paragraph = type && type->is_string() && type->get_ref<const std::string&>() == "paragraph";
        if (paragraph) {
            const Value* size = sub_map(field, "size");
            const double sw =
                number_key(field, size, "width", renderer_defaults::paragraph_width, NullRule::Error, "size.width");
            const double sh =
                number_key(field, size, "height", renderer_defaults::paragraph_height, NullRule::Error, "size.height");
            const int w = static_cast<int>(std::max<long long>(1, round_half_even(sw * scale))) + 2 * p;
            const int h = static_cast<int>(std::max<long long>(1, round_half_even(sh * scale))) + 2 * p;
            QImage image(w, h, QImage::Format_ARGB32);
            image.fill(0);
            const FieldLayout layout =
                layout_paragraph_field(field, text, scale, font_path, std::make_pair(double(p), double(p)));
            Canvas canvas(image);
            for (const auto& piece : layout.pieces)
                draw_piece(canvas, layout.font, piece.shaped, piece.x, piece.y, layout.color);
            return FieldBitmap{image, -p, -p};
        }
        // The canvas places the bitmap at the anchor: an unreadable one skips the field.
        const Value* pos = sub_map(field, "position");
        number_key(field, pos, "x", renderer_defaults::position_x, NullRule::Error, "position.x");
        number_key(field, pos, "y", renderer_defaults::position_y, NullRule::Error, "position.y");
        const double font_size =
            number_key(field, &field, "font_size", renderer_defaults::text_font_size, NullRule::Error, "font_size");
        const int px = pixel_size_for(font_size, scale);
        const std::string shaped = shape_text_for_pdf(apply_digit_mode(text, digit_mode_of(field)));
        const FieldFont font = get_field_font(px, bold_of(field), font_path);
        const TextSize m = measure_text(shaped.empty() ? std::string(" ") : shaped, font);
        const int margin = static_cast<int>(std::max<long long>(4, round_half_even(px * 0.2)));
        const int w = std::max(1, static_cast<int>(round_half_even(m.width)) + 2 * margin);
        const int h = std::max(1, static_cast<int>(round_half_even(m.height)) + 2 * margin);
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(0);
        {
            Canvas canvas(image);
            draw_piece(canvas, font, shaped, margin, margin, colour_of(field));
        }
        const std::string align = text_key(field, "align", renderer_defaults::align);
        int x_offset = -margin;
        if (align == "center") x_offset = -static_cast<int>(std::ceil(w / 2.0));
        else if (align == "right") x_offset = -w + margin;
        return FieldBitmap{image, x_offset, -margin};
    } catch (const FieldKeyError& e) {
        log_skipped(field, e);
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Designer bounds

namespace {
double lenient_number(const Value* holder, const char* key, double fallback) {
    const Value* v = holder ? key_of(*holder, key) : nullptr;
    if (!v) return fallback;
    auto n = read_number(*v);
    return n ? *n : fallback;
}
const Value* lenient_map(const Value& field, const char* key) {
    const Value* v = key_of(field, key);
    return v && v->is_object() ? v : nullptr;
}
}  // namespace

FieldBounds estimate_text_field_bounds(const Value& field) {
    std::string text = get_field_preview_text(field, nullptr).value_or(std::string());
    if (text.empty()) {
        if (const Value* l = key_of(field, "label"); l && !l->is_null()) text = field_value_text(*l);
    }
    if (text.empty()) text = field_id_text(field);
    if (text.empty()) text = "فیلد";
    double font_size = lenient_number(&field, "font_size", renderer_defaults::bounds_font_size);
    if (font_size == 0) font_size = renderer_defaults::bounds_font_size;
    std::string shaped = shape_text_for_pdf(apply_digit_mode(text, digit_mode_of(field)));
    if (shaped.empty()) shaped = " ";
    const FieldFont font = get_field_font(pixel_size_for(font_size, 1.0), bold_of(field), std::nullopt);
    const TextSize m = measure_text(shaped, font);
    const double w = std::max(m.width + 0.15 * font_size, 1.2 * font_size);
    const double h = std::max(m.height + 0.1 * font_size, 1.05 * font_size);
    const Value* pos = lenient_map(field, "position");
    double x = lenient_number(pos, "x", renderer_defaults::bounds_position_x);
    const double y = lenient_number(pos, "y", renderer_defaults::bounds_position_y);
    const std::string align = text_key(field, "align", renderer_defaults::align);
    if (align == "center") x -= w / 2;
    else if (align == "right") x -= w;
    return {x, y, w, h};
}

FieldBounds get_paragraph_bounds(const Value& field) {
    const Value* pos = lenient_map(field, "position");
    const Value* size = lenient_map(field, "size");
    return {lenient_number(pos, "x", 0), lenient_number(pos, "y", 0), lenient_number(size, "width", 200),
            lenient_number(size, "height", 100)};
}

// ---------------------------------------------------------------------------
// Values of one page

Value build_fields_metadata_for_page(const Value& config, const Value& base_metadata, const ImageModel* image_model,
                                     const Value& image_index, std::span<const ImageModel> all_images) {
    auto fallback_copy = [&]() -> Value {
        if (base_metadata.is_object() && !base_metadata.empty()) return base_metadata;
        if (image_model && image_model->metadata && image_model->metadata->is_object()) return *image_model->metadata;
        return Value::object();
    };
    const Value* fields = key_of(config, "fields");
    if (!fields || !fields->is_array() || fields->empty()) return fallback_copy();

    const int ipp = images_per_page(config);
    std::vector<const ImageModel*> page;
    if (ipp > 1 && !all_images.empty()) {
        if (all_images.size() <= static_cast<size_t>(ipp)) {
            for (const auto& m : all_images) page.push_back(&m);
        } else {
            long long start = 0;
            if (auto n = read_number(image_index); n && !image_index.is_boolean())
                start = std::max(0LL, floor_div(static_cast<long long>(std::trunc(*n)), static_cast<long long>(ipp)) * ipp);
            for (long long i = start; i < start + ipp && i < static_cast<long long>(all_images.size()); ++i)
                page.push_back(&all_images[static_cast<size_t>(i)]);
        }
    } else if (!all_images.empty()) {
        page.push_back(&all_images.front());
    } else if (image_model) {
        page.push_back(image_model);
    }

    Value result = Value::object();
    for (const auto& field : *fields) {
        const std::string id = field_id_text(field);
        if (id.empty()) continue;
        const ImageModel* source = nullptr;
        const Value* slot_value = key_of(field, "image_slot");
        const std::optional<int> slot = slot_value ? normalize_image_slot(*slot_value) : std::nullopt;
        if (ipp > 1 && slot) {
            if (*slot < ipp && static_cast<size_t>(*slot) < page.size()) source = page[static_cast<size_t>(*slot)];
            else continue;
        } else {
            source = page.empty() ? image_model : page.front();
        }
        if (!source || !source->metadata || !source->metadata->is_object()) continue;
        const Value& meta = *source->metadata;
        auto it = meta.find(id);
        if (it == meta.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) continue;
        result[id] = *it;
    }
    if (!result.empty()) return result;
    return ipp == 1 ? fallback_copy() : Value::object();
}

}  // namespace mirvalto
