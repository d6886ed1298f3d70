/*
 * Opens font files as per-thread faces over bytes shared by the process, and finds the fallback
 * and installed fonts. A request goes through the calling thread's cache: a recent check answers
 * at once, otherwise the file's key is looked up, and only a new key loads bytes and builds a
 * face. The byte store is guarded by a mutex, while the face caches need none because they are
 * thread-local. The fallback and installed lists are built on first use and then stay fixed for
 * the process.
 */
#include "core/fonts/font_cache.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>

#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>

#include "core/platform/file_io.h"

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale; the bytes of other UTF-8 characters stay as they are.
std::string ascii_lower_copy(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The identity of a font file as it is now: its path, size and modification time.
std::optional<std::string> file_key(const std::string& path) {
    // With an error_code these calls report failure without throwing, so a missing file gives no
    // key.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto mtime = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return path + '\n' + std::to_string(size) + '\n' + std::to_string(mtime.time_since_epoch().count());
}

// A font file larger than this is not read (the largest font families ship
// files of about 20 MB).
constexpr std::uintmax_t MAX_FONT_FILE_BYTES = 64ull << 20;

// File bytes shared by every thread; a few fonts are in use at a time.
std::shared_ptr<const std::string> font_bytes(const std::string& key, const std::string& path) {
    static std::mutex mutex;
    // Weak pointers: the bytes live only as long as some face holds them, and the map alone keeps
    // no file in memory.
    static std::map<std::string, std::weak_ptr<const std::string>> files;
    // Held during the read as well, so two threads asking for the same new file do not both load
    // it; the second waits and finds the first one's bytes.
    std::lock_guard lock(mutex);
    if (auto it = files.find(key); it != files.end())
        if (auto alive = it->second.lock()) return alive;
    std::error_code ec;
    if (const auto size = fs::file_size(path, ec); ec || size > MAX_FONT_FILE_BYTES) return nullptr;
    std::string data;
    try {
        data = read_file_bytes(path);
    } catch (...) {
        return nullptr;
    }
    if (data.empty()) return nullptr;
    auto shared = std::make_shared<const std::string>(std::move(data));
    files[key] = shared;
    // Drops entries whose bytes are gone, such as those of a file's earlier versions. The new
    // entry stays because `shared` still holds it.
    for (auto it = files.begin(); it != files.end();) it = it->second.expired() ? files.erase(it) : std::next(it);
    return shared;
}

struct ThreadLibrary {
    FT_Library lib = nullptr;
    ThreadLibrary() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~ThreadLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

// One thread's faces. faces_ owns them by file key, order_ lists the keys from oldest to newest
// opening, and recent_ remembers by path when a file was last checked, without owning the face.
class ThreadFaces {
public:
    static constexpr size_t max_faces = 12;

    std::shared_ptr<FontFace> open(const std::string& path) {
        // A file is looked at again at most once a second: a text draws from
        // several fonts many times a page.
        const auto now = std::chrono::steady_clock::now();
        // Within that second a changed file still gives its old face. If the face has been dropped
        // meanwhile, the lock fails and the file is looked up again.
        if (auto it = recent_.find(path); it != recent_.end() && now - it->second.checked < std::chrono::seconds(1))
            if (auto face = it->second.face.lock()) return face;
        auto face = open_now(path);
        if (face) recent_[path] = {face, now};
        else recent_.erase(path);
        // Forgets only the check times; the faces stay in faces_ and are found again by key.
        if (recent_.size() > 64) recent_.clear();
        return face;
    }

    std::shared_ptr<FontFace> open_now(const std::string& path) {
        const auto key = file_key(path);
        if (!key) return nullptr;
        // A changed file has a new key and misses here; its old face stays until newer ones push
        // it out.
        if (auto it = faces_.find(*key); it != faces_.end()) return it->second;
        if (!library_.lib) return nullptr;
        auto bytes = font_bytes(*key, path);
        if (!bytes) return nullptr;
        auto face = std::make_shared<FontFace>(path, std::move(bytes), library_.lib);
        if (!face->valid()) return nullptr;
        faces_[*key] = face;
        order_.push_back(*key);
        // Evicts by order of opening, not of last use. A caller's shared_ptr keeps an evicted face
        // alive.
        while (order_.size() > max_faces) {
            faces_.erase(order_.front());
            order_.pop_front();
        }
        return face;
    }

    ~ThreadFaces() {
        // Faces first: they belong to the library.
        recent_.clear();
        faces_.clear();
    }

private:
    struct Recent {
        std::weak_ptr<FontFace> face;
        std::chrono::steady_clock::time_point checked;
    };
    std::map<std::string, Recent> recent_;
    // Declared before faces_, so it is destroyed after it: FT_Done_FreeType must not run while the
    // cached faces are still to be released.
    ThreadLibrary library_;
    std::map<std::string, std::shared_ptr<FontFace>> faces_;
    std::deque<std::string> order_;
};

}  // namespace

// FreeType and HarfBuzz both read the font straight from bytes_ and make no copy, so the face
// holds its share of the bytes for its whole life. On failure ft_ stays null and valid() is false.
FontFace::FontFace(std::string path, std::shared_ptr<const std::string> bytes, FT_Library library)
    : path_(std::move(path)), bytes_(std::move(bytes)) {
    const auto* data = reinterpret_cast<const FT_Byte*>(bytes_->data());
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(bytes_->size()), 0, &ft_) != 0 || !ft_) {
        ft_ = nullptr;
        return;
    }
    // Only a font of colour bitmaps without outlines counts. A scalable font that also has colour
    // is treated as an outline font, and a plain bitmap font is refused below.
    colour_ = FT_HAS_COLOR(ft_) && !FT_IS_SCALABLE(ft_);
    if (!FT_IS_SCALABLE(ft_) && !colour_) {
        FT_Done_Face(ft_);
        ft_ = nullptr;
        return;
    }
    FT_Select_Charmap(ft_, FT_ENCODING_UNICODE);
    // No destroy callback is given, since bytes_ owns the memory. The HarfBuzz face takes its own
    // reference to the blob, so ours is released right after.
    hb_blob_t* blob = hb_blob_create(bytes_->data(), static_cast<unsigned>(bytes_->size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_ = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    upem_ = static_cast<int>(hb_face_get_upem(hb_face_));
    if (upem_ <= 0) upem_ = 1000;
    hb_ = hb_font_create(hb_face_);
    // A scale equal to the units per em makes HarfBuzz report positions and extents in font units.
    hb_font_set_scale(hb_, upem_, upem_);
    hb_ot_font_set_funcs(hb_);
    hb_font_extents_t fe{};
    // Without usable horizontal extents the values come from FreeType, scaled to upem_; failing
    // that too, the defaults of 800 and -200 remain.
    if (hb_font_get_h_extents(hb_, &fe) && fe.ascender - fe.descender > 0) {
        ascender_ = fe.ascender;
        descender_ = fe.descender;
    } else if (ft_->units_per_EM > 0) {
        ascender_ = ft_->ascender * static_cast<double>(upem_) / ft_->units_per_EM;
        descender_ = ft_->descender * static_cast<double>(upem_) / ft_->units_per_EM;
    }
}

FontFace::~FontFace() {
    if (hb_) hb_font_destroy(hb_);
    if (hb_face_) hb_face_destroy(hb_face_);
    if (ft_) FT_Done_Face(ft_);
}

std::uint32_t FontFace::glyph_for(char32_t c) const {
    hb_codepoint_t g = 0;
    if (!hb_ || !hb_font_get_nominal_glyph(hb_, c, &g)) return 0;
    return g;
}

// The reference points into the cache and lasts until a later call empties it, so copy the values
// if they must outlive further lookups. Glyphs without a box are cached too, with `ink` false.
const GlyphExtents& FontFace::extents(std::uint32_t glyph) {
    if (auto it = extents_.find(glyph); it != extents_.end()) return it->second;
    GlyphExtents e;
    hb_glyph_extents_t x{};
    if (hb_ && hb_font_get_glyph_extents(hb_, glyph, &x) && x.width != 0 && x.height != 0) {
        // HarfBuzz gives a negative height when y points up: a y_bearing of 700 with a height of
        // -710 makes y_max 700 and y_min -10. Taking min and max works for either sign.
        e.x_min = std::min(x.x_bearing, x.x_bearing + x.width);
        e.x_max = std::max(x.x_bearing, x.x_bearing + x.width);
        e.y_max = std::max(x.y_bearing, x.y_bearing + x.height);
        e.y_min = std::min(x.y_bearing, x.y_bearing + x.height);
        e.ink = true;
    }
    // Emptied before the insertion, so the entry returned below is not lost.
    if (extents_.size() > 20000) extents_.clear();
    return extents_.emplace(glyph, e).first->second;
}

std::shared_ptr<FontFace> open_font_face(const std::string& path) {
    if (path.empty()) return nullptr;
    // Each thread has its own cache and FreeType library, both destroyed when the thread ends.
    // Release the faces before then, because the library takes its faces with it.
    thread_local ThreadFaces faces;
    return faces.open(path);
}

const FallbackFontFiles& fallback_font_files() {
    static const FallbackFontFiles files = [] {
        FallbackFontFiles f;
        std::error_code ec;
        // Keeps only existing files whose extension is exactly ".ttf"; others are left out, so a
        // list may be short or empty. The order of the calls is the order of fallback.
        auto add = [&](std::vector<std::string>& list, const std::optional<fs::path>& p) {
            if (p && p->extension() == ".ttf" && fs::is_regular_file(*p, ec)) list.push_back(p->string());
        };
        add(f.regular, get_vazir_font_path(false));
        add(f.bold, get_vazir_font_path(true));
        const auto dejavu = get_default_font_path();
        add(f.regular, dejavu);
        if (dejavu) {
            fs::path bold = *dejavu;
            bold.replace_filename("DejaVuSans-Bold.ttf");
            // Without the bold file beside it, the regular DejaVu font stands in, so bold text
            // still has a fallback for its characters.
            add(f.bold, fs::is_regular_file(bold, ec) ? std::optional(bold) : dejavu);
        }
        if (auto emoji = get_emoji_font_path()) f.emoji = emoji->string();
        return f;
    }();
    return files;
}

const std::vector<FontEntry>& installed_fonts() {
    // A font installed while the process runs is not seen until the next start.
    static const std::vector<FontEntry> fonts = FontManager().list_fonts();
    return fonts;
}

std::optional<std::string> find_installed_font(const std::string& file_name) {
    // Both names are lowered and only the file name of each path is compared, so the directory
    // plays no part.
    const std::string wanted = ascii_lower_copy(file_name);
    for (const auto& f : installed_fonts())
        if (ascii_lower_copy(fs::path(f.path).filename().string()) == wanted) return f.path;
    return std::nullopt;
}

}  // namespace mirvalto
