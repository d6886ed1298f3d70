#pragma once
// Our PDF writer. It streams: every object goes to the file as soon as it is
// complete, pages as they are ended, so a catalogue of hundreds of page images
// never sits in memory; only object offsets, the page list and the glyphs used
// per font are kept until close().
//
// Coordinates are PDF points with the origin at the page's bottom-left corner.
// Text is logical text (as the user reads it): the writer lays it out with
// the shared text layout and writes the shaped glyph ids, each line in a span
// that carries its logical text, and a ToUnicode map from the shaping
// clusters, so copying and searching give the text back as typed. Characters
// the font lacks come from the fallback fonts, embedded as their own fonts.
//
// A failure of the disk (it is full, the folder is read-only) throws
// FileError, whose text says so in Persian; every other failure (a bad image,
// a call out of order) throws PdfError. One writer belongs to one thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file_io.h"  // AtomicFile, write_file_atomically

class QImage;

namespace mirvalto {

namespace pdf {
struct FlateImage;
}

class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PdfColor {
    double r = 0, g = 0, b = 0;  // 0..1
    // "#RRGGBB" (the "#" may be left out); none for anything else.
    static std::optional<PdfColor> from_hex(std::string_view text);
    static PdfColor rgb255(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
    bool operator==(const PdfColor&) const = default;
};

struct PdfRect {
    double x = 0, y = 0, width = 0, height = 0;  // lower-left corner and size
    bool operator==(const PdfRect&) const = default;
};

// An image written into the file, to be drawn on any number of pages.
struct PdfImage {
    int id = -1;
    int width = 0;   // pixels
    int height = 0;
    bool valid() const { return id >= 0; }
};

enum class PdfBorderStyle { Solid, Dashed, Beveled, Inset, Underline };

// How a form widget looks. The border is drawn into the widget's appearance
// exactly when it has a colour and a width above 0.
struct PdfWidgetStyle {
    std::optional<PdfColor> border_color;
    std::optional<PdfColor> fill_color;
    double border_width = 1;
    PdfBorderStyle border_style = PdfBorderStyle::Inset;
};

struct PdfFieldFlags {
    bool readonly = false;
    bool required = false;
};

// A text field. `value` is logical text (as the user reads it).
struct PdfTextFieldOptions {
    std::string name;
    std::string tooltip;
    PdfRect rect;
    std::string value;
    std::string font = "Helvetica";  // a standard or registered font name
    double font_size = 12;
    PdfColor text_color;
    PdfWidgetStyle style;
    PdfFieldFlags flags;
    bool multiline = false;
    std::optional<int> max_length;  // written when above 0
};

struct PdfCheckBoxOptions {
    std::string name;
    std::string tooltip;
    PdfRect rect;
    bool checked = false;
    PdfColor check_color;
    PdfWidgetStyle style;
    PdfFieldFlags flags;
};

struct PdfRadioButton {
    std::string export_value;
    PdfRect rect;
    std::string tooltip;
};

// One radio group: one field with a widget per button, on the current page.
struct PdfRadioGroupOptions {
    std::string name;
    std::vector<PdfRadioButton> buttons;
    std::optional<std::string> selected;  // the export value that is on
    PdfColor button_color;
    PdfWidgetStyle style;
    PdfFieldFlags flags;
};

// A drop-down list; `value` should be one of `options`.
struct PdfChoiceFieldOptions {
    std::string name;
    std::string tooltip;
    PdfRect rect;
    std::vector<std::string> options;
    std::string value;
    std::string font = "Helvetica";
    double font_size = 12;
    PdfColor text_color;
    PdfWidgetStyle style;
    PdfFieldFlags flags;
};

class PdfWriter {
public:
    // The standard fonts every viewer has, always available by these names
    // (WinAnsi text only; other characters are drawn as "?").
    static constexpr const char* HELVETICA = "Helvetica";
    static constexpr const char* HELVETICA_BOLD = "Helvetica-Bold";

    PdfWriter();
    // Opens at once; throws FileError.
    explicit PdfWriter(const std::filesystem::path& path);
    // Writes into the temporary sibling `file` made (its own descriptor, not
    // its name); commit the file after close().
    explicit PdfWriter(AtomicFile& file);
    // A writer that was not closed leaves an incomplete file behind; write to
    // a temporary sibling (AtomicFile) so that nothing half-written replaces a file.
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Creates or truncates the file (a symbolic link there is refused, not
    // followed) and writes the header.
    void open(const std::filesystem::path& path);
    void open(AtomicFile& file);
    bool is_open() const;
    // The file being written (for an AtomicFile, its target).
    const std::filesystem::path& path() const;

    // The document title (any Unicode text); viewers show it instead of the file name.
    void set_title(const std::string& utf8_title);
    // Deflate level for content streams and lossless images (1..12 with
    // libdeflate, 1..9 with zlib).
    void set_compression_level(int level);

    // --- pages ---
    void begin_page(double width, double height);
    void end_page();
    bool page_open() const;
    // Pages begun so far (the current one included).
    int page_count() const;
    double page_width() const;
    double page_height() const;

    // --- fonts ---
    // Registers a TrueType font under `name` (also usable in form fields).
    // Registering a name again replaces nothing and returns false; the same
    // file under another name becomes a second name of the same PDF font.
    bool register_truetype_font(const std::string& name, const std::filesystem::path& file, int face_index = 0);
    bool has_font(const std::string& name) const;
    // Embed this font whole instead of a subset (a font users type with).
    void embed_whole_font(const std::string& name);
    // Adds the font, embedded whole, to the form's default resources so that
    // viewers have it when users type into fields.
    void add_form_font(const std::string& name);
    // Pen advance in points of a line of logical text set in `font` at `size`.
    double text_width(const std::string& font, double size, const std::string& text) const;
    // True when the font has a glyph for every character of the text.
    bool font_covers(const std::string& font, const std::string& text) const;
    // Ascent and descent in points at `size` (descent is negative).
    double font_ascent(const std::string& font, double size) const;
    double font_descent(const std::string& font, double size) const;

    // --- drawing on the current page ---
    // One line of logical text; (x, y) is the start of its baseline.
    void draw_text(const std::string& font, double size, double x, double y, const std::string& text,
                   const PdfColor& color = {});
    void draw_line(double x1, double y1, double x2, double y2, const PdfColor& color = {}, double line_width = 1);
    void draw_rect(const PdfRect& rect, const std::optional<PdfColor>& stroke, const std::optional<PdfColor>& fill,
                   double line_width = 1);
    void draw_image(const PdfImage& image, double x, double y, double width, double height);
    // The image through a full placement matrix [a b c d e f]: the image's
    // unit square (first row at the top, v = 1) goes to
    // (a*u + c*v + e, b*u + d*v + f). Turns and mirrors a picture on the page
    // without touching its encoded data.
    void draw_image_matrix(const PdfImage& image, double a, double b, double c, double d, double e, double f);

    // --- images (written at once, usable on any later page) ---
    // JPEG bytes embedded unchanged; grey, RGB and CMYK (Adobe's inverted CMYK
    // included). Throws PdfError for bytes that are not such a JPEG.
    PdfImage add_jpeg(std::string_view jpeg_bytes);
    // Pixels compressed losslessly; transparency becomes a soft mask. The
    // writer keeps one page encoder (page_encoder.h) for all its images.
    PdfImage add_image(const QImage& image);
    // An image a LosslessPageEncoder already made (on any thread), written as it is.
    PdfImage add_flate_image(const pdf::FlateImage& image);
    // The same, the data handed over: large data goes to the file on the
    // shared task pool, in parallel chunks at the place kept for it, while
    // the writer goes on (at most a bounded amount waits). A failure to
    // write it is thrown as FileError by a later call or by close(), which
    // returns only once every byte is in the file.
    PdfImage add_flate_image(pdf::FlateImage&& image);
    // Threads add_image may compress one large image with: the calling thread
    // and the shared task pool, done within the call. 0 (the default): as
    // many as a pixel job gets; 1 when pages are encoded in parallel elsewhere.
    void set_image_threads(int threads);
    // An encoded image file: JPEG as it is, a PNG whose data a viewer reads
    // directly as it is, anything else (and PNGs with transparency) decoded
    // and compressed losslessly. The pixels are taken as stored: no
    // orientation tag is applied.
    PdfImage add_encoded_image(std::string_view file_bytes);

    // --- form fields on the current page ---
    // A name with dots is a place in the form's field tree: "f_text.3" is a
    // field "3" under the node "f_text", so fields that share "f_text" still
    // keep their own values (fields of one full name are one field).
    void add_text_field(const PdfTextFieldOptions& options);
    void add_check_box(const PdfCheckBoxOptions& options);
    void add_radio_group(const PdfRadioGroupOptions& options);
    void add_choice_field(const PdfChoiceFieldOptions& options);
    // Fields added so far (nodes of the field tree not counted).
    int field_count() const;

    // Ends the open page, writes the fonts, the form, the catalogue, the
    // cross-reference table and the trailer, and flushes the file to disk.
    void close();

private:
    void start_file();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mirvalto
