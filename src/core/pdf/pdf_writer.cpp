/*
 * Writes a PDF front to back: each object goes to the file once its content is known, and its byte
 * offset is kept for the cross-reference table that close() puts at the end. Callers open a file,
 * begin a page, draw on it or add fields, end it, and repeat; page content gathers in memory until
 * end_page, while images and field appearances are written as they are added. Objects refer to
 * each other by numbers taken early with reserve(), so fonts, form nodes and the page tree can
 * wait for close(), when the glyphs used and the children are known. All state sits in one Impl,
 * whose `pos` and `offsets` must agree with the bytes in the file. Large image data may be written
 * by pool jobs at places set aside for it, and close() waits for them before it syncs the file.
 */
#include "core/pdf/pdf_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include "core/config/config.h"
#include "core/pdf/pdf_font.h"
#include "core/pdf/page_encoder.h"
#include "core/pdf/pdf_image.h"
#include "core/pdf/pdf_syntax.h"
#include "core/tasks/task_runner.h"
#include "core/text/text_layout.h"
#include "core/text/text_utils.h"
#include "core/util/hex_colour.h"

namespace mirvalto {

using pdf::num;

// Gives nullopt when read_hex_colour rejects the text; the options passed let it trim blanks and
// do without the leading "#", but hold it to an exact length.
std::optional<PdfColor> PdfColor::from_hex(std::string_view text) {
    const auto rgb = read_hex_colour(text, {.trim_blanks = true, .hash_required = false, .exact_length = true});
    if (!rgb) return std::nullopt;
    return rgb255((*rgb)[0], (*rgb)[1], (*rgb)[2]);
}

namespace {

// Field flags of the form dictionary.
constexpr int FF_READONLY = 1;
constexpr int FF_REQUIRED = 1 << 1;
// PDF numbers flag bits from 1, so the flag the standard calls bit 13 is 1 << 12 here; the other
// shifts are one less than their bit numbers in the same way.
constexpr int FF_MULTILINE = 1 << 12;
constexpr int FF_NO_TOGGLE_TO_OFF = 1 << 14;
constexpr int FF_RADIO = 1 << 15;
constexpr int FF_COMBO = 1 << 17;
// An annotation flag, written to /F and not to be mixed with the field flags of /Ff. Without it a
// viewer shows the widget on screen but leaves it out when printing.
constexpr int ANNOT_PRINT = 4;

// Red as a fill gives "1 0 0 rg", as a stroke "1 0 0 RG". PDF keeps the two colours apart in the
// graphics state, so a shape that is filled and stroked needs both. No separator follows; callers
// add their own.
std::string colour_op(const PdfColor& c, bool stroke) {
    return num(c.r, 3) + " " + num(c.g, 3) + " " + num(c.b, 3) + (stroke ? " RG" : " rg");
}

std::string colour_array(const PdfColor& c) {
    std::string s = "[";
    return s + num(c.r, 3) + " " + num(c.g, 3) + " " + num(c.b, 3) + "]";
}

// PDF rectangles hold two corners, not a corner and a size: x 10, y 20, width 100, height 30
// becomes "[10 20 110 50]".
std::string rect_array(const PdfRect& r) {
    return "[" + num(r.x) + " " + num(r.y) + " " + num(r.x + r.width) + " " + num(r.y + r.height) + "]";
}

// The generation number is 0 throughout, matching begin_object and the cross-reference entries,
// since an object is never replaced within the file.
std::string ref(int obj) { return std::to_string(obj) + " 0 R"; }

int field_flags(const PdfFieldFlags& f) {
    return (f.readonly ? FF_READONLY : 0) | (f.required ? FF_REQUIRED : 0);
}

std::string border_style_name(PdfBorderStyle s) {
    switch (s) {
        case PdfBorderStyle::Solid: return "/S";
        case PdfBorderStyle::Dashed: return "/D";
        case PdfBorderStyle::Beveled: return "/B";
        case PdfBorderStyle::Inset: return "/I";
        case PdfBorderStyle::Underline: return "/U";
    }
    // Reached only by a value outside the enumeration; such a border is treated as solid.
    return "/S";
}

// Both a colour and a positive width are needed. Frame, inset and the widget's dictionary all ask
// this one test, so they agree on whether a border exists.
bool has_border(const PdfWidgetStyle& s) { return s.border_color && s.border_width > 0; }

// Code points that are never drawn: controls and the zero-width no-break space.
bool skipped_code_point(char32_t c) { return c < 0x20 || c == 0x7F || c == 0xFEFF; }

// UTC, which the closing "Z" states, so the result does not depend on the machine's time zone. The
// text is 17 characters long and fits the buffer with its terminator.
std::string pdf_date_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &tm);
    return buf;
}

}  // namespace

namespace {
// Handed-over image data is written in chunks of this size (smaller data is
// written at once), and at most this much waits to be written.
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 20;
constexpr std::size_t PENDING_WRITE_LIMIT = std::size_t{64} << 20;
}  // namespace

// Everything one document needs. open() replaces the whole object, so no field has to be reset by
// hand between documents.
struct PdfWriter::Impl {
    // One font of the document, found by index from pages and appearances. An index stays good for
    // the document's life because slots are only appended; a reference to a slot does not survive
    // an append, since the vector may move its elements.
    struct FontSlot {
        std::string name;
        // Content streams written early already name this key, so it must not change once the slot
        // exists.
        std::string key;  // resource name, the same in pages, appearances and the form
        bool standard = false;
        std::string base_font;  // standard fonts
        bool bold = false;
        std::unique_ptr<pdf::TrueTypeFont> ttf;
        // Left empty when the path could not be resolved; such a slot never matches a later
        // registration.
        std::string source;                // canonical file path and face, for aliases
        std::string file;                  // the font file, laid out with the shared text layout
        std::vector<std::string> aliases;  // other names registered for the same file
        // 0 means nothing has asked for the font, and write_fonts then leaves it out of the file.
        int obj = 0;  // reserved on first use
        // Glyph id to the text it stood for when first drawn. The keys choose the glyphs of the
        // subset, and the values become the ToUnicode map, so a glyph drawn without an entry here
        // would not be asked for in the subset.
        std::map<std::uint16_t, std::u32string> used;
        // Embed all glyphs instead of a subset. Set on request, for form fonts, or when subsetting
        // fails.
        bool whole = false;
        // List the font in the form's /DR resources, where a field's /DA string looks its key up.
        bool in_form = false;
    };
    // An image already written to the file; PdfImage::id is the index of its slot.
    struct ImageSlot {
        int obj = 0;
        std::string key;
    };
    // The page being built. Its sets hold indexes into `fonts` and `images`, so a font or image
    // used many times is listed once in the resources; `annots` holds object numbers of widgets.
    struct Page {
        int obj = 0;
        double width = 0, height = 0;
        std::string content;
        std::set<int> fonts;
        std::set<int> images;
        std::vector<int> annots;
    };

    // Null before open and after close, which is how the methods that write tell that there is no
    // document to write to.
    std::FILE* file = nullptr;
    std::filesystem::path path;
    // Large image data handed over whole goes to the file on the shared
    // pool, in chunks at the places kept for it, while this writer goes on:
    // filling the page cache is then no longer one thread's work.
    struct PendingWrite {
        // One chunk given to the pool, with its size so that pending_bytes can be lowered when it
        // is done.
        TaskHandle job;
        std::size_t bytes = 0;
    };
    std::deque<PendingWrite> pending;
    std::size_t pending_bytes = 0;
    // The errno of the first failed pool write, 0 while all is well. Shared with the jobs, which
    // read it to stop early once another chunk has failed.
    std::shared_ptr<std::atomic<int>> write_error = std::make_shared<std::atomic<int>>(0);
    // Place of the next byte in the file, counted here instead of asked from the stream. It
    // includes data that pool jobs have yet to write, so offsets recorded from it are final.
    std::uint64_t pos = 0;
    // The first entry belongs to object 0, which PDF reserves for the free list, so real objects
    // start at 1. Using 0 for "not written" is unambiguous because the header comes first in the
    // file.
    std::vector<std::uint64_t> offsets{0};  // by object number; 0 = not written yet
    // In the order the pages were begun, which is the order of the pages in the document.
    std::vector<int> page_objs;
    std::optional<Page> page;
    std::vector<FontSlot> fonts;
    std::vector<ImageSlot> images;
    // The form's field tree. A name with dots ("f_text.3") is a field
    // "3" under a node "f_text": fields of one full name are one field to
    // a viewer, so each page's copy of a template field is its own child
    // of the field id.
    struct FieldNode {
        // The node's own part of the name, without the parts above it.
        std::string partial;
        int obj = 0;
        int parent = 0;  // 0: a top-level node
        std::vector<int> kids;
    };
    std::vector<int> fields;  // top-level fields and nodes, in order of first use
    std::vector<FieldNode> nodes;
    // Full dotted name to an index into `nodes`. An index stays valid when `nodes` grows, where a
    // pointer would not.
    std::map<std::string, size_t> node_by_name;
    // Full names given to fields so far; a later name may not use one of them as a node.
    std::set<std::string> terminal_names;
    int terminal_count = 0;
    std::string title;
    // Used by stream_object for page content, appearances and font data; the image encoder is not
    // given it.
    int level = pdf::DEFAULT_DEFLATE_LEVEL;
    // Lossless images: one encoder and one output buffer, kept from image to image.
    std::unique_ptr<pdf::LosslessPageEncoder> encoder;
    // Overwritten by each encode, so its data must be in the file before the next one starts.
    pdf::FlateImage encoded;
    int image_threads = 0;
    int catalog_obj = 0, pages_obj = 0, info_obj = 0;
    // The jobs write through this file's raw descriptor. Closing first would let them fail, or
    // write into another file that was given the same descriptor number, so the queue is emptied
    // before fclose.
    ~Impl() {
        wait_for_writes(0);
        if (file) std::fclose(file);
    }

    // Waits until the data still to be written holds at most `limit` bytes.
    void wait_for_writes(std::size_t limit) {
        // Takes jobs oldest first. With a limit of 0 it empties the queue, and with nothing
        // pending it returns at once.
        while (!pending.empty() && pending_bytes > limit) {
            pending.front().job.wait();
            if (!pending.front().job.succeeded()) {
                int expected = 0;
                // Covers a job that did not run to its end and so left no errno of its own. The
                // exchange stores EIO only over 0, which keeps an earlier and more telling error.
                write_error->compare_exchange_strong(expected, EIO);
            }
            pending_bytes -= pending.front().bytes;
            pending.pop_front();
        }
    }
    // Every handed-over byte is in the file, or the first failure is thrown.
    void finish_writes() {
        // The error is read after the wait, because a job still running could set it later.
        wait_for_writes(0);
        if (const int e = write_error->load()) throw FileError(FileAction::Write, path, e);
    }
    // `data` at the current place, written by the pool; the file's place
    // moves past it at once.
    void write_on_pool(std::shared_ptr<const std::string> data) {
        // A write that failed earlier is reported here, so a long document stops near the failure
        // and not only in close().
        if (const int e = write_error->load()) throw FileError(FileAction::Write, path, e);
        // Bytes still in the stream's buffer belong before this data. They are flushed so that the
        // stream's place is the file's place when the seek skips over the gap.
        if (std::fflush(file) != 0) throw FileError(FileAction::Write, path, errno ? errno : EIO);
        const std::uint64_t at = pos;
        // Leaves a gap of exactly the data's size for the jobs to fill. The next write through the
        // stream, such as "endstream", then lands behind it: with pos at 1000 and 3000000 bytes of
        // data it starts at 3001000.
        if (::fseeko(file, static_cast<off_t>(data->size()), SEEK_CUR) != 0)
            throw FileError(FileAction::Write, path, errno ? errno : EIO);
        pos += data->size();
        // Bounded: a writer far ahead of the disk waits for it.
        wait_for_writes(PENDING_WRITE_LIMIT);
        const int fd = ::fileno(file);
        // 2.5 MiB of data becomes three jobs of 1, 1 and 0.5 MiB. Each job holds a share of the
        // data, which is freed when the last one lets go of it.
        for (std::size_t off = 0; off < data->size(); off += WRITE_CHUNK) {
            const std::size_t n = std::min(WRITE_CHUNK, data->size() - off);
            auto error = write_error;
            TaskHandle job = TaskRunner::shared().submit([data, fd, at, off, n, error](const CancelToken&) {
                std::size_t done = 0;
                while (done < n && error->load() == 0) {
                    // pwrite takes its place as an argument and leaves the descriptor's own offset
                    // alone, so jobs can run at once and beside the stream without moving each
                    // other's position.
                    const ssize_t w = ::pwrite(fd, data->data() + off + done, n - done,
                                               static_cast<off_t>(at + off + done));
                    // A signal cut the call short before anything was written; the same bytes are
                    // tried again.
                    if (w < 0 && errno == EINTR) continue;
                    // Zero bytes written counts as a failure too, else the loop would never end;
                    // it sets no errno, so EIO stands in.
                    if (w <= 0) {
                        int expected = 0;
                        error->compare_exchange_strong(expected, w < 0 ? errno : EIO);
                        return;
                    }
                    // A short write is allowed; the loop goes on with the rest of the chunk.
                    done += static_cast<std::size_t>(w);
                }
            });
            pending.push_back({std::move(job), n});
            pending_bytes += n;
        }
    }

    // ---- low-level output ----
    void write(std::string_view s) {
        // All output through the stream passes here, so this one check guards the helpers below,
        // and `pos` grows by exactly what was accepted.
        if (!file) throw PdfError("the PDF is not open");
        if (!s.empty() && std::fwrite(s.data(), 1, s.size(), file) != s.size())
            throw FileError(FileAction::Write, path, errno ? errno : EIO);
        pos += s.size();
    }
    // Hands out the next object number without writing anything. The object can be referred to at
    // once and written later, in any order; close() fills in those that never were.
    int reserve() {
        offsets.push_back(0);
        return static_cast<int>(offsets.size() - 1);
    }
    void begin_object(int obj) {
        // Must run right before the object's first byte, since the cross-reference entry has to
        // point at the "N" of "N 0 obj". Objects cannot nest, so whatever a body refers to is
        // reserved or written beforehand.
        offsets[static_cast<size_t>(obj)] = pos;
        write(std::to_string(obj) + " 0 obj\n");
    }
    void object(int obj, const std::string& body) {
        begin_object(obj);
        write(body);
        write("\nendobj\n");
    }
    // A stream object; `dict` holds the entries besides /Length and /Filter.
    void stream_object(int obj, const std::string& dict, std::string_view data, bool compress) {
        std::string packed;
        std::string filter;
        // For very short data the filter entry and the compressed framing cost about as much as
        // they save, so up to 64 bytes stay plain.
        if (compress && data.size() > 64) {
            packed = pdf::deflate(data, level);
            // `data` now views `packed`, which lives to the end of the function; /Length below
            // therefore counts the compressed bytes.
            data = packed;
            filter = " /Filter /FlateDecode";
        }
        begin_object(obj);
        write("<<" + dict + filter + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
        write(data);
        write("\nendstream\nendobj\n");
    }
    // A stream whose data is already encoded (`filter` names how).
    void raw_stream_object(int obj, const std::string& dict, std::string_view data) {
        // Writes before it returns, so the caller may reuse or free the bytes afterwards.
        // add_image relies on this for its shared buffer.
        begin_object(obj);
        write("<<" + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
        write(data);
        write("\nendstream\nendobj\n");
    }
    // The same with data the writer may keep until it is written.
    void raw_stream_object(int obj, const std::string& dict, std::shared_ptr<const std::string> data) {
        // A small block is not worth a flush, a seek and a job, so it goes through the stream like
        // any other text.
        if (data->size() < WRITE_CHUNK) {
            raw_stream_object(obj, dict, std::string_view(*data));
            return;
        }
        begin_object(obj);
        write("<<" + dict + " /Length " + std::to_string(data->size()) + " >>\nstream\n");
        write_on_pool(std::move(data));
        write("\nendstream\nendobj\n");
    }

    // Gives the open page or throws, naming the operation in the message. The reference ends with
    // the page, when end_page resets it.
    Page& current_page(const char* what) {
        if (!page) throw PdfError(std::string(what) + " needs an open page");
        return *page;
    }

    // ---- fonts ----
    int find_font(const std::string& name) const {
        // Own names and aliases are searched alike, so two names for one file lead to the same
        // slot. -1 if neither matches.
        for (size_t i = 0; i < fonts.size(); ++i) {
            if (fonts[i].name == name) return static_cast<int>(i);
            for (const auto& a : fonts[i].aliases)
                if (a == name) return static_cast<int>(i);
        }
        return -1;
    }
    // Keeps ASCII letters and digits only, so the key can stand in content after a "/" without
    // escapes. "My Font" gives "MyFont"; if that is taken, "MyFont2", then "MyFont3". A name with
    // no such characters starts from "F".
    std::string unique_key(std::string base) {
        std::string k;
        for (char c : base)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) k.push_back(c);
        if (k.empty()) k = "F";
        std::string candidate = k;
        for (int n = 2;; ++n) {
            bool taken = false;
            for (const auto& f : fonts)
                if (f.key == candidate) taken = true;
            if (!taken) return candidate;
            candidate = k + std::to_string(n);
        }
    }
    // Gives the slot of a built-in font, making it on first use. Such a slot has no file and no
    // TrueTypeFont, so code must test `standard` before it touches `ttf`.
    int standard_font(const std::string& name) {
        int i = find_font(name);
        if (i >= 0) return i;
        FontSlot s;
        s.name = name;
        s.standard = true;
        s.base_font = name;
        s.bold = name == HELVETICA_BOLD;
        // The short keys are the customary ones for form fonts; the /DA that close() writes for
        // the form names "Helv" directly and depends on this spelling.
        s.key = name == HELVETICA ? "Helv" : name == HELVETICA_BOLD ? "HeBo" : name == "ZapfDingbats" ? "ZaDb" : unique_key(name);
        fonts.push_back(std::move(s));
        return static_cast<int>(fonts.size() - 1);
    }
    // For callers that will draw or set fields: the known standard fonts come into being here, and
    // any other unregistered name throws.
    int font_index(const std::string& name) {
        int i = find_font(name);
        if (i >= 0) return i;
        if (name == HELVETICA || name == HELVETICA_BOLD || name == "ZapfDingbats") return standard_font(name);
        throw PdfError("unknown font: " + name);
    }
    // The lookup for measuring, which must not add a slot. Its callers take -1 as "standard font
    // without a slot" and work from the font's name.
    int font_index_const(const std::string& name) const {
        int i = find_font(name);
        if (i < 0 && name != HELVETICA && name != HELVETICA_BOLD) throw PdfError("unknown font: " + name);
        return i;  // -1 for a standard font not yet used
    }
    int font_obj(FontSlot& f) {
        // Reserving is also the mark of use: write_fonts skips a slot whose number is still 0.
        // Pages can refer to the font long before it is written.
        if (f.obj == 0) f.obj = reserve();
        return f.obj;
    }

    static unsigned char win_ansi(char32_t c) {
        // In these two ranges the byte equals the code point: U+00E9 gives 0xE9, while a Cyrillic
        // letter such as U+0416 gives "?".
        if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
        return '?';
    }
    // The sum is in thousandths of the font size, so callers multiply by size / 1000: a sum of
    // 2000 at size 12 is 24 points. It skips and replaces the same characters as
    // encode_standard_text, so the measured width is that of the bytes drawn.
    static double standard_width(bool bold, const std::u32string& text) {
        double w = 0;
        for (char32_t c : text)
            if (!skipped_code_point(c)) w += pdf::helvetica_width(win_ansi(c), bold);
        return w;
    }

    // The string operand that draws `text` in a standard font (WinAnsi; other
    // characters become "?"). TrueType text goes through the text layout.
    static std::string encode_standard_text(const std::u32string& text) {
        std::string bytes;
        for (char32_t c : text)
            if (!skipped_code_point(c)) bytes.push_back(static_cast<char>(win_ansi(c)));
        return pdf::literal_string(bytes);
    }
    // In thousandths of the font size, above the baseline. A null slot means a standard font not
    // used yet, which gets the same constant as one that is.
    double ascent_of(const FontSlot* f, const std::string& name) const {
        if (!f || f->standard) return name == HELVETICA_BOLD ? 718 : 718;
        return f->ttf->ascent();
    }
    // Negative, as it lies below the baseline: -207 at size 10 is -2.07 points. Line heights are
    // therefore ascent minus descent.
    double descent_of(const FontSlot* f) const {
        if (!f || f->standard) return -207;
        return f->ttf->descent();
    }

    // The slot of a font file that shaped text falls back on; registered on
    // first use under a name no caller can take. -1 for a font a PDF cannot
    // embed (colour bitmaps).
    int fallback_slot(const std::string& file) {
        // Also finds a font the caller registered from the same path, so text set directly and
        // text reached by fallback share one embedded font.
        for (size_t i = 0; i < fonts.size(); ++i)
            if (!fonts[i].standard && fonts[i].file == file) return static_cast<int>(i);
        FontSlot s;
        // The path is part of the name, so each fallback file has a name of its own.
        s.name = std::string("\x01") + "fallback:" + file;
        s.file = file;
        try {
            s.ttf = std::make_unique<pdf::TrueTypeFont>(file, 0);
        } catch (const std::exception&) {
            return -1;
        }
        s.key = unique_key(std::filesystem::path(file).stem().string());
        fonts.push_back(std::move(s));
        return static_cast<int>(fonts.size() - 1);
    }

    // The set starts from the font's own file, so the glyph ids that come back for that face fit
    // the font embedded from it.
    text::FontSet font_set_of(const FontSlot& f) const { return text::make_font_set(f.file, false, false); }

    // A line of logical text laid out with the shared text layout, in font `fi`
    // and the fallbacks behind it.
    text::ShapedLine shape(int fi, double size, const std::u32string& logical, std::optional<bool> rtl = std::nullopt) {
        return text::shape_line(logical, font_set_of(fonts[static_cast<size_t>(fi)]), size, rtl);
    }

    // Glyph ids at their shaped positions, the line's pen start at (x, y),
    // in visual order, as readers expect untagged text: they take a line's
    // characters left to right and put right-to-left runs back into reading
    // order themselves, character by character. Each word (the glyphs of one
    // direction up to white space) is a span that carries its own text, so
    // marks, hidden joiners, ligatures and mirrored brackets come back as
    // typed; the text of a right-to-left word is given last to first, the
    // order that survives the reader's reordering. A word of one glyph for one
    // character is read through its font's ToUnicode map (built from the
    // shaping clusters) when that glyph id stands for nothing else. A
    // character the PDF cannot draw (an emoji picture) keeps its text on an
    // invisible blank. The fonts drawn with are added to `used`.
    std::string glyph_ops(int fi, double x, double y, const text::ShapedLine& line, const PdfColor& color,
                          std::set<int>& used) {
        std::string o = "BT " + colour_op(color, false) + "\n";
        // A copy, because fallback_slot may append to `fonts` and move the slots while the line is
        // being drawn.
        const std::string own = fonts[static_cast<size_t>(fi)].file;
        // Slot per face of this line: -2 not looked up yet, -1 cannot be embedded. Keeping the -1
        // saves another attempt to load the same file for each glyph.
        std::vector<int> slot_of(line.fonts.faces.size(), -2);
        auto slot_for = [&](std::uint16_t face) {
            int& slot = slot_of[face];
            if (slot == -2) {
                const std::string& file = line.fonts.faces[face]->path();
                slot = file == own ? fi : fallback_slot(file);
            }
            return slot;
        };
        int current = -1;
        // Reserves the font's object and adds it to `used`, so the font is both written at close
        // and listed in the resources of whoever asked for the text. Nothing happens when the slot
        // is already current.
        auto select = [&](int slot) {
            if (slot == current) return;
            FontSlot& f = fonts[static_cast<size_t>(slot)];
            font_obj(f);
            used.insert(slot);
            o += "/" + f.key + " " + num(line.size) + " Tf ";
            current = slot;
        };
        // The matrix sets an absolute place for each glyph, so the widths in the font do not shift
        // what follows. The code is the glyph id in two bytes, high byte first, as Identity-H
        // reads it: glyph 291 is <0123>.
        auto show = [&](std::uint16_t gid, double gx, double gy) {
            const std::string code{static_cast<char>(gid >> 8), static_cast<char>(gid & 0xFF)};
            return "1 0 0 1 " + num(x + gx) + " " + num(y + gy) + " Tm " + pdf::hex_string(code) + " Tj";
        };
        const auto& gl = line.glyphs;
        size_t k = 0;
        while (k < gl.size()) {
            // A word: glyphs of one direction up to the next white space.
            size_t e = k + 1;
            // A white-space glyph stays a group of its own. For "ab cd" in one direction the
            // groups are the glyphs of "ab", the space, and the glyphs of "cd".
            if (!gl[k].space)
                while (e < gl.size() && !gl[e].space && gl[e].rtl == gl[k].rtl) ++e;
            // The ranges of source text behind the glyphs. A letter and its mark may share one
            // range and glyphs may come in visual order, so ranges are sorted and made unique:
            // (3,4), (0,2), (0,2) becomes (0,2), (3,4), and each character is told once, in
            // logical order.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> clusters;
            for (size_t j = k; j < e; ++j) clusters.emplace_back(gl[j].cluster, gl[j].cluster_end);
            std::sort(clusters.begin(), clusters.end());
            clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
            std::u32string word;
            for (const auto& [b, c] : clusters) word += line.text.substr(b, c - b);
            std::u32string told = word;
            if (gl[k].rtl) std::reverse(told.begin(), told.end());
            std::string shown;
            // Whether plain extraction through ToUnicode gives the right text. It begins true only
            // for one glyph that stands for one character; a ligature or a base with a mark fails
            // at once and gets a span.
            bool mapped = e - k == 1 && word.size() == 1;
            for (size_t j = k; j < e; ++j) {
                // Codes are two bytes wide, so a glyph id above 0xFFFF has no code and counts as
                // not drawable.
                const int slot = gl[j].id <= 0xFFFF ? slot_for(gl[j].face) : -1;
                if (slot < 0) {
                    mapped = false;
                    continue;
                }
                select(slot);
                FontSlot& f = fonts[static_cast<size_t>(slot)];
                const auto gid = static_cast<std::uint16_t>(gl[j].id);
                const std::u32string cluster = line.cluster_text(gl[j]);
                if (!cluster.empty()) {
                    // The first text seen for a glyph stays. If the glyph was entered earlier for
                    // another text, the map would give the wrong one here, so this word carries
                    // its own text instead.
                    auto [it, fresh] = f.used.emplace(gid, cluster);
                    if (!fresh && it->second != cluster) mapped = false;
                }
                shown += show(gid, gl[j].x, gl[j].y) + "\n";
            }
            if (shown.empty() && !gl[k].space) {
                // Nothing drawable (an emoji picture): an invisible blank carries the text.
                const std::uint32_t blank = fonts[static_cast<size_t>(fi)].ttf->glyph_for(U' ');
                select(fi);
                // Rendering mode 3 paints nothing but keeps the text selectable; mode 0 comes back
                // right after it, so later glyphs in this text object are filled again.
                shown = "3 Tr " + show(static_cast<std::uint16_t>(blank), gl[k].x, gl[k].y) + " 0 Tr\n";
                mapped = false;
            }
            // White space goes without a span even when it is not `mapped`; readers take word gaps
            // from it or from the positions.
            if (mapped || gl[k].space) o += shown;
            else
                o += "/Span << /ActualText " + pdf::hex_string("\xFE\xFF" + pdf::utf16be(told)) + " >> BDC\n" + shown +
                     "EMC\n";
            k = e;
        }
        return o + "ET\n";
    }

    // "BT ... ET" drawing one line of a standard font at (x, y) in an appearance or page content.
    std::string text_ops(int fi, double size, double x, double y, const std::u32string& text, const PdfColor& color) {
        FontSlot& f = fonts[static_cast<size_t>(fi)];
        font_obj(f);
        return "BT /" + f.key + " " + num(size) + " Tf " + colour_op(color, false) + " " + num(x) + " " + num(y) +
               " Td " + encode_standard_text(text) + " Tj ET\n";
    }

    // Runs once, from close(): drawing later would add glyphs that a subset already written lacks.
    void write_fonts() {
        for (auto& f : fonts) {
            // A form font may never have been drawn with, yet the form's resources refer to it, so
            // it gets its number here. Without any field there is no form, and the font is left
            // out unless a page used it.
            if (f.in_form && !fields.empty()) font_obj(f);
            if (f.obj == 0) continue;
            if (f.standard) {
                std::string d = "<< /Type /Font /Subtype /Type1 /BaseFont " + pdf::name(f.base_font);
                // These two fonts hold symbols under their own built-in encoding; a Latin one
                // would point their codes at glyphs they do not have.
                if (f.base_font != "ZapfDingbats" && f.base_font != "Symbol") d += " /Encoding /WinAnsiEncoding";
                object(f.obj, d + " >>");
                continue;
            }
            write_truetype(f);
        }
    }

    // Writes the five linked objects of an embedded font: the Type0 font, its CID font, the
    // descriptor, the font program and the ToUnicode map. Page content already holds original
    // glyph ids and the map from CID to glyph is Identity, so a subset has to keep glyph ids
    // unchanged.
    void write_truetype(FontSlot& f) {
        const pdf::TrueTypeFont& ttf = *f.ttf;
        std::vector<std::uint16_t> glyphs;
        std::map<std::uint16_t, std::u32string> to_unicode;
        std::string file_data;
        std::string base = ttf.postscript_name();
        if (!f.whole) {
            for (const auto& [g, _] : f.used) glyphs.push_back(g);
            if (auto sub = ttf.subset(glyphs)) {
                file_data = std::move(*sub);
                // The six-letter tag marks a subset; taken from the glyph set so that
                // the same subset gets the same name.
                std::uint32_t h = 2166136261u;
                for (auto g : glyphs) h = (h ^ g) * 16777619u;
                std::string tag;
                // Writes `h` in base 26, lowest digit first: 27 would start with "B", "B", and
                // then "A" four times.
                for (int i = 0; i < 6; ++i) {
                    tag.push_back(static_cast<char>('A' + h % 26));
                    h /= 26;
                }
                base = tag + "+" + base;
                to_unicode = f.used;
            } else {
                // No subset could be made; the block below then embeds the entire font, so the
                // text still shows.
                f.whole = true;
            }
        }
        if (f.whole) {
            file_data = ttf.file_bytes();
            glyphs.clear();
            for (int g = 0; g < ttf.glyph_count(); ++g) glyphs.push_back(static_cast<std::uint16_t>(g));
            // What was drawn maps to its clusters; the rest of the font to its character map.
            to_unicode = f.used;
            // Glyph 0 is the "missing" glyph and gets no text. Where several characters share a
            // glyph, the first in cmap order is kept, and text already recorded from drawing is
            // never replaced.
            for (const auto& [cp, g] : ttf.cmap())
                if (g != 0 && !to_unicode.count(g)) to_unicode.emplace(g, pdf::unicode_for_extraction(cp));
        }
        // Numbers are taken together because the font objects refer to each other before the later
        // ones are written.
        const int cid_obj = reserve(), desc_obj = reserve(), file_obj = reserve(), tu_obj = reserve();
        std::string widths = "[";
        size_t i = 0;
        std::sort(glyphs.begin(), glyphs.end());
        while (i < glyphs.size()) {
            size_t j = i;
            widths += std::to_string(glyphs[i]) + " [";
            // Gathers neighbours into one entry of the /W array. Glyphs 3, 4, 5 and 9 give "3 [a b
            // c] 9 [d]", with the widths in place of the letters. It needs sorted ids: a run lasts
            // while each id is the first one plus its distance from it.
            while (j < glyphs.size() && glyphs[j] == glyphs[i] + (j - i)) {
                { if (j > i) widths += ' '; widths += num(ttf.advance(glyphs[j]), 1); }
                ++j;
            }
            widths += "] ";
            i = j;
        }
        widths += "]";
        object(f.obj, "<< /Type /Font /Subtype /Type0 /BaseFont " + pdf::name(base) +
                          " /Encoding /Identity-H /DescendantFonts [" + ref(cid_obj) + "] /ToUnicode " +
                          ref(tu_obj) + " >>");
        object(cid_obj, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + pdf::name(base) +
                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                            " /FontDescriptor " + ref(desc_obj) + " /DW 1000 /W " + widths +
                            " /CIDToGIDMap /Identity >>");
        const auto& bb = ttf.bbox();
        object(desc_obj, "<< /Type /FontDescriptor /FontName " + pdf::name(base) + " /Flags 4 /FontBBox [" +
                             num(bb[0], 0) + " " + num(bb[1], 0) + " " + num(bb[2], 0) + " " + num(bb[3], 0) +
                             "] /ItalicAngle 0 /Ascent " + num(ttf.ascent(), 0) + " /Descent " +
                             num(ttf.descent(), 0) + " /CapHeight " + num(ttf.cap_height(), 0) +
                             " /StemV 80 /FontFile2 " + ref(file_obj) + " >>");
        // /Length1 is the size of the font program before compression, while stream_object adds
        // /Length for the bytes as stored.
        stream_object(file_obj, " /Length1 " + std::to_string(file_data.size()), file_data, true);
        stream_object(tu_obj, "", pdf::to_unicode_cmap(to_unicode), true);
    }

    // ---- appearance streams ----
    // The border (and fill) of a widget of size w x h, as Acrobat draws its kinds.
    static std::string widget_frame(const PdfWidgetStyle& s, double w, double h) {
        std::string o;
        if (s.fill_color) o += colour_op(*s.fill_color, false) + " 0 0 " + num(w) + " " + num(h) + " re f\n";
        if (!has_border(s)) return o;
        const double b = s.border_width;
        const PdfColor& c = *s.border_color;
        if (s.border_style == PdfBorderStyle::Underline) {
            // A stroke spreads half its width to each side, so a line at b / 2 covers heights 0 to
            // b and stays inside the widget.
            o += colour_op(c, true) + " " + num(b) + " w 0 " + num(b / 2) + " m " + num(w) + " " + num(b / 2) +
                 " l S\n";
            return o;
        }
        if (s.border_style == PdfBorderStyle::Dashed) o += "[3] 0 d\n";
        // Drawn in by half the border for the same reason: width 100, height 20 and b = 2 give "1
        // 1 98 18 re", and the stroke reaches exactly to 0 and 100.
        o += colour_op(c, true) + " " + num(b) + " w " + num(b / 2) + " " + num(b / 2) + " " + num(w - b) + " " +
             num(h - b) + " re S\n";
        // Back to a solid line, so the dashes do not carry over to what the caller draws next
        // under the same graphics state.
        if (s.border_style == PdfBorderStyle::Dashed) o += "[] 0 d\n";
        if (s.border_style == PdfBorderStyle::Inset || s.border_style == PdfBorderStyle::Beveled) {
            const bool inset = s.border_style == PdfBorderStyle::Inset;
            const std::string top_left = inset ? "0.502 g" : "1 g";
            const std::string bottom_right = inset ? "0.753 g" : "0.502 g";
            const std::string b1 = num(b), b2 = num(2 * b);
            const std::string w1 = num(w - b), w2 = num(w - 2 * b), h1 = num(h - b), h2 = num(h - 2 * b);
            // Two L-shaped polygons fill the band between b and 2b inside the edge. This one runs
            // along the left and top sides, the next along the right and bottom, and they meet on
            // the corner diagonals. Light above and dark below looks raised; the inset greys look
            // sunken.
            o += top_left + " " + b1 + " " + b1 + " m " + b1 + " " + h1 + " l " + w1 + " " + h1 + " l " + w2 + " " +
                 h2 + " l " + b2 + " " + h2 + " l " + b2 + " " + b2 + " l f\n";
            o += bottom_right + " " + w1 + " " + h1 + " m " + w1 + " " + b1 + " l " + b1 + " " + b1 + " l " + b2 +
                 " " + b2 + " l " + w2 + " " + b2 + " l " + w2 + " " + h2 + " l f\n";
        }
        return o;
    }
    // How far the frame reaches into the box. Inset and beveled borders take twice the width, one
    // for the stroke and one for the shaded band: a width of 1 gives 2.
    static double frame_inset(const PdfWidgetStyle& s) {
        if (!has_border(s)) return 0;
        const bool bevel = s.border_style == PdfBorderStyle::Inset || s.border_style == PdfBorderStyle::Beveled;
        return s.border_width * (bevel ? 2 : 1);
    }

    // The normal appearance of a text or choice field, as content and
    // resources. Lines are broken by the shared line breaker; a right-to-left
    // paragraph is set against the right edge.
    std::pair<std::string, std::string> text_appearance(int fi, double size, const PdfColor& color,
                                                       const PdfWidgetStyle& style, double w, double h,
                                                       const std::string& value, bool multiline) {
        // The /Tx marks tell a viewer which part to replace when the user edits the value. The q
        // here is closed at the end, so the clip and colours stay inside.
        std::string o = "/Tx BMC\nq\n" + widget_frame(style, w, h);
        const double inset = frame_inset(style);
        // Two points of air between frame and text, on all sides.
        const double pad = inset + 2;
        std::set<int> used{fi};
        // Size 0 means "fit the box", as viewers read it in /DA.
        if (!(size > 0)) size = std::clamp((h - 2 * pad) / 1.15, 4.0, 12.0);
        if (!value.empty()) {
            // Clips to the inside of the frame so long text cannot run over the border. The max
            // keeps the clip from turning inside out when the frame is wider than the box.
            o += num(inset) + " " + num(inset) + " " + num(std::max(0.0, w - 2 * inset)) + " " +
                 num(std::max(0.0, h - 2 * inset)) + " re W n\n";
            FontSlot& f = fonts[static_cast<size_t>(fi)];
            const double asc = ascent_of(&f, f.name) * size / 1000.0;
            const double desc = descent_of(&f) * size / 1000.0;
            // At least 1, so the line breaker gets a positive width even in a box narrower than
            // its padding.
            const double avail = std::max(1.0, w - 2 * pad);
            // Hard lines: every line break starts one in a multi-line field; a
            // single-line field shows its value on one line.
            std::vector<std::u32string> hard{{}};
            // Dropping "\r" makes "\r\n" count as one break. "a\r\nb" gives the lines "a" and "b"
            // in a multi-line field and "a b" in a single-line one.
            for (char32_t c : utf8_to_u32(value)) {
                if (c == U'\r') continue;
                if (c == U'\n' && multiline) hard.emplace_back();
                else hard.back().push_back(c == U'\n' ? U' ' : c);
            }
            const double line_height = std::max(asc - desc, size * 1.15);
            // A multi-line field starts at the top; a single line is centred by its ascent and
            // descent. Helvetica at size 10 in a box 20 high: ascent 7.18, descent -2.07, so (20 -
            // 9.25) / 2 + 2.07 = 7.445, with 5.375 free above and below.
            double baseline = multiline ? h - pad - asc : (h - (asc - desc)) / 2 - desc;
            const text::FontSet set = f.standard ? text::FontSet{} : font_set_of(f);
            for (const auto& para : hard) {
                if (f.standard) {
                    auto width = [&](size_t b, size_t e) { return standard_width(f.bold, para.substr(b, e - b)) * size / 1000.0; };
                    std::vector<std::pair<size_t, size_t>> ranges{{0, para.size()}};
                    // The breaker asks for widths of ranges of the paragraph and returns ranges of
                    // the same paragraph, so measuring and drawing use the same characters.
                    if (multiline) ranges = text::break_hard_line(para, width, avail);
                    for (const auto& [b, e] : ranges) {
                        if (e > b) o += text_ops(fi, size, pad, baseline, para.substr(b, e - b), color);
                        // Moves down for an empty range as well, so blank lines keep their height.
                        baseline -= line_height;
                    }
                    continue;
                }
                const text::Paragraph p(para, set, size);
                std::vector<std::pair<size_t, size_t>> ranges{{0, para.size()}};
                // The paragraph is analysed once as a whole; widths and lines are then taken from
                // it, so a break does not change the direction settled for the full text.
                if (multiline) ranges = text::break_hard_line(para, [&](size_t b, size_t e) { return p.width(b, e); }, avail);
                for (const auto& [b, e] : ranges) {
                    const text::ShapedLine line = p.line(b, e);
                    if (!line.glyphs.empty()) {
                        const double x = p.rtl() ? w - pad - line.width() - line.box_left() : pad;
                        o += glyph_ops(fi, x, baseline, line, color, used);
                    }
                    baseline -= line_height;
                }
            }
        }
        o += "Q\nEMC\n";
        std::string res = "<< /Font <<";
        // `used` begins with the field's own font, so the key named in /DA is present even for an
        // empty value, and holds the fallbacks that glyph_ops added.
        for (int u : used) res += " /" + fonts[static_cast<size_t>(u)].key + " " + ref(font_obj(fonts[static_cast<size_t>(u)]));
        return {o, res + " >> >>"};
    }

    // Wraps content in a form XObject whose box starts at (0, 0) and has the widget's size, so a
    // viewer places it on the widget's /Rect without scaling. Empty `resources` suits content that
    // uses only paths.
    int appearance_object(double w, double h, const std::string& content, const std::string& resources) {
        const int obj = reserve();
        std::string dict = " /Type /XObject /Subtype /Form /BBox [0 0 " + num(w) + " " + num(h) + "]";
        if (!resources.empty()) dict += " /Resources " + resources;
        stream_object(obj, dict, content, true);
        return obj;
    }

    // The entries shared by all widgets. /MK and /BS repeat in words what the appearance draws, so
    // a viewer that rebuilds the appearance after an edit finds the same colours, border and
    // caption.
    std::string widget_common(const PdfRect& r, const PdfWidgetStyle& s, const std::string& caption) {
        std::string d = " /Type /Annot /Subtype /Widget /Rect " + rect_array(r) + " /F " +
                        std::to_string(ANNOT_PRINT) + " /P " + ref(current_page("a form field").obj);
        std::string mk;
        if (has_border(s)) mk += " /BC " + colour_array(*s.border_color);
        if (s.fill_color) mk += " /BG " + colour_array(*s.fill_color);
        if (!caption.empty()) mk += " /CA " + pdf::literal_string(caption);
        if (!mk.empty()) d += " /MK <<" + mk + " >>";
        // A width of 0 is written on purpose when there is no border, because a missing /W means
        // 1.
        d += " /BS << /W " + num(has_border(s) ? s.border_width : 0) +  " /S " +
             border_style_name(s.border_style) + " >>";
        return d;
    }

    // The size goes in as given, so 0 still tells the viewer to fit the text, although the
    // appearance made here has settled on a real size. The key must be in the form's resources,
    // which is why the add methods call mark_form_font.
    std::string da(int fi, double size, const PdfColor& c) {
        FontSlot& f = fonts[static_cast<size_t>(fi)];
        return pdf::literal_string("/" + f.key + " " + num(size) + " Tf " + colour_op(c, false));
    }

    // The entries that name field `obj`: " /T (name)" for a plain name, else
    // " /Parent <node> /T (last part)" under the nodes of the name's parts
    // (made on first use). A name with an empty part, or one whose node
    // would be a field itself, stays as it is.
    std::string name_field(int obj, const std::string& full) {
        // Counts each named field once, whichever branch below it takes.
        ++terminal_count;
        std::vector<std::string> parts;
        for (size_t start = 0;;) {
            // "a.b.c" gives the parts a, b and c; a dot at the end, as in "a.", gives an empty
            // last part, which the check below turns away.
            const size_t dot = full.find('.', start);
            parts.push_back(full.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        bool hierarchical = parts.size() > 1;
        std::string prefix;
        for (size_t i = 0; hierarchical && i < parts.size(); ++i) {
            if (parts[i].empty()) hierarchical = false;
            // The last part is the field itself, so only the prefixes before it are tested. With a
            // field named "a" already present, "a.b" stays flat, since "a" cannot be both a field
            // and a node.
            if (i + 1 < parts.size()) {
                prefix += (i ? "." : "") + parts[i];
                if (terminal_names.count(prefix)) hierarchical = false;
            }
        }
        // The other clash: "a" asked for after "a.b" has made "a" a node. A flat field goes
        // straight to the top level under its full name, dots included.
        if (!hierarchical || node_by_name.count(full)) {
            terminal_names.insert(full);
            fields.push_back(obj);
            return " /T " + pdf::text_string(full);
        }
        int parent = 0;
        prefix.clear();
        // For "f_text.3" this makes or finds node "f_text". A later "f_text.4" finds it again and
        // only adds a kid, so each node is linked to its parent or to the top level once, when it
        // is made.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "." : "") + parts[i];
            auto it = node_by_name.find(prefix);
            if (it == node_by_name.end()) {
                FieldNode n;
                n.partial = parts[i];
                n.obj = reserve();
                n.parent = parent;
                if (parent) nodes[node_index(parent)].kids.push_back(n.obj);
                else fields.push_back(n.obj);
                nodes.push_back(n);
                it = node_by_name.emplace(prefix, nodes.size() - 1).first;
            }
            parent = nodes[it->second].obj;
        }
        nodes[node_index(parent)].kids.push_back(obj);
        terminal_names.insert(full);
        return " /Parent " + ref(parent) + " /T " + pdf::text_string(parts.back());
    }
    // Turns an object number into an index by linear search. Callers pass numbers that came from
    // `nodes`, so the throw marks a broken invariant and not bad input.
    size_t node_index(int obj) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].obj == obj) return i;
        throw PdfError("unknown field node");
    }
    // Waits for close() because any later field may still add a kid to an existing node.
    void write_field_nodes() {
        for (const auto& n : nodes) {
            std::string d = "<< /T " + pdf::text_string(n.partial);
            if (n.parent) d += " /Parent " + ref(n.parent);
            d += " /Kids [";
            for (size_t i = 0; i < n.kids.size(); ++i) { if (i) d += ' '; d += ref(n.kids[i]); }
            object(n.obj, d + "] >>");
        }
    }

    // A font that a field is set in goes into the form's resources, whole, so
    // viewers can set what users type.
    void mark_form_font(int fi) {
        // `whole` matters since the glyphs a user will type are not known now; a subset would hold
        // only those already drawn. Standard fonts have no file to embed.
        FontSlot& f = fonts[static_cast<size_t>(fi)];
        f.in_form = true;
        if (!f.standard) f.whole = true;
    }

    // Finiteness is tested on its own because a comparison with a value that is not a number is
    // false and would let it through.
    static void check_rect(const PdfRect& r) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
            r.width <= 0 || r.height <= 0)
            throw PdfError("a form field needs a positive width and height");
    }
};

// Makes an Impl right away, so `impl_` is never null and the methods can test its `file` without
// testing the pointer.
PdfWriter::PdfWriter() : impl_(std::make_unique<Impl>()) {}

PdfWriter::PdfWriter(const std::filesystem::path& path) : PdfWriter() { open(path); }

// Defined here, where Impl is complete. Dropping a writer without close() leaves a file with no
// cross-reference table or trailer.
PdfWriter::~PdfWriter() = default;

PdfWriter::PdfWriter(AtomicFile& file) : PdfWriter() { open(file); }

namespace {

// Takes over `fd`: it ends up inside the stream or is closed on failure. errno is saved before
// close() can change it, and a negative `fd` reports the error of the call that made it.
std::FILE* stream_on(int fd, const std::filesystem::path& path) {
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw FileError(FileAction::Create, path, err);
    }
    return f;
}

}  // namespace

// Starts a new document. Title, fonts, compression level and image threads set before this call go
// with the old Impl, so set them after opening; image ids from an earlier document no longer apply
// either.
void PdfWriter::open(const std::filesystem::path& path) {
    if (impl_->file) throw PdfError("the PDF is already open");
    // Refuses a symbolic link as the last part of the path, empties an existing file, and keeps
    // the descriptor out of child processes. It comes before the Impl is replaced, so a failure
    // here leaves the writer as it was.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(FileAction::Create, path, errno);
    impl_ = std::make_unique<Impl>();
    impl_->path = path;
    impl_->file = stream_on(fd, path);
    start_file();
}

void PdfWriter::open(AtomicFile& file) {
    if (impl_->file) throw PdfError("the PDF is already open");
    impl_ = std::make_unique<Impl>();
    // Failures name the file the user chose, not our temporary name for it.
    impl_->path = file.target();
    // Our own descriptor of the file made there: its name is never opened again.
    impl_->file = stream_on(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0), file.target());
    // fdopen with "wb" does not shorten the file as fopen would, so content left from before is
    // cut here.
    if (::ftruncate(::fileno(impl_->file), 0) != 0) throw FileError(FileAction::Write, file.target(), errno);
    start_file();
}

void PdfWriter::start_file() {
    // setvbuf has to come before the first read or write on the stream. The large buffer gathers
    // the many small writes of dictionaries into few system calls.
    std::setvbuf(impl_->file, nullptr, _IOFBF, 1 << 20);
    // The second line is a comment of bytes above 127, which tells transfer programs that the file
    // is binary. The header is 15 bytes long, so the first object starts at offset 15.
    impl_->write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    // The catalog, page tree and info objects get numbers 1, 2 and 3. Pages need the tree's number
    // for /Parent long before the tree can be written.
    impl_->catalog_obj = impl_->reserve();
    impl_->pages_obj = impl_->reserve();
    impl_->info_obj = impl_->reserve();
}

bool PdfWriter::is_open() const { return impl_->file != nullptr; }
const std::filesystem::path& PdfWriter::path() const { return impl_->path; }
void PdfWriter::set_title(const std::string& utf8_title) { impl_->title = utf8_title; }
// Out-of-range levels are pulled to the nearest end: libdeflate knows 1 to 12, zlib 1 to 9. The
// level applies to streams written from now on.
void PdfWriter::set_compression_level(int level) {
#ifdef MIRVALTO_HAVE_LIBDEFLATE
    impl_->level = std::clamp(level, 1, 12);
#else
    impl_->level = std::clamp(level, 1, 9);
#endif
}

void PdfWriter::begin_page(double width, double height) {
    if (!impl_->file) throw PdfError("the PDF is not open");
    if (impl_->page) throw PdfError("a page is already open");
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        throw PdfError("a page needs a positive width and height");
    // Nothing is written yet. The number is taken now because widgets refer to their page through
    // /P before the page object exists.
    Impl::Page p;
    p.obj = impl_->reserve();
    p.width = width;
    p.height = height;
    impl_->page = std::move(p);
    impl_->page_objs.push_back(impl_->page->obj);
}

// Writes the content stream and then the page object that names it. Widgets and images were
// written while the page was open, so only references to them remain to be listed.
void PdfWriter::end_page() {
    Impl& m = *impl_;
    Impl::Page& p = m.current_page("end_page");
    const int content_obj = m.reserve();
    m.stream_object(content_obj, "", p.content, true);
    std::string res = "<< /ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";
    if (!p.fonts.empty()) {
        res += " /Font <<";
        for (int fi : p.fonts) {
            auto& f = m.fonts[static_cast<size_t>(fi)];
            // The key here is the one the content already uses in its Tf operators; a font missing
            // from this list could not be shown.
            res += " /" + f.key + " " + ref(m.font_obj(f));
        }
        res += " >>";
    }
    if (!p.images.empty()) {
        res += " /XObject <<";
        for (int ii : p.images) res += " /" + m.images[static_cast<size_t>(ii)].key + " " + ref(m.images[static_cast<size_t>(ii)].obj);
        res += " >>";
    }
    res += " >>";
    std::string d = "<< /Type /Page /Parent " + ref(m.pages_obj) + " /MediaBox [0 0 " + num(p.width) + " " +
                    num(p.height) + "] /Resources " + res + " /Contents " + ref(content_obj);
    if (!p.annots.empty()) {
        d += " /Annots [";
        for (size_t i = 0; i < p.annots.size(); ++i) { if (i) d += ' '; d += ref(p.annots[i]); }
        d += "]";
    }
    m.object(p.obj, d + " >>");
    // Last, since `p` refers to this object. From here on the drawing methods throw until
    // begin_page.
    m.page.reset();
}

bool PdfWriter::page_open() const { return impl_->page.has_value(); }
// Includes a page that is still open, since begin_page lists it at once.
int PdfWriter::page_count() const { return static_cast<int>(impl_->page_objs.size()); }
double PdfWriter::page_width() const { return impl_->page ? impl_->page->width : 0; }
double PdfWriter::page_height() const { return impl_->page ? impl_->page->height : 0; }

// False means the name is taken, by a registered font or a standard one, and nothing changed. True
// may also mean that the name became an alias; a file that cannot be loaded throws.
bool PdfWriter::register_truetype_font(const std::string& name, const std::filesystem::path& file, int face_index) {
    if (name.empty()) throw PdfError("a font needs a name");
    if (impl_->find_font(name) >= 0 || name == HELVETICA || name == HELVETICA_BOLD || name == "ZapfDingbats")
        return false;
    std::error_code ec;
    // The face number is part of the identity, so two faces of one collection file get separate
    // slots: the same path ends once in "#0" and once in "#1".
    const std::string source = std::filesystem::weakly_canonical(file, ec).string() + "#" + std::to_string(face_index);
    // The same file under a second name is one font in the PDF.
    for (auto& f : impl_->fonts)
        if (!f.standard && !ec && f.source == source) {
            // Both names now share one slot, so asking for whole embedding or form use through
            // either one affects both.
            f.aliases.push_back(name);
            return true;
        }
    Impl::FontSlot s;
    s.name = name;
    s.file = file.string();
    if (!ec) s.source = source;
    try {
        // Loaded before the slot is added, so a font that fails leaves no half-made entry behind.
        s.ttf = std::make_unique<pdf::TrueTypeFont>(file, face_index);
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
    s.key = impl_->unique_key(name);
    impl_->fonts.push_back(std::move(s));
    return true;
}

bool PdfWriter::has_font(const std::string& name) const {
    return impl_->find_font(name) >= 0 || name == HELVETICA || name == HELVETICA_BOLD;
}

// Can be called any time before close(), when the choice between subset and whole is made.
// Standard fonts are not embedded, so for them it has no effect.
void PdfWriter::embed_whole_font(const std::string& name) {
    auto& f = impl_->fonts[static_cast<size_t>(impl_->font_index(name))];
    if (!f.standard) f.whole = true;
}

void PdfWriter::add_form_font(const std::string& name) { impl_->mark_form_font(impl_->font_index(name)); }

double PdfWriter::text_width(const std::string& font, double size, const std::string& text) const {
    const int i = impl_->font_index_const(font);
    const std::u32string t = utf8_to_u32(text);
    // Measures with the same layout that draw_text uses, so kerning, ligatures and fallback fonts
    // are in the result. It works without an open page and records no glyphs.
    if (i >= 0 && !impl_->fonts[static_cast<size_t>(i)].standard)
        return text::shape_line(t, impl_->font_set_of(impl_->fonts[static_cast<size_t>(i)]), size).advance;
    const bool bold = i >= 0 ? impl_->fonts[static_cast<size_t>(i)].bold : font == HELVETICA_BOLD;
    return Impl::standard_width(bold, t) * size / 1000.0;
}

// True for an empty text. It asks about this font alone: a character that a fallback could draw
// still counts as not covered.
bool PdfWriter::font_covers(const std::string& font, const std::string& text) const {
    const int i = impl_->font_index_const(font);
    const auto* f = i >= 0 ? &impl_->fonts[static_cast<size_t>(i)] : nullptr;
    for (char32_t c : utf8_to_u32(text)) {
        if (skipped_code_point(c)) continue;
        if (!f || f->standard) {
            // win_ansi returns "?" for what it cannot encode, so a real question mark in the text
            // has to be told apart from that.
            if (Impl::win_ansi(c) == '?' && c != U'?') return false;
        } else if (f->ttf->glyph_for(c) == 0) {
            return false;
        }
    }
    return true;
}

double PdfWriter::font_ascent(const std::string& font, double size) const {
    const int i = impl_->font_index_const(font);
    return impl_->ascent_of(i >= 0 ? &impl_->fonts[static_cast<size_t>(i)] : nullptr, font) * size / 1000.0;
}

double PdfWriter::font_descent(const std::string& font, double size) const {
    const int i = impl_->font_index_const(font);
    return impl_->descent_of(i >= 0 ? &impl_->fonts[static_cast<size_t>(i)] : nullptr) * size / 1000.0;
}

// (x, y) is the start of the baseline, in points from the lower left corner of the page. The font
// is looked up before the test for empty text, so an unknown name throws even when there is
// nothing to draw.
void PdfWriter::draw_text(const std::string& font, double size, double x, double y, const std::string& text,
                          const PdfColor& color) {
    Impl::Page& p = impl_->current_page("draw_text");
    const int fi = impl_->font_index(font);
    const std::u32string t = utf8_to_u32(text);
    if (t.empty()) return;
    if (impl_->fonts[static_cast<size_t>(fi)].standard) {
        // text_ops reserves the font's object but does not know the page, so the page's list is
        // filled here. glyph_ops below is handed that list and fills it with fallbacks too.
        p.fonts.insert(fi);
        p.content += "q " + impl_->text_ops(fi, size, x, y, t, color) + "Q\n";
        return;
    }
    const text::ShapedLine line = impl_->shape(fi, size, t);
    // The q and Q around the text keep its colour from reaching what is drawn next.
    p.content += "q " + impl_->glyph_ops(fi, x, y, line, color, p.fonts) + "Q\n";
}

void PdfWriter::draw_line(double x1, double y1, double x2, double y2, const PdfColor& color, double line_width) {
    Impl::Page& p = impl_->current_page("draw_line");
    p.content += "q " + colour_op(color, true) + " " + num(line_width) + " w " + num(x1) + " " + num(y1) + " m " +
                 num(x2) + " " + num(y2) + " l S Q\n";
}

// The outline is centred on the rectangle's edge, so half of `line_width` falls outside it. With
// neither colour given nothing is written.
void PdfWriter::draw_rect(const PdfRect& r, const std::optional<PdfColor>& stroke,
                          const std::optional<PdfColor>& fill, double line_width) {
    Impl::Page& p = impl_->current_page("draw_rect");
    if (!stroke && !fill) return;
    std::string o = "q ";
    if (fill) o += colour_op(*fill, false) + " ";
    if (stroke) o += colour_op(*stroke, true) + " " + num(line_width) + " w ";
    o += num(r.x) + " " + num(r.y) + " " + num(r.width) + " " + num(r.height) + " re ";
    // One path serves both paints: "B" fills and then strokes, "S" strokes, "f" fills.
    o += stroke && fill ? "B" : stroke ? "S" : "f";
    p.content += o + " Q\n";
}

void PdfWriter::draw_image(const PdfImage& image, double x, double y, double width, double height) {
    Impl::Page& p = impl_->current_page("draw_image");
    // Ids are indexes into this document's images, so one past the end was never handed out here.
    if (!image.valid() || image.id >= static_cast<int>(impl_->images.size())) throw PdfError("unknown image");
    p.images.insert(image.id);
    // An image is drawn into the unit square; the matrix stretches that square to the given size
    // and moves its lower left corner to (x, y).
    p.content += "q " + num(width) + " 0 0 " + num(height) + " " + num(x) + " " + num(y) + " cm /" +
                 impl_->images[static_cast<size_t>(image.id)].key + " Do Q\n";
}

// The general form of draw_image: passing (width, 0, 0, height, x, y) gives the same placement.
// Turning, mirroring and slanting are possible through the other values.
void PdfWriter::draw_image_matrix(const PdfImage& image, double a, double b, double c, double d, double e, double f) {
    Impl::Page& p = impl_->current_page("draw_image");
    if (!image.valid() || image.id >= static_cast<int>(impl_->images.size())) throw PdfError("unknown image");
    // Checked because an infinite or undefined number has no PDF spelling and would spoil the
    // content of the whole page.
    for (double v : {a, b, c, d, e, f})
        if (!std::isfinite(v)) throw PdfError("an image placement needs finite numbers");
    p.images.insert(image.id);
    p.content += "q " + num(a) + " " + num(b) + " " + num(c) + " " + num(d) + " " + num(e) + " " + num(f) + " cm /" +
                 impl_->images[static_cast<size_t>(image.id)].key + " Do Q\n";
}

// Puts the JPEG into the file byte for byte, without decoding it, so no quality is lost. No page
// has to be open, and one added image can be drawn on many pages.
PdfImage PdfWriter::add_jpeg(std::string_view jpeg_bytes) {
    Impl& m = *impl_;
    if (!m.file) throw PdfError("the PDF is not open");
    const auto info = pdf::parse_jpeg_header(jpeg_bytes);
    if (!info || info->bits_per_component != 8) throw PdfError("not a JPEG image that a PDF can hold");
    std::string dict = " /Type /XObject /Subtype /Image /Width " + std::to_string(info->width) + " /Height " +
                       std::to_string(info->height) + " /BitsPerComponent 8 /ColorSpace ";
    // One component is grey, three are RGB, and the remaining case is taken as CMYK.
    dict += info->components == 1 ? "/DeviceGray" : info->components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    // Adobe's writers store CMYK inverted and say so in their APP14 marker.
    if (info->components == 4 && info->adobe_marker) dict += " /Decode [1 0 1 0 1 0 1 0]";
    dict += " /Filter /DCTDecode";
    const int obj = m.reserve();
    m.raw_stream_object(obj, dict, jpeg_bytes);
    // The slot is added after the data is written, so a failed write leaves no usable id. The key
    // counts from 1 and the id from 0: id 0 is "Im1".
    m.images.push_back({obj, "Im" + std::to_string(m.images.size() + 1)});
    return {static_cast<int>(m.images.size() - 1), info->width, info->height};
}

namespace {

// Describes data in PNG row form: each inflated row begins with a byte naming its filter. /Colors
// and /Columns tell the reader how long a row is; 100 RGB pixels take 301 bytes.
std::string flate_image_dict(const pdf::FlateImage& image) {
    const std::string w = std::to_string(image.width), colours = std::to_string(image.colours);
    return " /Type /XObject /Subtype /Image /Width " + w + " /Height " + std::to_string(image.height) +
           " /ColorSpace " + (image.colours == 1 ? "/DeviceGray" : "/DeviceRGB") +
           " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " + colours +
           " /BitsPerComponent 8 /Columns " + w + " >>";
}

}  // namespace

// Copies the data to the file before returning, so the caller keeps the image and may change it
// afterwards.
PdfImage PdfWriter::add_flate_image(const pdf::FlateImage& image) {
    Impl& m = *impl_;
    if (!m.file) throw PdfError("the PDF is not open");
    if (image.width <= 0 || image.height <= 0 || (image.colours != 1 && image.colours != 3) || image.data.empty())
        throw PdfError("an empty image");
    const int obj = m.reserve();
    m.raw_stream_object(obj, flate_image_dict(image), image.data);
    m.images.push_back({obj, "Im" + std::to_string(m.images.size() + 1)});
    return {static_cast<int>(m.images.size() - 1), image.width, image.height};
}

PdfImage PdfWriter::add_flate_image(pdf::FlateImage&& image) {
    Impl& m = *impl_;
    if (!m.file) throw PdfError("the PDF is not open");
    if (image.width <= 0 || image.height <= 0 || (image.colours != 1 && image.colours != 3) || image.data.empty())
        throw PdfError("an empty image");
    const int obj = m.reserve();
    // Moving the data lets a large image go to the pool without a copy. flate_image_dict reads the
    // sizes and the colour count but not the data, so the order in which the arguments are
    // evaluated does not matter, and the sizes returned below are still intact.
    m.raw_stream_object(obj, flate_image_dict(image), std::make_shared<const std::string>(std::move(image.data)));
    m.images.push_back({obj, "Im" + std::to_string(m.images.size() + 1)});
    return {static_cast<int>(m.images.size() - 1), image.width, image.height};
}

void PdfWriter::set_image_threads(int threads) { impl_->image_threads = std::max(0, threads); }

// Stores the pixels without loss. Transparency goes into a separate grey image, the soft mask,
// which the colour image refers to.
PdfImage PdfWriter::add_image(const QImage& source) {
    Impl& m = *impl_;
    if (!m.file) throw PdfError("the PDF is not open");
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) throw PdfError("an empty image");
    const int w = source.width(), h = source.height();
    if (!m.encoder) m.encoder = std::make_unique<pdf::LosslessPageEncoder>();
    int smask = 0;
    if (source.hasAlphaChannel()) {
        // This format keeps colour and alpha apart, not premultiplied, as a soft mask expects, and
        // puts alpha in the fourth byte of each pixel whatever the byte order of the machine.
        const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
        bool translucent = false;
        for (int y = 0; y < h && !translucent; ++y) {
            // Many images have an alpha channel but no pixel that uses it. The scan stops at the
            // first value below 255 and spares the rest a mask.
            const uchar* row = rgba.constScanLine(y);
            for (int x = 0; x < w; ++x)
                if (row[x * 4 + 3] != 255) { translucent = true; break; }
        }
        if (translucent) {
            QImage alpha(w, h, QImage::Format_Grayscale8);
            for (int y = 0; y < h; ++y) {
                const uchar* row = rgba.constScanLine(y);
                uchar* out = alpha.scanLine(y);
                for (int x = 0; x < w; ++x) out[x] = row[x * 4 + 3];
            }
            m.encoder->encode(alpha, m.encoded, m.image_threads);
            smask = m.reserve();
            // Has to be written before the colour encode below, which reuses m.encoded. Passing
            // the string picks the overload that writes at once; handing the buffer to the pool
            // would not do here.
            m.raw_stream_object(smask, flate_image_dict(m.encoded), m.encoded.data);
        }
        m.encoder->encode(rgba.convertToFormat(QImage::Format_RGB888), m.encoded, m.image_threads);
    } else {
        // RGB32 pages (the compositor's) and grey images are read as they are.
        m.encoder->encode(source, m.encoded, m.image_threads);
    }
    std::string dict = flate_image_dict(m.encoded);
    // 0 is never the number of a real object, so it serves as "no mask".
    if (smask) dict += " /SMask " + ref(smask);
    const int obj = m.reserve();
    m.raw_stream_object(obj, dict, m.encoded.data);
    m.images.push_back({obj, "Im" + std::to_string(m.images.size() + 1)});
    return {static_cast<int>(m.images.size() - 1), w, h};
}

// Tries the cheapest way first: JPEG bytes as they are, then PNG data that PDF can read directly,
// and last a full decode and a new lossless encode through add_image.
PdfImage PdfWriter::add_encoded_image(std::string_view bytes) {
    Impl& m = *impl_;
    if (!m.file) throw PdfError("the PDF is not open");
    if (auto jpeg = pdf::parse_jpeg_header(bytes); jpeg && jpeg->bits_per_component == 8) return add_jpeg(bytes);
    if (auto png = pdf::parse_png_for_passthrough(bytes)) {
        std::string space;
        if (png->colour_type == 3) {
            const size_t entries = png->palette.size() / 3;
            // The number after the base colour space is the highest index, not the count: a
            // palette of 768 bytes has 256 entries and gives 255.
            space = "[/Indexed /DeviceRGB " + std::to_string(entries - 1) + " " + pdf::hex_string(png->palette) + "]";
        } else {
            space = png->colours == 1 ? "/DeviceGray" : "/DeviceRGB";
        }
        const std::string bpc = std::to_string(png->bit_depth);
        const std::string dict = " /Type /XObject /Subtype /Image /Width " + std::to_string(png->width) +
                                 " /Height " + std::to_string(png->height) + " /ColorSpace " + space +
                                 " /BitsPerComponent " + bpc +
                                 " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
                                 std::to_string(png->colours) + " /BitsPerComponent " + bpc + " /Columns " +
                                 std::to_string(png->width) + " >>";
        const int obj = m.reserve();
        // PNG's compressed data is already zlib with a filter byte per row, just what /FlateDecode
        // with predictor 15 undoes, so it needs no new compression.
        m.raw_stream_object(obj, dict, png->idat);
        m.images.push_back({obj, "Im" + std::to_string(m.images.size() + 1)});
        return {static_cast<int>(m.images.size() - 1), png->width, png->height};
    }
    QImage img;
    if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        throw PdfError("the image cannot be read");
    return add_image(img);
}

// Field and widget are one object here, which therefore appears in two places: among the page's
// annotations and, through name_field, in the form's tree. The appearance is written before it,
// and its number is reserved before naming because the tree stores that number.
void PdfWriter::add_text_field(const PdfTextFieldOptions& s) {
    Impl& m = *impl_;
    Impl::Page& p = m.current_page("a form field");
    Impl::check_rect(s.rect);
    const int fi = m.font_index(s.font);
    m.mark_form_font(fi);
    auto [content, res] = m.text_appearance(fi, s.font_size, s.text_color, s.style, s.rect.width, s.rect.height,
                                            s.value, s.multiline);
    const int ap = m.appearance_object(s.rect.width, s.rect.height, content, res);
    const int obj = m.reserve();
    int flags = field_flags(s.flags) | (s.multiline ? FF_MULTILINE : 0);
    std::string d = "<<" + m.widget_common(s.rect, s.style, "") + " /FT /Tx" + m.name_field(obj, s.name);
    if (!s.tooltip.empty()) d += " /TU " + pdf::text_string(s.tooltip);
    if (flags) d += " /Ff " + std::to_string(flags);
    d += " /V " + pdf::text_string(s.value) + " /DA " + m.da(fi, s.font_size, s.text_color);
    // Right-aligns a value in Arabic script when the viewer sets the text anew, in keeping with
    // the right-to-left layout of the appearance.
    d += contains_arabic_script(s.value) ? " /Q 2" : " /Q 0";
    // A limit of 0 or less is treated as no limit.
    if (s.max_length && *s.max_length > 0) d += " /MaxLen " + std::to_string(*s.max_length);
    d += " /AP << /N " + ref(ap) + " >> >>";
    m.object(obj, d);
    p.annots.push_back(obj);
}

void PdfWriter::add_choice_field(const PdfChoiceFieldOptions& s) {
    Impl& m = *impl_;
    Impl::Page& p = m.current_page("a form field");
    Impl::check_rect(s.rect);
    const int fi = m.font_index(s.font);
    m.mark_form_font(fi);
    std::vector<std::string> options = s.options;
    // Keeps /Opt from being an empty array by offering one blank choice.
    if (options.empty()) options.push_back("");
    auto [content, res] =
        m.text_appearance(fi, s.font_size, s.text_color, s.style, s.rect.width, s.rect.height, s.value, false);
    const int ap = m.appearance_object(s.rect.width, s.rect.height, content, res);
    const int obj = m.reserve();
    std::string d = "<<" + m.widget_common(s.rect, s.style, "") + " /FT /Ch" + m.name_field(obj, s.name);
    if (!s.tooltip.empty()) d += " /TU " + pdf::text_string(s.tooltip);
    // The combo flag makes it a drop-down list; without it a viewer would show a scrolling list
    // box.
    d += " /Ff " + std::to_string(field_flags(s.flags) | FF_COMBO) + " /Opt [";
    for (size_t i = 0; i < options.size(); ++i) { if (i) d += ' '; d += pdf::text_string(options[i]); }
    d += "] /V " + pdf::text_string(s.value);
    // Finds the first option equal to the value: with options "A" and "B" and value "B" it writes
    // "/I [1]". A value that is not among the options keeps its /V but gets no index.
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == s.value) {
            d += " /I [" + std::to_string(i) + "]";
            break;
        }
    d += " /DA " + m.da(fi, s.font_size, s.text_color);
    d += contains_arabic_script(s.value) ? " /Q 2" : " /Q 0";
    d += " /AP << /N " + ref(ap) + " >> >>";
    m.object(obj, d);
    p.annots.push_back(obj);
}

void PdfWriter::add_check_box(const PdfCheckBoxOptions& s) {
    Impl& m = *impl_;
    Impl::Page& p = m.current_page("a form field");
    Impl::check_rect(s.rect);
    const int zadb = m.standard_font("ZapfDingbats");
    m.mark_form_font(zadb);
    const double w = s.rect.width, h = s.rect.height;
    const std::string frame = Impl::widget_frame(s.style, w, h);
    // The tick is drawn as a path: no font is needed to show it.
    const double side = std::min(w, h);
    // Centres a square in the box so the tick keeps its shape. In a box 20 by 10 the side is 10
    // and ox is 5, so pt(0.22, 0.52) is "7.2 5.2".
    const double ox = (w - side) / 2, oy = (h - side) / 2;
    auto pt = [&](double fx, double fy) { return num(ox + side * fx) + " " + num(oy + side * fy); };
    const std::string tick = "q " + colour_op(s.check_color, true) + " " + num(side * 0.12) + " w 1 J 1 j " +
                             pt(0.22, 0.52) + " m " + pt(0.42, 0.3) + " l " + pt(0.78, 0.74) + " l S Q\n";
    // Both states are drawn up front and a click only switches between them, so they must share
    // the same frame.
    const int on = m.appearance_object(w, h, "q\n" + frame + "Q\n" + tick, "");
    const int off = m.appearance_object(w, h, "q\n" + frame + "Q\n", "");
    const int obj = m.reserve();
    const std::string state = s.checked ? "/Yes" : "/Off";
    // The caption is read in ZapfDingbats, where "4" is a tick; a viewer that redraws the box then
    // shows a like mark.
    std::string d = "<<" + m.widget_common(s.rect, s.style, "4") + " /FT /Btn" + m.name_field(obj, s.name);
    if (!s.tooltip.empty()) d += " /TU " + pdf::text_string(s.tooltip);
    if (const int f = field_flags(s.flags)) d += " /Ff " + std::to_string(f);
    // /V is the field's value and /AS the appearance shown. They have to agree, and both must name
    // a key of the /N dictionary, here /Yes or /Off.
    d += " /V " + state + " /AS " + state + " /DA " + m.da(zadb, 0, s.check_color) + " /AP << /N << /Yes " +
         ref(on) + " /Off " + ref(off) + " >> >> >>";
    m.object(obj, d);
    p.annots.push_back(obj);
}

// The group is one field without a place on the page; its buttons are kids, each a widget with its
// own appearances. The export value serves as the name of the "on" state, and the group's /V holds
// the name of the chosen one.
void PdfWriter::add_radio_group(const PdfRadioGroupOptions& s) {
    Impl& m = *impl_;
    Impl::Page& p = m.current_page("a form field");
    if (s.buttons.empty()) throw PdfError("a radio group needs at least one button");
    // All rectangles are checked before the first object is written, so a bad button cannot leave
    // half a group in the file.
    for (const auto& b : s.buttons) Impl::check_rect(b.rect);
    const int zadb = m.standard_font("ZapfDingbats");
    m.mark_form_font(zadb);
    // Reserved first because each button names it as /Parent, though the group itself can be
    // written only when its kids are known.
    const int parent = m.reserve();
    std::vector<int> kids;
    bool any_on = false;
    for (const auto& b : s.buttons) {
        const double w = b.rect.width, h = b.rect.height;
        const double r = std::min(w, h) / 2;
        const double cx = w / 2, cy = h / 2;
        // A circle of four Bezier arcs.
        auto circle = [&](double radius, const std::string& paint) {
            // Distance of a Bezier control point from the end of a quarter arc that makes the
            // curve follow a circle closely: for radius 10 it is 5.523.
            const double k = radius * 0.5523;
            return num(cx + radius) + " " + num(cy) + " m " + num(cx + radius) + " " + num(cy + k) + " " +
                   num(cx + k) + " " + num(cy + radius) + " " + num(cx) + " " + num(cy + radius) + " c " +
                   num(cx - k) + " " + num(cy + radius) + " " + num(cx - radius) + " " + num(cy + k) + " " +
                   num(cx - radius) + " " + num(cy) + " c " + num(cx - radius) + " " + num(cy - k) + " " +
                   num(cx - k) + " " + num(cy - radius) + " " + num(cx) + " " + num(cy - radius) + " c " +
                   num(cx + k) + " " + num(cy - radius) + " " + num(cx + radius) + " " + num(cy - k) + " " +
                   num(cx + radius) + " " + num(cy) + " c " + paint + "\n";
        };
        std::string frame;
        if (s.style.fill_color) frame += colour_op(*s.style.fill_color, false) + " " + circle(r, "f");
        if (has_border(s.style))
            frame += colour_op(*s.style.border_color, true) + " " + num(s.style.border_width) + " w " +
                     circle(std::max(0.1, r - s.style.border_width / 2), "S");
        const std::string dot = colour_op(s.button_color, false) + " " + circle(r * 0.45, "f");
        const int on = m.appearance_object(w, h, "q\n" + frame + dot + "Q\n", "");
        const int off = m.appearance_object(w, h, "q\n" + frame + "Q\n", "");
        // Only the first match is switched on, so buttons with equal export values do not both
        // start selected.
        const bool is_on = s.selected && *s.selected == b.export_value && !any_on;
        any_on = any_on || is_on;
        const std::string state = is_on ? pdf::name(b.export_value) : "/Off";
        const int kid = m.reserve();
        std::string d = "<<" + m.widget_common(b.rect, s.style, "l") + " /Parent " + ref(parent);
        if (!b.tooltip.empty()) d += " /TU " + pdf::text_string(b.tooltip);
        // The state name goes through pdf::name here and in /AS and /V alike, so a value with
        // blanks is escaped the same way in all three.
        d += " /AS " + state + " /DA " + m.da(zadb, 0, s.button_color) + " /AP << /N << " +
             pdf::name(b.export_value) + " " + ref(on) + " /Off " + ref(off) + " >> >> >>";
        m.object(kid, d);
        kids.push_back(kid);
        p.annots.push_back(kid);
    }
    // Just the group is named, so field_count rises by one however many buttons it has. The flags
    // make the buttons exclude each other and keep a click on the chosen one from clearing it.
    std::string d = "<< /FT /Btn" + m.name_field(parent, s.name) + " /Ff " +
                    std::to_string(field_flags(s.flags) | FF_RADIO | FF_NO_TOGGLE_TO_OFF) + " /V " +
                    (any_on ? pdf::name(*s.selected) : std::string("/Off")) + " /Kids [";
    for (size_t i = 0; i < kids.size(); ++i) { if (i) d += ' '; d += ref(kids[i]); }
    m.object(parent, d + "] >>");
}

int PdfWriter::field_count() const { return impl_->terminal_count; }

// Finishes the document. The order matters: fonts, nodes, the form, info and the page tree are
// written first, then the table of their offsets, then the trailer that points at the table.
void PdfWriter::close() {
    Impl& m = *impl_;
    if (!m.file) throw PdfError("the PDF is not open");
    if (m.page) end_page();
    int acroform = 0;
    // Runs before write_fonts, since both calls may add a font slot that has to be written along
    // with the rest.
    if (!m.fields.empty()) {
        // Helvetica and ZapfDingbats are what viewers fall back on for new text and ticks.
        m.mark_form_font(m.standard_font(HELVETICA));
        m.mark_form_font(m.standard_font("ZapfDingbats"));
        for (auto& f : m.fonts)
            if (f.in_form) m.font_obj(f);
    }
    m.write_fonts();
    m.write_field_nodes();
    if (!m.fields.empty()) {
        acroform = m.reserve();
        std::string d = "<< /Fields [";
        for (size_t i = 0; i < m.fields.size(); ++i) { if (i) d += ' '; d += ref(m.fields[i]); }
        d += "] /NeedAppearances false /DA (/Helv 0 Tf 0 g) /DR << /Font <<";
        // Uses `obj` directly: write_fonts has given every form font a number by now.
        for (auto& f : m.fonts)
            if (f.in_form) d += " /" + f.key + " " + ref(f.obj);
        m.object(acroform, d + " >> >> >>");
    }
    std::string info = "<< /Producer " + pdf::literal_string(std::string(config::APP_NAME) + " " + config::APP_VERSION) +
                       " /CreationDate " + pdf::literal_string(pdf_date_now());
    // The title is always UTF-16BE behind its byte-order mark, so no test for plain ASCII is
    // needed.
    if (!m.title.empty()) info += " /Title " + pdf::hex_string("\xFE\xFF" + pdf::utf16be(utf8_to_u32(m.title)));
    m.object(m.info_obj, info + " >>");
    std::string kids;
    for (size_t i = 0; i < m.page_objs.size(); ++i) { if (i) kids += ' '; kids += ref(m.page_objs[i]); }
    m.object(m.pages_obj, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(m.page_objs.size()) + " >>");
    std::string cat = "<< /Type /Catalog /Pages " + ref(m.pages_obj);
    if (acroform) cat += " /AcroForm " + ref(acroform);
    if (!m.title.empty()) cat += " /ViewerPreferences << /DisplayDocTitle true >>";
    m.object(m.catalog_obj, cat + " >>");
    // A number can be reserved and then left unwritten, for example when a call throws halfway.
    // Writing null gives each table entry a real object to point at.
    for (size_t i = 1; i < m.offsets.size(); ++i)
        if (m.offsets[i] == 0) m.object(static_cast<int>(i), "null");
    // No object may be written after this point, as its offset would be missing from the table.
    const std::uint64_t xref = m.pos;
    // Object 0 heads the list of free objects and always has generation 65535.
    std::string x = "xref\n0 " + std::to_string(m.offsets.size()) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t i = 1; i < m.offsets.size(); ++i) {
        // Each entry is exactly 20 bytes, with the blank before the line break making up the
        // count, because readers find entry i by multiplying. Offset 15 becomes "0000000015 00000
        // n ".
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(m.offsets[i]));
        x += line;
    }
    m.write(x);
    // The /ID only has to differ between files, so a digest of path, time, length and a clock
    // reading will do. Both halves are the same in a newly made file.
    QCryptographicHash id(QCryptographicHash::Md5);
    id.addData(QByteArray::fromStdString(m.path.string() + pdf_date_now() + std::to_string(m.pos) +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())));
    const std::string idhex = pdf::hex_string(id.result().toStdString());
    m.write("trailer\n<< /Size " + std::to_string(m.offsets.size()) + " /Root " + ref(m.catalog_obj) + " /Info " +
            ref(m.info_obj) + " /ID [" + idhex + " " + idhex + "] >>\nstartxref\n" + std::to_string(xref) +
            "\n%%EOF\n");
    // Pool jobs write through the same descriptor, so they must be done before the sync and the
    // close below. A failure of any of them surfaces here at the latest.
    m.finish_writes();
    std::FILE* f = m.file;
    // Cleared before the last steps, so that the writer counts as closed even if they fail and the
    // destructor does not close the stream a second time.
    m.file = nullptr;
    int err = 0;
    // fsync runs only after a good flush, since it covers just what has left the stream's buffer.
    // The stream is closed in either case, and the first error is the one thrown.
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) err = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) throw FileError(FileAction::Write, m.path, err);
}

}  // namespace mirvalto
