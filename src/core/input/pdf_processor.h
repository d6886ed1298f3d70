#pragma once
// Turns the pages of a PDF into PNG page images in a private folder of the
// process, with the metadata that marks each catalogue entry as a PDF page.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

#include "core/records/value.h"

namespace mirvalto {

struct PdfPageImage {
    std::string path;  // the PNG page image
    Value metadata;    // page_number, total_pages, original_pdf, dpi, width, height, is_pdf_page, temp_file
    QImage thumbnail;  // the grid's thumbnail of the page, when it was asked for
    bool reduced = false;  // drawn below DEFAULT_DPI to stay within the photo size limit (`dpi` says at what)
};

// Why a PDF as a whole could not be read, in Persian (MuPDF's own words go to the log).
inline constexpr const char* PDF_NEEDS_PASSWORD = "فایل با رمز عبور محافظت شده است و بدون رمز باز نمیشود";
inline constexpr const char* PDF_UNREADABLE = "فایل PDF خراب است یا خوانده نمیشود";

class PdfReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PDFProcessor {
public:
    static constexpr int DEFAULT_DPI = 300;
    static constexpr const char* FOLDER_PREFIX = "mirvalto_pdf_";

    using ProgressCallback = std::function<void(int page_number, int page_count)>;

    struct ExtractOptions {
        ProgressCallback progress;              // called before each page
        const std::atomic<bool>* stop = nullptr;  // set: no further page is started
        bool make_thumbnails = false;           // also make each page's grid thumbnail from the rendering
        long long max_pixels = 0;               // most pixels of one page image; 0: the photo limit
        int max_failed_run = 20;                // pages failing one after another before the rest is given up
    };

    // Makes the page folder under the system temporary folder.
    PDFProcessor();
    // Makes the page folder under `temp_root` instead (tests).
    explicit PDFProcessor(const std::filesystem::path& temp_root);
    PDFProcessor(const PDFProcessor&) = delete;
    PDFProcessor& operator=(const PDFProcessor&) = delete;

    // True for an existing file with the extension .pdf (any case) whose first
    // four bytes are "%PDF". Never throws.
    static bool is_pdf_file(const std::string& file_path);

    // Renders every page at DEFAULT_DPI into an RGB PNG, one page at a time,
    // calling `progress` before each; a page that would pass the photo size
    // limit there is drawn at the resolution that fits it. The pages are those
    // the page tree holds, never more than it declares. A missing or
    // page-less PDF gives an empty list; a PDF that cannot be opened, or only
    // with a password, throws PdfReadError with the Persian reason; a page
    // that fails is logged and skipped, and a long run of failing pages ends
    // the rendering with one log line.
    std::vector<PdfPageImage> extract_pages(const std::string& pdf_path, const ProgressCallback& progress = {});
    std::vector<PdfPageImage> extract_pages(const std::string& pdf_path, const ExtractOptions& options);

    // Deletes the listed page images. Only files that lie inside our page
    // folder are ever deleted (symbolic links resolved); any other path is left
    // alone with a log line, whatever its entry's metadata claims.
    void cleanup_temp_files(const std::vector<std::string>& file_paths);

    // True when `path` names a file inside our page folder.
    bool owns_file(const std::string& path) const;

    std::filesystem::path page_folder() const;

    // The folder that holds the page images of one PDF: a sub-folder named
    // from the PDF's resolved path, so that two PDFs with the same file name
    // never replace each other's pages while the same PDF always maps to the
    // same page images. Made (again) when missing.
    std::filesystem::path page_dir_for(const std::string& pdf_path);

    // "<stem>_Page_<NNNN>.png".
    static std::string page_image_name(const std::string& pdf_path, int page_number);

private:
    void make_folder(const std::filesystem::path& temp_root);
    std::filesystem::path ensure_folder();

    mutable std::mutex mutex_;
    std::filesystem::path temp_root_;
    std::filesystem::path folder_;
    bool fallback_ = false;  // the system temporary folder itself serves
};

// The one processor of the process, made on its first call from any thread.
PDFProcessor& get_pdf_processor();

}  // namespace mirvalto
