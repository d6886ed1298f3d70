#pragma once
// Reading our PDFs back in tests: MuPDF for pages, fields and text, and the
// command-line tools (qpdf, poppler) for what other readers make of them.
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

namespace mirvalto::test {

struct PdfFieldInfo {
    int page = 0;
    std::string name;
    std::string kind;  // text, checkbox, radio, combobox, ...
    int flags = 0;
    std::string value;
    int max_len = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // widget rectangle in PDF coordinates (origin bottom-left)
    bool has_appearance = false;
    std::string da;           // default appearance string
    std::string state;        // /AS of check boxes and radio buttons
};

struct PdfInfo {
    bool ok = false;
    std::string error;
    std::vector<std::pair<double, double>> page_sizes;
    std::string title;
    bool display_doc_title = false;
    bool need_appearances = true;
    std::vector<PdfFieldInfo> widgets;
    std::vector<std::string> page_text;  // MuPDF's text extraction per page
};

PdfInfo read_pdf(const std::filesystem::path& path);

// Runs a shell command; returns its standard output, sets `rc` to the exit status.
std::string run_command(const std::string& command, int* rc = nullptr);
std::string quote(const std::filesystem::path& p);

// The text of a PDF as pdftotext gives it, without the directional embedding
// marks it wraps runs in, and without trailing line and page breaks.
std::string page_text(const std::filesystem::path& pdf);
// Checks that text read back from a PDF is the typed sample: exactly, or, for
// samples with numbers or Latin runs inside right-to-left text, word by word
// (pdftotext sets such a run apart and takes the blanks and signs beside it
// along, by its own reordering of the page's visual text).
void expect_copies_back(const std::string& text, const std::string& sample);

// JPEG bytes from Qt's encoder (not ours), for fixtures.
std::string qt_jpeg(const QImage& img, int quality = 90);
std::string qt_png(const QImage& img);
// A small picture with gradients and edges, so that sizes behave like photos.
QImage test_picture(int width, int height, bool with_alpha = false);

// Decodes the first image XObject of `page` (0-based) with MuPDF to RGB.
QImage mupdf_first_image(const std::filesystem::path& path, int page);
// The raw (still encoded) stream bytes of the first image of a page.
std::string mupdf_first_image_raw_stream(const std::filesystem::path& path, int page);

}  // namespace mirvalto::test
