#pragma once
// The rules of the generate step that need no window: the default output
// file name, the JPEG quality of a run, the catalogue summary, how progress
// reads, and the page count of a written PDF.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/records/catalog_config.h"
#include "core/records/image_model.h"

namespace mirvalto {
struct PdfRunResult;
}

namespace mirvalto::generation {

// A file-name stem: blanks trimmed, every run of characters other than
// letters and digits of any script (with their marks and the zero-width
// non-joiner), "_", "-" and the blank made one "_", then every blank a "_";
// "catalog" when nothing is left.
std::string safe_filename(const std::string& name);
// safe_filename of the catalogue name (of "catalog" when it is empty) + ".pdf".
std::string default_output_file_name(const std::string& catalog_name);

// The summary's name of a template.
std::string template_display_name(const std::string& template_id);

// Bytes as megabytes with two decimals ("1.50").
std::string format_megabytes(std::uintmax_t bytes);
std::string format_megabytes(double megabytes);

// The summary lines; either pointer may be null (not held by the context).
std::vector<std::string> summary_lines(const CatalogConfig* config, const ImageList* images);
// The lines joined by line breaks, or "اطلاعاتی موجود نیست" when there is none.
std::string summary_text(const CatalogConfig* config, const ImageList* images);

// The three lines of the success window: the path, the page count and the
// size, the path and the size each one left-to-right run inside its Persian
// line ("/home/user/a.pdf" and "94.03 MB" keep their order).
std::vector<std::string> success_lines(const std::string& pdf_path, int page_count, double size_mb);
// The same for a run that left something out: the count reads "n از m"
// (pages written of pages planned), then the left-out pages, each as its
// number, name and reason (at most SKIPPED_NAMES_SHOWN named, the rest
// counted), then a "⚠️" line per part of the catalogue it could not make.
// A complete run gives the three lines above.
inline constexpr int SKIPPED_NAMES_SHOWN = 8;
std::vector<std::string> success_lines(const std::string& pdf_path, int page_count, double size_mb,
                                       const PdfRunResult& result);
// Nothing left out: no page skipped, no part of the catalogue missing.
bool run_is_complete(const PdfRunResult& result);

// What the progress bar and its status line show for one progress report.
struct ProgressView {
    double fraction = 0;  // 0..1
    std::string status;
};
ProgressView progress_view(long long current, long long total);

// The number of pages of a PDF file (read with MuPDF), or -1 when it cannot be read.
int pdf_page_count(const std::filesystem::path& path);

// What a finished run left at its target. Only a non-empty file with pages in
// it counts as written: that is what a viewer can open.
struct WrittenPdf {
    bool ok = false;
    int pages = -1;
    std::uintmax_t size = 0;
};
WrittenPdf inspect_written_pdf(const std::filesystem::path& path);

}  // namespace mirvalto::generation
