/*
 * Holds the naming rules, Persian messages and file checks of a catalogue run. The functions share
 * no state but build on each other: default_output_file_name on safe_filename, the longer
 * success_lines on the shorter one, and inspect_written_pdf on pdf_page_count, which asks MuPDF. A
 * file that cannot be read comes back as a page count of -1 or a size of 0.
 */
#include "core/pdf/generation_rules.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <QChar>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "core/input/display_text.h"
#include "core/pdf/pdf_generator.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

namespace mirvalto::generation {

namespace {

// Letters and digits of every script (Persian ones too), the marks that sit
// on letters, the zero-width non-joiner of Persian words, "_", "-" and the
// blank; everything else (the characters some file system refuses among
// them: / \ : * ? " < > | and controls) gives way.
bool allowed_in_file_name(char32_t c) {
    if (c == '_' || c == '-' || c == ' ' || c == 0x200C) return true;
    // ASCII is decided completely here, so the Unicode tests below see only code points from 0x80
    // up.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (QChar::isLetterOrNumber(c)) return true;
    const QChar::Category cat = QChar::category(c);
    // Without the marks, a vowel sign on a Persian letter would turn into an underscore in the
    // middle of the word.
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining;
}

// Replaces MuPDF's default printing of warnings and errors with nothing; the caller learns of a
// failure from the -1.
extern "C" void generation_mupdf_quiet(void*, const char*) {}

// Plain C style: fz_try is setjmp/longjmp, nothing with a destructor may live across it.
int mupdf_count_pages(const char* path) {
    // The context is made and dropped within this call, so no MuPDF state is shared between calls
    // and no lock functions are passed.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return -1;
    fz_set_warning_callback(ctx, generation_mupdf_quiet, nullptr);
    fz_set_error_callback(ctx, generation_mupdf_quiet, nullptr);
    pdf_document* doc = nullptr;
    int pages = -1;
    // fz_var keeps values assigned inside fz_try intact after a longjmp. Without it the cleanup
    // could see the old null `doc` and leave the document open. For the same reason of control
    // flow, fz_try must not be left with a return, which would skip MuPDF's own unwinding.
    fz_var(doc);
    fz_var(pages);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path);
        pages = pdf_count_pages(ctx, doc);
    }
    // Runs after success and failure alike; dropping a null document does nothing, which covers a
    // failed open.
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { pages = -1; }
    fz_drop_context(ctx);
    return pages;
}

}  // namespace

std::string safe_filename(const std::string& name) {
    const std::u32string text = utf8_to_u32(strip_blanks(name));
    std::u32string out;
    bool in_run = false;
    for (char32_t c : text) {
        if (allowed_in_file_name(c)) {
            out.push_back(c == ' ' ? U'_' : c);
            in_run = false;
        } else if (!in_run) {
            out.push_back(U'_');
            in_run = true;
        }
    }
    return out.empty() ? std::string("catalog") : u32_to_utf8(out);
}

std::string default_output_file_name(const std::string& catalog_name) {
    // The extension is added after the cleaning, which would turn its dot into an underscore:
    // "a.b" gives "a_b.pdf".
    return safe_filename(catalog_name.empty() ? std::string("catalog") : catalog_name) + ".pdf";
}

std::string template_display_name(const std::string& id) {
    if (id == "simple") return "ساده";
    if (id == "modern") return "مدرن";
    if (id == "elegant") return "زیبا";
    if (id == "minimal") return "مینیمال";
    // An id outside the four above is shown as it stands.
    return id;
}

std::string format_megabytes(double mb) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", mb);
    return buf;
}

// A megabyte is 1048576 bytes here, so 1572864 bytes read "1.50".
std::string format_megabytes(std::uintmax_t bytes) { return format_megabytes(static_cast<double>(bytes) / 1048576.0); }

// Either pointer may be null, and its lines are then left out; with both null the list is empty
// and summary_text gives its own message.
std::vector<std::string> summary_lines(const CatalogConfig* config, const ImageList* images) {
    std::vector<std::string> lines;
    if (config && !config->catalog_name.empty()) lines.push_back("نام کاتالوگ: " + config->catalog_name);
    if (images) {
        lines.push_back("تعداد عکسها: " + std::to_string(images->size()));
        if (!images->empty()) {
            std::uintmax_t total = 0;
            for (const auto& img : *images) {
                if (img.path.empty()) continue;
                std::error_code ec;
                const auto size = std::filesystem::file_size(img.path, ec);
                // An image whose size cannot be read adds nothing to the total, though it is still
                // included in the number of images above.
                if (!ec) total += size;
            }
            lines.push_back("حجم کل عکسها: " + format_megabytes(total) + " MB");
        }
    }
    if (config) {
        lines.push_back(std::string("لوگو: ") + (config->logo_path ? "انتخاب شده" : "بدون لوگو"));
        lines.push_back(std::string("کیفیت خروجی: ") + config->quality().summary_description);
        if (config->template_id) lines.push_back("قالب: " + template_display_name(*config->template_id));
    }
    return lines;
}

std::string summary_text(const CatalogConfig* config, const ImageList* images) {
    const auto lines = summary_lines(config, images);
    if (lines.empty()) return "اطلاعاتی موجود نیست";
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// The overload below replaces entry 1, the page count, so the order of these lines matters.
std::vector<std::string> success_lines(const std::string& pdf_path, int page_count, double size_mb) {
    return {"مسیر فایل: " + isolate_ltr(pdf_path), "تعداد صفحات: " + std::to_string(page_count),
            "حجم فایل: " + isolate_ltr(format_megabytes(size_mb) + " MB")};
}

// A note in left_out makes the run incomplete even when no page was skipped.
bool run_is_complete(const PdfRunResult& result) { return result.skipped.empty() && result.left_out.empty(); }

std::vector<std::string> success_lines(const std::string& pdf_path, int page_count, double size_mb,
                                       const PdfRunResult& result) {
    std::vector<std::string> lines = success_lines(pdf_path, page_count, size_mb);
    if (run_is_complete(result)) return lines;
    if (result.pages_planned > 0)
        lines[1] = "تعداد صفحات: " + std::to_string(page_count) + " از " + std::to_string(result.pages_planned);
    if (!result.skipped.empty()) {
        std::string names = "صفحات ساخته نشده:";
        const int count = static_cast<int>(result.skipped.size());
        // The skipped pages form one entry of several lines. If the limit were 5, eight skipped
        // pages would give five names and a closing line that counts the other 3.
        for (int i = 0; i < count && i < SKIPPED_NAMES_SHOWN; ++i) {
            const SkippedPage& page = result.skipped[static_cast<std::size_t>(i)];
            names += "\nصفحه " + std::to_string(page.page) + " - " + isolate_latin_runs(page.name) + ": " + page.reason;
        }
        if (count > SKIPPED_NAMES_SHOWN) names += "\nو " + std::to_string(count - SKIPPED_NAMES_SHOWN) + " صفحه دیگر";
        lines.push_back(names);
    }
    for (const std::string& note : result.left_out) lines.push_back("⚠️ " + isolate_latin_runs(note));
    return lines;
}

ProgressView progress_view(long long current, long long total) {
    // The total is held at 1 or more to avoid dividing by zero: 0 of 0 gives fraction 0 and the
    // text "0 از 1". The fraction is clamped but the text is not, so 12 of 10 gives 1.0 and still
    // shows 12.
    const long long t = std::max(total, 1LL);
    ProgressView v;
    v.fraction = std::clamp(static_cast<double>(current) / static_cast<double>(t), 0.0, 1.0);
    v.status = "در حال پردازش صفحه " + std::to_string(current) + " از " + std::to_string(t);
    return v;
}

int pdf_page_count(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing path or a directory gives -1 without starting MuPDF.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return -1;
    return mupdf_count_pages(path.c_str());
}

WrittenPdf inspect_written_pdf(const std::filesystem::path& path) {
    WrittenPdf w;
    std::error_code ec;
    w.size = std::filesystem::file_size(path, ec);
    // On failure file_size returns the largest value of its type, which would pass the size test
    // below, so it is set back to 0.
    if (ec) w.size = 0;
    w.pages = pdf_page_count(path);
    // Bytes on disk are not enough: MuPDF must also open the file and find at least one page, so a
    // damaged file with a size can still fail.
    w.ok = w.size > 0 && w.pages > 0;
    return w;
}

}  // namespace mirvalto::generation
