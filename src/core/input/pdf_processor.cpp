#include "core/input/pdf_processor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QString>

#include "core/input/png_writer.h"
#include "core/input/thumbnail_loader.h"
#include "core/logging/logger.h"
#include "core/records/image_model.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

// ---- MuPDF, kept to plain C: a longjmp out of fz_try must never skip a
// destructor, so these functions hold no object that has one.

void mupdf_warning(void*, const char* message) {
    try {
        app_logger().debug(std::string("MuPDF: ") + message);
    } catch (...) {
    }
}

void mupdf_error(void*, const char* message) {
    try {
        app_logger().debug(std::string("MuPDF error: ") + message);
    } catch (...) {
    }
}

void copy_message(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "unknown error");
}

fz_context* new_mupdf_context(char* err, std::size_t errlen) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        copy_message(err, errlen, "cannot create MuPDF context");
        return nullptr;
    }
    fz_set_warning_callback(ctx, mupdf_warning, nullptr);
    fz_set_error_callback(ctx, mupdf_error, nullptr);
    int ok = 1;
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) {
        copy_message(err, errlen, fz_caught_message(ctx));
        ok = 0;
    }
    if (!ok) {
        fz_drop_context(ctx);
        return nullptr;
    }
    return ctx;
}

fz_document* open_mupdf_document(fz_context* ctx, const char* path, int* page_count, char* err, std::size_t errlen) {
    fz_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) {
        doc = fz_open_document(ctx, path);
        *page_count = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx) {
        copy_message(err, errlen, fz_caught_message(ctx));
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

// The page through a transform scaling both axes by `zoom`, RGB without alpha,
// annotations drawn.
fz_pixmap* render_mupdf_page(fz_context* ctx, fz_document* doc, int index, float zoom, char* err, std::size_t errlen,
                             int* out_of_memory) {
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx) {
        pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
    }
    fz_catch(ctx) {
        copy_message(err, errlen, fz_caught_message(ctx));
        *out_of_memory = fz_caught(ctx) == FZ_ERROR_MEMORY;
        pix = nullptr;
    }
    return pix;
}

struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

struct OpenDocument {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    ~OpenDocument() {
        if (doc) fz_drop_document(ctx, doc);
    }
};

struct OpenPixmap {
    fz_context* ctx = nullptr;
    fz_pixmap* pix = nullptr;
    ~OpenPixmap() {
        if (pix) fz_drop_pixmap(ctx, pix);
    }
};

// ---- folders

// A directory that only we can use: made with mode 0700, or found as a real
// directory (not a link) owned by us.
bool ensure_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string pdf_folder_key(const std::string& pdf_path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(pdf_path), ec);
    if (ec) p = fs::path(pdf_path);
    const fs::path canon = fs::weakly_canonical(p, ec);
    const std::string key = ec ? p.lexically_normal().string() : canon.string();
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
    return hash.toHex().left(16).toStdString();
}

bool is_hex_key(const std::string& s) {
    if (s.size() != 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string utf8_prefix(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

std::string format_mb(double mb, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, mb);
    return buf;
}

}  // namespace

PDFProcessor::PDFProcessor() { make_folder(fs::temp_directory_path()); }

PDFProcessor::PDFProcessor(const fs::path& temp_root) { make_folder(temp_root); }

void PDFProcessor::make_folder(const fs::path& temp_root) {
    temp_root_ = temp_root;
    std::string tmpl = (temp_root / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) {
        folder_ = tmpl;
        fallback_ = false;
        return;
    }
    app_logger().error(std::string("خطا در ایجاد پوشه موقت PDF: ") + std::strerror(errno));
    folder_ = temp_root;
    fallback_ = true;
}

fs::path PDFProcessor::page_folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

// The page folder, made again when it has disappeared while we run; when its
// name has been taken by something that is not ours, a fresh one is made.
fs::path PDFProcessor::ensure_folder() {
    std::lock_guard lock(mutex_);
    if (fallback_ || ensure_private_dir(folder_)) return folder_;
    std::string tmpl = (temp_root_ / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) {
        app_logger().warning("پوشه موقت PDF در دسترس نبود؛ پوشه تازه ساخته شد: " + tmpl);
        folder_ = tmpl;
    }
    return folder_;
}

fs::path PDFProcessor::page_dir_for(const std::string& pdf_path) {
    const fs::path dir = ensure_folder() / pdf_folder_key(pdf_path);
    if (!ensure_private_dir(dir))
        throw std::runtime_error("cannot create page folder " + dir.string() + ": " + std::strerror(errno));
    return dir;
}

std::string PDFProcessor::page_image_name(const std::string& pdf_path, int page_number) {
    char num[32];
    std::snprintf(num, sizeof num, "_Page_%04d.png", page_number);
    // A file name holds at most 255 bytes; a very long stem gives way.
    return utf8_prefix(path_stem(pdf_path), 255 - std::strlen(num) - 12) + num;
}

bool PDFProcessor::is_pdf_file(const std::string& file_path) {
    try {
        if (file_path.empty()) return false;
        const fs::path p(file_path);
        std::string ext = p.extension().string();
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".pdf") return false;
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) return false;
        std::ifstream f(p, std::ios::binary);
        char head[4] = {};
        if (!f.read(head, 4)) return false;
        return std::memcmp(head, "%PDF", 4) == 0;
    } catch (...) {
        return false;
    }
}

std::vector<PdfPageImage> PDFProcessor::extract_pages(const std::string& pdf_path, const ProgressCallback& progress) {
    ExtractOptions options;
    options.progress = progress;
    return extract_pages(pdf_path, options);
}

std::vector<PdfPageImage> PDFProcessor::extract_pages(const std::string& pdf_path, const ExtractOptions& options) {
    std::vector<PdfPageImage> pages;
    std::error_code ec;
    if (!fs::exists(fs::path(pdf_path), ec)) {
        app_logger().error("فایل PDF یافت نشد: " + pdf_path);
        return pages;
    }
    const auto size = fs::file_size(fs::path(pdf_path), ec);
    app_logger().info("پردازش PDF: " + pdf_path + " (" + format_mb(ec ? 0.0 : double(size) / 1048576.0, 2) + " MB)");

    char err[512] = {};
    std::unique_ptr<fz_context, ContextDeleter> ctx(new_mupdf_context(err, sizeof err));
    if (!ctx) throw std::runtime_error(err);

    OpenDocument doc{ctx.get(), nullptr};
    int count = 0;
    doc.doc = open_mupdf_document(ctx.get(), pdf_path.c_str(), &count, err, sizeof err);
    if (!doc.doc) throw std::runtime_error(err);
    if (count <= 0) {
        app_logger().warning("PDF خالی است: " + pdf_path);
        return pages;
    }

    const float zoom = static_cast<float>(DEFAULT_DPI) / 72.0f;
    for (int p = 1; p <= count; ++p) {
        if (options.stop && options.stop->load()) break;
        if (options.progress) options.progress(p, count);
        try {
            const fs::path out = page_dir_for(pdf_path) / page_image_name(pdf_path, p);
            int out_of_memory = 0;
            OpenPixmap pix{ctx.get(), render_mupdf_page(ctx.get(), doc.doc, p - 1, zoom, err, sizeof err, &out_of_memory)};
            if (!pix.pix) throw std::runtime_error(out_of_memory ? std::string("out of memory: ") + err : err);
            const int w = fz_pixmap_width(ctx.get(), pix.pix);
            const int h = fz_pixmap_height(ctx.get(), pix.pix);
            if (fz_pixmap_components(ctx.get(), pix.pix) != 3) throw std::runtime_error("unexpected pixel format");
            const unsigned char* samples = fz_pixmap_samples(ctx.get(), pix.pix);
            const std::ptrdiff_t stride = fz_pixmap_stride(ctx.get(), pix.pix);
            write_png_rgb(out, samples, w, h, stride);
            QImage thumbnail;
            if (options.make_thumbnails) {
                const Thumbnail t = thumbnail_from_decoded(reduce_rgb_to_fit(samples, w, h, stride, THUMBNAIL_DECODE_SIZE));
                if (t.ok()) thumbnail = t.image;
            }

            Value meta = Value::object();
            meta["page_number"] = p;
            meta["total_pages"] = count;
            meta["original_pdf"] = pdf_path;
            meta["dpi"] = DEFAULT_DPI;
            meta["width"] = w;
            meta["height"] = h;
            meta["is_pdf_page"] = true;
            meta["temp_file"] = true;
            pages.push_back({out.string(), std::move(meta), std::move(thumbnail)});
        } catch (const std::bad_alloc&) {
            app_logger().error("خطا در استخراج صفحه " + std::to_string(p) + " از " + pdf_path + ": out of memory");
        } catch (const std::exception& e) {
            app_logger().error("خطا در استخراج صفحه " + std::to_string(p) + " از " + pdf_path + ": " + e.what());
        }
    }
    app_logger().info("استخراج PDF تکمیل شد: " + std::to_string(pages.size()) + "/" + std::to_string(count) +
                      " صفحه با موفقیت استخراج شد");
    return pages;
}

bool PDFProcessor::owns_file(const std::string& path) const {
    std::error_code ec;
    const fs::path canon = fs::canonical(fs::path(path), ec);
    if (ec || !fs::is_regular_file(canon, ec)) return false;
    fs::path folder;
    bool fallback;
    {
        std::lock_guard lock(mutex_);
        folder = folder_;
        fallback = fallback_;
    }
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return false;
    const std::string prefix = root.string() + "/";
    if (canon.string().compare(0, prefix.size(), prefix) != 0) return false;
    if (!fallback) return true;
    // Without a folder of our own only our page images are ours: a
    // "<key>/<stem>_Page_<N>.png" directly under the temporary folder.
    static const std::regex page_name(R"(.*_Page_[0-9]{4,}\.png)");
    return canon.parent_path().parent_path() == root && is_hex_key(canon.parent_path().filename().string()) &&
           std::regex_match(canon.filename().string(), page_name);
}

void PDFProcessor::cleanup_temp_files(const std::vector<std::string>& file_paths) {
    for (const auto& path : file_paths) {
        try {
            std::error_code ec;
            if (path.empty() || !fs::exists(fs::symlink_status(fs::path(path), ec))) continue;
            if (!owns_file(path)) {
                app_logger().warning("فایل خارج از پوشه صفحات PDF حذف نشد: " + path);
                continue;
            }
            if (!fs::remove(fs::path(path), ec) && ec)
                app_logger().warning("خطا در حذف فایل موقت " + path + ": " + ec.message());
        } catch (const std::exception& e) {
            app_logger().warning("خطا در حذف فایل موقت " + path + ": " + e.what());
        }
    }
}

PDFProcessor& get_pdf_processor() {
    // A function-local static is made exactly once, even when two threads ask
    // at the same moment.
    static PDFProcessor processor;
    return processor;
}

}  // namespace mirvalto
