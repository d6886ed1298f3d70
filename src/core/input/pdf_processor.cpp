/*
 * Renders PDF pages through MuPDF into PNG files, builds the metadata that goes with them, and
 * later deletes those files on request. The C-style helpers at the top catch MuPDF's errors and
 * hand them back as return values and a message buffer, which extract_pages turns into log lines
 * or C++ exceptions. extract_pages opens the document, settles how many pages to draw, then
 * measures, renders, encodes and records them one after another. Images go into a sub-folder keyed
 * by the PDF's path, under a folder that the object makes on construction and that ensure_folder
 * may replace later. The mutex guards that folder's path, and cleanup_temp_files asks owns_file
 * about a path before removing it.
 */
#include "core/input/pdf_processor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

#include "core/imaging/image_processor.h"
#include "core/input/png_writer.h"
#include "core/input/thumbnail_loader.h"
#include "core/logging/logger.h"
#include "core/records/image_model.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

// ---- MuPDF, kept to plain C: a longjmp out of fz_try must never skip a
// destructor, so these functions hold no object that has one.

void mupdf_warning(void*, const char* message) {
    // MuPDF calls this from C code, so an exception must not leave it; a failure to log is dropped
    // instead.
    try {
        app_logger().debug(std::string("MuPDF: ") + message);
    } catch (...) {
    }
}

// Bound by the same rule as mupdf_warning: nothing may be thrown back into MuPDF. Logged at debug
// level, since errors that matter also reach the caller through fz_catch.
void mupdf_error(void*, const char* message) {
    try {
        app_logger().debug(std::string("MuPDF error: ") + message);
    } catch (...) {
    }
}

// Cuts a long message to fit and always ends it with a zero byte, so err can be used as a C string
// afterwards.
void copy_message(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "unknown error");
}

// Returns a context the caller must drop, or null with the reason in err. It is made without lock
// functions, so it must not be used by several threads at once; extract_pages makes its own for
// each call.
fz_context* new_mupdf_context(char* err, std::size_t errlen) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        copy_message(err, errlen, "cannot create MuPDF context");
        return nullptr;
    }
    fz_set_warning_callback(ctx, mupdf_warning, nullptr);
    fz_set_error_callback(ctx, mupdf_error, nullptr);
    // Changed only in fz_catch, after the jump has landed, so it needs no fz_var.
    int ok = 1;
    // Without registered handlers fz_open_document would recognise no file format.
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

// The document, with its declared page count. `*locked` is set for a file
// that will not open its contents without a password (an empty one tried).
fz_document* open_mupdf_document(fz_context* ctx, const char* path, int* page_count, int* locked, char* err,
                                 std::size_t errlen) {
    fz_document* doc = nullptr;
    // fz_try is built on setjmp: a local changed inside it has no reliable value in fz_catch
    // unless fz_var marks it. Without this the drop below could miss the document.
    fz_var(doc);
    *locked = 0;
    fz_try(ctx) {
        doc = fz_open_document(ctx, path);
        // A locked document is returned non-null with *page_count untouched, so the caller must
        // look at *locked before it trusts the count.
        if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "")) *locked = 1;
        else *page_count = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx) {
        copy_message(err, errlen, fz_caught_message(ctx));
        // doc is still null when the opening itself failed; fz_drop_document accepts that.
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

// The leaves of a PDF's page tree, counted up to `cap`, each node once (a
// tree that loops or shares nodes cannot make the count grow); -1 when the
// document is no PDF or its tree cannot be read. The declared /Count is
// only a claim: a file may declare two billion pages and hold one.
int count_page_tree_leaves(fz_context* ctx, fz_document* doc, int cap) {
    pdf_document* pdoc = pdf_specifics(ctx, doc);
    if (!pdoc) return -1;
    int count = -1;
    unsigned char* seen = nullptr;
    pdf_obj** stack = nullptr;
    fz_var(count);
    fz_var(seen);
    fz_var(stack);
    fz_try(ctx) {
        const int xref_len = pdf_xref_len(ctx, pdoc);
        // Object numbers index this table directly, and the check below lets num equal xref_len,
        // hence the extra byte.
        seen = static_cast<unsigned char*>(fz_calloc(ctx, static_cast<size_t>(xref_len) + 1, 1));
        int capacity = 64, top = 0;
        stack = static_cast<pdf_obj**>(fz_malloc(ctx, sizeof(pdf_obj*) * static_cast<size_t>(capacity)));
        stack[top++] = pdf_dict_getp(ctx, pdf_trailer(ctx, pdoc), "Root/Pages");
        int leaves = 0;
        // Walks the tree with an explicit stack rather than recursion, so a deeply nested tree
        // cannot exhaust the call stack. Reaching cap ends the walk early, as the caller has no
        // use for a higher number.
        while (top > 0 && leaves < cap) {
            pdf_obj* node = stack[--top];
            if (pdf_is_indirect(ctx, node)) {
                const int num = pdf_to_num(ctx, node);
                // The range test must come before seen[num], since the number is read from the
                // file. Direct objects have no number and skip this check.
                if (num <= 0 || num > xref_len || seen[num]) continue;
                seen[num] = 1;
            }
            if (!pdf_is_dict(ctx, node)) continue;
            pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            // A node counts as an inner one when it has a Kids array and is not typed Page; any
            // other dictionary is a leaf. A Page carrying a stray Kids entry is therefore still
            // one page.
            if (pdf_is_array(ctx, kids) && !pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Page))) {
                const int n = pdf_array_len(ctx, kids);
                // Doubles until the kids fit: with 10 entries on the stack and 200 kids, 64 grows
                // to 128 and then 256.
                if (top + n > capacity) {
                    while (top + n > capacity) capacity *= 2;
                    stack = static_cast<pdf_obj**>(fz_realloc(ctx, stack, sizeof(pdf_obj*) * static_cast<size_t>(capacity)));
                }
                for (int i = n - 1; i >= 0; --i) stack[top++] = pdf_array_get(ctx, kids, i);
            } else {
                ++leaves;
            }
        }
        // Set after the whole walk, so an error halfway gives -1 and not a partial count.
        count = leaves;
    }
    fz_always(ctx) {
        fz_free(ctx, seen);
        // Frees the array alone: the pdf_obj pointers in it are borrowed from the document and
        // must not be dropped.
        fz_free(ctx, stack);
    }
    fz_catch(ctx) { count = -1; }
    return count;
}

// The page's size in pixels at `zoom` (MuPDF's own rounding of the
// transformed box). False when the page cannot be loaded or has no area.
int mupdf_page_pixels(fz_context* ctx, fz_document* doc, int index, float zoom, double* width, double* height,
                      char* err, std::size_t errlen) {
    fz_page* page = nullptr;
    int ok = 0;
    fz_var(page);
    fz_var(ok);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, index);
        // Page boxes are in points, 72 to the inch, so zoom is DPI / 72. An A4 page of 595 x 842
        // points at 300 / 72 gives about 2479 x 3508 pixels.
        const fz_rect box = fz_transform_rect(fz_bound_page(ctx, page), fz_scale(zoom, zoom));
        *width = static_cast<double>(box.x1) - box.x0;
        *height = static_cast<double>(box.y1) - box.y0;
        // An infinite side would pass the > 0 tests and then spoil the caller's pixel arithmetic,
        // so it is refused here.
        ok = *width > 0 && *height > 0 && std::isfinite(*width) && std::isfinite(*height);
        if (!ok) copy_message(err, errlen, "the page has no area");
    }
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) {
        copy_message(err, errlen, fz_caught_message(ctx));
        ok = 0;
    }
    return ok;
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

// Drops the document on every way out of extract_pages, exceptions included. ctx is borrowed and
// must outlive this object; a copy would drop the document twice.
struct OpenDocument {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    ~OpenDocument() {
        if (doc) fz_drop_document(ctx, doc);
    }
};

// Lives for one turn of the page loop, so a page's pixel buffer is freed before the next page is
// drawn. Follows the same borrowing rule as OpenDocument.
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
    // Trying mkdir first and examining the directory only on EEXIST leaves no gap between a check
    // and the creation, and lets two threads ask for the same folder.
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    // lstat reports a link as a link, so a link to a directory fails S_ISDIR whoever owns its
    // target.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Gives the first 16 hex digits (64 bits) of the SHA-256 of the resolved path. "/a/./b.pdf" and
// "/a/b.pdf" share a key, as does a link with its target. When the path cannot be resolved, the
// purely textual normal form is hashed instead.
std::string pdf_folder_key(const std::string& pdf_path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(pdf_path), ec);
    if (ec) p = fs::path(pdf_path);
    const fs::path canon = fs::weakly_canonical(p, ec);
    const std::string key = ec ? p.lexically_normal().string() : canon.string();
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
    return hash.toHex().left(16).toStdString();
}

// Must match the shape pdf_folder_key produces: 16 digits, lower case because toHex writes them
// so.
bool is_hex_key(const std::string& s) {
    if (s.size() != 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Cuts a UTF-8 text to at most `max` bytes without splitting a character.
std::string utf8_prefix(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    // s[n] is the first byte to be cut off; while it is a continuation byte the cut moves back.
    // For "aé" (61 C3 A9) and max 2, s[2] is A9, so n becomes 1 and "a" remains.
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
    // mkdtemp writes the chosen name over the X characters in tmpl and creates the directory with
    // mode 0700.
    if (::mkdtemp(tmpl.data())) {
        folder_ = tmpl;
        fallback_ = false;
        return;
    }
    app_logger().error(std::string("خطا در ایجاد پوشه موقت PDF: ") + std::strerror(errno));
    // Pages then go into key folders directly under temp_root, among other programs' files, which
    // is why owns_file applies a stricter test when fallback_ is set.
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
    // Held across the check and the creation, so two threads finding the folder gone do not each
    // make a replacement.
    std::lock_guard lock(mutex_);
    // The fallback folder is exempt from the ownership check because a shared temporary folder
    // commonly belongs to another user.
    if (fallback_ || ensure_private_dir(folder_)) return folder_;
    std::string tmpl = (temp_root_ / (std::string(FOLDER_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) {
        app_logger().warning("پوشه موقت PDF در دسترس نبود؛ پوشه تازه ساخته شد: " + tmpl);
        // From here on owns_file answers for the new folder, so files left in the previous one no
        // longer count as ours.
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
    // Four digits are a minimum: page 7 gives "_Page_0007.png", page 12345 uses five. The first
    // suffix is 14 bytes, leaving 255 - 14 - 12 = 229 for the stem.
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
        // Asked before opening, since opening a FIFO for reading would block until a writer
        // appears.
        if (!fs::is_regular_file(p, ec)) return false;
        std::ifstream f(p, std::ios::binary);
        char head[4] = {};
        // A file shorter than four bytes fails here.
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
    // 1572864 bytes are logged as 1.50 MB; a size that cannot be read is logged as 0.00.
    app_logger().info("پردازش PDF: " + pdf_path + " (" + format_mb(ec ? 0.0 : double(size) / 1048576.0, 2) + " MB)");

    char err[512] = {};
    std::unique_ptr<fz_context, ContextDeleter> ctx(new_mupdf_context(err, sizeof err));
    if (!ctx) throw std::runtime_error(err);

    // Declared after ctx so that it is destroyed first: the document has to be dropped while its
    // context still exists.
    OpenDocument doc{ctx.get(), nullptr};
    int declared = 0;
    int locked = 0;
    doc.doc = open_mupdf_document(ctx.get(), pdf_path.c_str(), &declared, &locked, err, sizeof err);
    if (!doc.doc) {
        app_logger().warning("PDF باز نشد: " + pdf_path + ": " + err);
        throw PdfReadError(PDF_UNREADABLE);
    }
    // Must come before the count is looked at: declared is still 0 for a locked file, which would
    // otherwise pass for an empty PDF.
    if (locked) {
        app_logger().warning("PDF رمز عبور دارد: " + pdf_path);
        throw PdfReadError(PDF_NEEDS_PASSWORD);
    }
    // The pages the tree really holds, never more than it declares.
    int count = declared;
    if (declared > 0) {
        // The declared count is the cap, so a correct file stops there. A result of -1 means the
        // tree could not be counted, and the declared number stands.
        const int leaves = count_page_tree_leaves(ctx.get(), doc.doc, declared);
        if (leaves >= 0 && leaves < declared) {
            app_logger().warning("PDF " + std::to_string(declared) + " صفحه اعلام کرده ولی " + std::to_string(leaves) +
                                 " صفحه دارد: " + pdf_path);
            count = leaves;
        }
    }
    if (count <= 0) {
        app_logger().warning("PDF خالی است: " + pdf_path);
        return pages;
    }

    const long long pixel_limit = options.max_pixels > 0 ? options.max_pixels : ImageProcessor::max_pixels;
    const float full_zoom = static_cast<float>(DEFAULT_DPI) / 72.0f;
    int failed_in_a_row = 0;
    int p = 1;
    for (; p <= count; ++p) {
        if (options.stop && options.stop->load()) break;
        if (failed_in_a_row >= options.max_failed_run) break;
        // Called outside the try block, so an exception from the callback ends the extraction
        // instead of counting as a failed page.
        if (options.progress) options.progress(p, count);
        try {
            // The photo limit holds for pages too: a page larger than it at
            // 300 DPI is drawn at the resolution that fits (asked of MuPDF as
            // one buffer, it could be gigabytes).
            double w_px = 0, h_px = 0;
            if (!mupdf_page_pixels(ctx.get(), doc.doc, p - 1, full_zoom, &w_px, &h_px, err, sizeof err))
                throw std::runtime_error(err);
            float zoom = full_zoom;
            bool reduced = false;
            if (w_px * h_px > static_cast<double>(pixel_limit)) {
                // A little under the exact factor: MuPDF rounds the box outwards.
                const double factor = std::sqrt(static_cast<double>(pixel_limit) / (w_px * h_px)) * 0.995;
                // Area grows with the square of the zoom, hence the root. For 10000 x 10000 pixels
                // and a limit of 25 million the factor is 0.5 * 0.995 = 0.4975, which gives 4975 x
                // 4975 pixels at 149 DPI.
                zoom = static_cast<float>(full_zoom * factor);
                reduced = true;
                if (!(w_px * factor >= 1 && h_px * factor >= 1)) throw std::runtime_error("the page is too thin to draw");
            }
            const int dpi = reduced ? std::max(1, static_cast<int>(zoom * 72.0f)) : DEFAULT_DPI;
            // The folder is asked for again on each page, so one that vanishes during a long run
            // is made anew.
            const fs::path out = page_dir_for(pdf_path) / page_image_name(pdf_path, p);
            int out_of_memory = 0;
            OpenPixmap pix{ctx.get(), render_mupdf_page(ctx.get(), doc.doc, p - 1, zoom, err, sizeof err, &out_of_memory)};
            if (!pix.pix) throw std::runtime_error(out_of_memory ? std::string("out of memory: ") + err : err);
            const int w = fz_pixmap_width(ctx.get(), pix.pix);
            const int h = fz_pixmap_height(ctx.get(), pix.pix);
            // write_png_rgb reads three bytes per pixel; any other layout would be misread.
            if (fz_pixmap_components(ctx.get(), pix.pix) != 3) throw std::runtime_error("unexpected pixel format");
            const unsigned char* samples = fz_pixmap_samples(ctx.get(), pix.pix);
            const std::ptrdiff_t stride = fz_pixmap_stride(ctx.get(), pix.pix);
            write_png_rgb(out, samples, w, h, stride);
            QImage thumbnail;
            if (options.make_thumbnails) {
                // Made from the pixels already in memory, which pix keeps alive until the end of
                // this block. A thumbnail that fails stays null and the page is still kept.
                const Thumbnail t = thumbnail_from_decoded(reduce_rgb_to_fit(samples, w, h, stride, THUMBNAIL_DECODE_SIZE));
                if (t.ok()) thumbnail = t.image;
            }
            if (reduced)
                app_logger().warning("صفحه " + std::to_string(p) + " از " + pdf_path + " با " + std::to_string(dpi) +
                                     " DPI ساخته شد (" + std::to_string(w) + " x " + std::to_string(h) + ")");

            Value meta = Value::object();
            meta["page_number"] = p;
            meta["total_pages"] = count;
            meta["original_pdf"] = pdf_path;
            meta["dpi"] = dpi;
            meta["width"] = w;
            meta["height"] = h;
            meta["is_pdf_page"] = true;
            meta["temp_file"] = true;
            // Reached after the PNG has been written, so a page that failed on the way never
            // appears in the list. Page numbers may therefore have gaps.
            pages.push_back({out.string(), std::move(meta), std::move(thumbnail), reduced});
            // Only an unbroken run of failures counts towards max_failed_run; one good page starts
            // it afresh.
            failed_in_a_row = 0;
        } catch (const std::bad_alloc&) {
            ++failed_in_a_row;
            app_logger().error("خطا در استخراج صفحه " + std::to_string(p) + " از " + pdf_path + ": out of memory");
        } catch (const std::exception& e) {
            ++failed_in_a_row;
            app_logger().error("خطا در استخراج صفحه " + std::to_string(p) + " از " + pdf_path + ": " + e.what());
        }
    }
    // p is the first page not tried. If pages 1 to 20 of 100 fail with a limit of 20, p is 21 and
    // 100 - 21 + 1 = 80 pages are reported unread. A run ending on the last page leaves p at count
    // + 1 and logs nothing here.
    if (failed_in_a_row >= options.max_failed_run && p <= count)
        app_logger().warning("استخراج PDF پس از " + std::to_string(failed_in_a_row) +
                             " صفحه ناموفق پشت سر هم متوقف شد؛ " + std::to_string(count - p + 1) +
                             " صفحه باقیمانده خوانده نشد: " + pdf_path);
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
        // Takes a copy under the lock, so the slower file system calls run without holding it.
        std::lock_guard lock(mutex_);
        folder = folder_;
        fallback = fallback_;
    }
    // The folder is resolved like the file, as the temporary folder may itself be reached through
    // a link and the prefixes would then differ.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return false;
    // The closing slash keeps a sibling such as "/tmp/ab" from matching the folder "/tmp/a".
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
            // symlink_status looks at the link itself, so a path that is already gone is passed
            // over silently, while a dangling link goes on to owns_file and is refused there.
            if (path.empty() || !fs::exists(fs::symlink_status(fs::path(path), ec))) continue;
            if (!owns_file(path)) {
                app_logger().warning("فایل خارج از پوشه صفحات PDF حذف نشد: " + path);
                continue;
            }
            // remove also returns false without an error when the file has vanished since the
            // check, which needs no warning.
            if (!fs::remove(fs::path(path), ec) && ec)
                app_logger().warning("خطا در حذف فایل موقت " + path + ": " + ec.message());
        } catch (const std::exception& e) {
            // Caught per file, so one failure does not keep the rest of the list from being
            // deleted.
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
