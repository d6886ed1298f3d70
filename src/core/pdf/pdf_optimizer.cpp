/*
 * Re-saves a finished PDF through MuPDF into a temporary sibling and puts that in place only after
 * the copy was reopened and its pages counted. Errors change form on the way up: a MuPDF throw
 * becomes text in a fixed buffer, then a false with a string, then a PdfError, and finally a log
 * line and a false result.
 */
#include "core/pdf/pdf_optimizer.h"

#include <cstdio>
#include <system_error>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "core/logging/logger.h"
#include "core/pdf/pdf_writer.h"

namespace mirvalto {

namespace {

extern "C" void mupdf_quiet(void*, const char*) {}

// The MuPDF part in plain C style: fz_try is setjmp/longjmp, so nothing with a
// destructor may live between it and MuPDF's throws. Returns the page count
// of the saved copy, or -1 with `error` (a buffer of `error_len`) filled.
int mupdf_resave(const char* source, const char* destination, char* error, size_t error_len) {
    // A context of its own for each call, dropped before returning, so no MuPDF state is carried
    // from one re-save to the next.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        std::snprintf(error, error_len, "%s", "MuPDF cannot start");
        return -1;
    }
    fz_set_warning_callback(ctx, mupdf_quiet, nullptr);
    fz_set_error_callback(ctx, mupdf_quiet, nullptr);
    pdf_document* doc = nullptr;
    pdf_document* copy = nullptr;
    int source_pages = -1;
    int copy_pages = -1;
    // Keeps these locals out of registers: they change inside fz_try, and after a longjmp the
    // clean-up would otherwise see indeterminate values.
    fz_var(doc);
    fz_var(copy);
    fz_var(source_pages);
    fz_var(copy_pages);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, source);
        source_pages = pdf_count_pages(ctx, doc);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_garbage = 4;
        opts.do_compress = 1;
        opts.do_clean = 1;
        pdf_save_document(ctx, doc, destination, &opts);
        pdf_drop_document(ctx, doc);
        // fz_always drops doc again whether or not something was thrown. The null makes that
        // second drop do nothing instead of releasing the document twice.
        doc = nullptr;
        copy = pdf_open_document(ctx, destination);
        copy_pages = pdf_count_pages(ctx, copy);
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
        pdf_drop_document(ctx, copy);
    }
    fz_catch(ctx) {
        std::snprintf(error, error_len, "%s", fz_caught_message(ctx));
        copy_pages = -1;
    }
    fz_drop_context(ctx);
    // Only a copy that opened is compared, so a message from fz_catch is not overwritten. A source
    // of 40 pages and a copy of 39 ends as a failure, although MuPDF reported none.
    if (copy_pages >= 0 && copy_pages != source_pages) {
        std::snprintf(error, error_len, "the re-saved copy has %d pages instead of %d", copy_pages, source_pages);
        return -1;
    }
    return copy_pages;
}

}  // namespace

namespace pdf_optimizer_detail {

bool resave_with_mupdf(const std::string& source, const std::string& destination, std::string& error) {
    // Zeroed so that an empty first byte can tell that no text was filled in, which selects the
    // general message below.
    char message[512] = {0};
    if (mupdf_resave(source.c_str(), destination.c_str(), message, sizeof message) < 0) {
        error = message[0] ? message : "MuPDF failed";
        return false;
    }
    return true;
}

}  // namespace pdf_optimizer_detail

bool optimize_compressed_pdf(const std::filesystem::path& path) {
    try {
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
        std::string error;
        bool ok = false;
        try {
            AtomicFile file(path, ".opt.tmp");
            // Throwing leaves the block before commit, so the target is not replaced, and
            // unwinding destroys `file` before the handler runs.
            if (!pdf_optimizer_detail::resave_with_mupdf(path.string(), file.temp_path().string(), error))
                throw PdfError(error);
            file.commit();
            ok = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!ok) {
            app_logger().debug("بهینهسازی PDF compressed ناموفق: " + error);
            return false;
        }
        // The re-save has already succeeded here, so a failed size query only logs 0.00 and the
        // result stays true. 5242880 bytes are logged as 5.00 MB.
        const auto size = std::filesystem::file_size(path, ec);
        char mb[32];
        std::snprintf(mb, sizeof mb, "%.2f", ec ? 0.0 : static_cast<double>(size) / 1048576.0);
        app_logger().info(std::string("PDF compressed بهینه شد — حجم نهایی: ") + mb + " MB");
        return true;
    } catch (const std::exception& e) {
        // Logging can throw too, and an exception leaving this handler would not reach the catch
        // (...) below, which belongs to the same try.
        try {
            app_logger().debug(std::string("بهینهسازی PDF compressed ناموفق: ") + e.what());
        } catch (...) {
        }
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace mirvalto
