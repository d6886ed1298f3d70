/*
 * Reads PDFs back for the tests and makes picture fixtures for them. The MuPDF readers each open
 * their own context and document, reach a page or image through the mu_ wrappers, copy what they
 * need into C++ values, then drop page, document and context in that order. The command-line tools
 * run through a shell, so file names pass through quote first. The rest draws and encodes pictures
 * with Qt and compares extracted text with the text that was typed.
 */
#include "pdf_test_helpers.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include "core/text/text_utils.h"
#include <cstdio>
#include <cstring>

#include <QBuffer>
#include <QPainter>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace mirvalto::test {

namespace {

// Each MuPDF call that may throw sits in its own small wrapper, so that no
// C++ object lives inside an fz_try.
pdf_document* mu_open(fz_context* ctx, const char* path) {
    pdf_document* d = nullptr;
    // fz_try is built on setjmp: without fz_var, a local changed inside the block may have lost
    // its value once an error has jumped out of it. The wrappers below that assign a result inside
    // the block mark it the same way.
    fz_var(d);
    fz_try(ctx) d = pdf_open_document(ctx, path);
    fz_catch(ctx) d = nullptr;
    return d;
}
// -1 marks a failed count, so that a document with 0 pages stays distinct; read_pdf takes any
// result from 0 up as good.
int mu_count(fz_context* ctx, pdf_document* d) {
    int n = -1;
    fz_var(n);
    fz_try(ctx) n = pdf_count_pages(ctx, d);
    fz_catch(ctx) n = -1;
    return n;
}
pdf_page* mu_page(fz_context* ctx, pdf_document* d, int i) {
    pdf_page* p = nullptr;
    fz_var(p);
    fz_try(ctx) p = pdf_load_page(ctx, d, i);
    fz_catch(ctx) p = nullptr;
    return p;
}
// On an error *r keeps what the caller put there; read_pdf passes a zeroed rectangle, so such a
// page is listed as 0 by 0.
bool mu_bound(fz_context* ctx, pdf_page* p, fz_rect* r) {
    bool ok = true;
    fz_try(ctx) * r = pdf_bound_page(ctx, p);
    fz_catch(ctx) ok = false;
    return ok;
}
// The string is MuPDF's allocation and passes to the caller, who frees it with fz_free on the same
// context.
char* mu_field_name(fz_context* ctx, pdf_obj* field) {
    char* s = nullptr;
    fz_var(s);
    fz_try(ctx) s = pdf_field_name(ctx, field);
    fz_catch(ctx) s = nullptr;
    return s;
}
// Unlike the name, the value is only borrowed from the document: copy it before the document is
// dropped, and do not free it.
const char* mu_field_value(fz_context* ctx, pdf_obj* field) {
    const char* s = nullptr;
    fz_var(s);
    fz_try(ctx) s = pdf_field_value(ctx, field);
    fz_catch(ctx) s = nullptr;
    return s;
}
// The result is a malloc copy with its own closing zero, so it outlives the MuPDF buffer and is
// released with std::free, not fz_free. Null means the extraction failed.
char* mu_page_text(fz_context* ctx, pdf_page* p) {
    char* out = nullptr;
    fz_var(out);
    fz_stext_page* st = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(st);
    fz_var(buf);
    fz_try(ctx) {
        st = fz_new_stext_page_from_page(ctx, &p->super, nullptr);
        buf = fz_new_buffer_from_stext_page(ctx, st);
        fz_terminate_buffer(ctx, buf);
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, buf, &data);
        out = static_cast<char*>(std::malloc(len + 1));
        std::memcpy(out, data, len);
        out[len] = 0;
    }
    // Runs after success and after an error alike. Both pointers start as null, which the drop
    // functions accept, so an error in the first call above is covered too.
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        fz_drop_stext_page(ctx, st);
    }
    fz_catch(ctx) out = nullptr;
    return out;
}

const char* kind_name(int t) {
    switch (t) {
        case PDF_WIDGET_TYPE_BUTTON: return "button";
        case PDF_WIDGET_TYPE_CHECKBOX: return "checkbox";
        case PDF_WIDGET_TYPE_COMBOBOX: return "combobox";
        case PDF_WIDGET_TYPE_LISTBOX: return "listbox";
        case PDF_WIDGET_TYPE_RADIOBUTTON: return "radio";
        case PDF_WIDGET_TYPE_SIGNATURE: return "signature";
        case PDF_WIDGET_TYPE_TEXT: return "text";
        default: return "unknown";
    }
}

// The image object of the first /XObject /Image of the page's resources.
pdf_obj* first_image_obj(fz_context* ctx, pdf_page* page) {
    // A missing entry gives a null dictionary of length 0, and so a null result. "First" is the
    // order of the dictionary entries, not the order of drawing. The object returned is borrowed
    // and lives no longer than the document.
    pdf_obj* xobjs = pdf_dict_getp(ctx, page->obj, "Resources/XObject");
    const int n = pdf_dict_len(ctx, xobjs);
    for (int i = 0; i < n; ++i) {
        pdf_obj* x = pdf_dict_get_val(ctx, xobjs, i);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Image))) return x;
    }
    return nullptr;
}

}  // namespace

// Gathers everything in one pass. ok ends up false when the file cannot be opened, its pages
// cannot be counted or one page cannot be loaded; in the last case the pages before it stay in the
// result.
PdfInfo read_pdf(const std::filesystem::path& path) {
    PdfInfo info;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = mu_open(ctx, path.c_str());
    if (!doc) {
        info.error = "MuPDF cannot open the file";
        fz_drop_context(ctx);
        return info;
    }
    char title[1024] = {0};
    // A result of 0 or less means no title was found, and info.title stays empty.
    if (pdf_lookup_metadata(ctx, doc, "info:Title", title, sizeof title) > 0) info.title = title;
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    info.display_doc_title = pdf_to_bool(ctx, pdf_dict_getp(ctx, root, "ViewerPreferences/DisplayDocTitle"));
    // An absent entry reads as false, so the field's initial true survives only when the file
    // could not be opened.
    info.need_appearances = pdf_to_bool(ctx, pdf_dict_getp(ctx, root, "AcroForm/NeedAppearances"));
    const int pages = mu_count(ctx, doc);
    info.ok = pages >= 0;
    for (int i = 0; i < pages; ++i) {
        pdf_page* page = mu_page(ctx, doc, i);
        if (!page) {
            info.ok = false;
            info.error = "page " + std::to_string(i) + " cannot be loaded";
            break;
        }
        fz_rect r{};
        mu_bound(ctx, page, &r);
        info.page_sizes.emplace_back(r.x1 - r.x0, r.y1 - r.y0);
        for (pdf_annot* w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w)) {
            PdfFieldInfo f;
            pdf_obj* obj = pdf_annot_obj(ctx, w);
            f.page = i;
            if (char* n = mu_field_name(ctx, obj)) {
                f.name = n;
                fz_free(ctx, n);
            }
            f.kind = kind_name(pdf_widget_type(ctx, w));
            f.flags = pdf_field_flags(ctx, obj);
            if (const char* v = mu_field_value(ctx, obj)) f.value = v;
            // Other kinds keep 0.
            if (f.kind == "text") f.max_len = pdf_text_widget_max_len(ctx, w);
            // Taken straight from the dictionary, because MuPDF's own annotation rectangles are in
            // its page space, with the origin at the top.
            pdf_obj* rect = pdf_dict_get(ctx, obj, PDF_NAME(Rect));
            f.x0 = pdf_to_real(ctx, pdf_array_get(ctx, rect, 0));
            f.y0 = pdf_to_real(ctx, pdf_array_get(ctx, rect, 1));
            f.x1 = pdf_to_real(ctx, pdf_array_get(ctx, rect, 2));
            f.y1 = pdf_to_real(ctx, pdf_array_get(ctx, rect, 3));
            f.has_appearance = pdf_dict_getp(ctx, obj, "AP/N") != nullptr;
            // /DA may stand on a parent field instead of the widget, so the lookup climbs the
            // /Parent chain.
            if (const char* da = pdf_to_text_string(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(DA)))) f.da = da;
            f.state = pdf_to_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(AS)));
            info.widgets.push_back(f);
        }
        if (char* t = mu_page_text(ctx, page)) {
            info.page_text.emplace_back(t);
            std::free(t);
        } else {
            // A failed extraction still adds an entry, which keeps page_text[i] in step with page
            // i.
            info.page_text.emplace_back();
        }
        fz_drop_page(ctx, &page->super);
    }
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return info;
}

namespace {
// Gives RGB without alpha, 3 bytes per pixel, which the row copy in mupdf_first_image relies on. A
// pixmap that already has 3 components and no alpha is passed on as it is; grey (1) or CMYK (4) is
// converted and the first pixmap dropped. The caller owns the result.
fz_pixmap* mu_decode_image(fz_context* ctx, pdf_document* doc, pdf_obj* obj) {
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_image* img = nullptr;
    fz_var(img);
    fz_try(ctx) {
        img = pdf_load_image(ctx, doc, obj);
        fz_pixmap* raw = fz_get_pixmap_from_image(ctx, img, nullptr, nullptr, nullptr, nullptr);
        if (raw->n == 3 && !raw->alpha) {
            pix = raw;
        } else {
            pix = fz_convert_pixmap(ctx, raw, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
            fz_drop_pixmap(ctx, raw);
        }
    }
    fz_always(ctx) fz_drop_image(ctx, img);
    fz_catch(ctx) pix = nullptr;
    return pix;
}
// Loads the stream before any filter is undone; the caller drops the buffer.
fz_buffer* mu_raw_stream(fz_context* ctx, pdf_obj* obj) {
    fz_buffer* b = nullptr;
    fz_var(b);
    fz_try(ctx) b = pdf_load_raw_stream(ctx, obj);
    fz_catch(ctx) b = nullptr;
    return b;
}
}  // namespace

QImage mupdf_first_image(const std::filesystem::path& path, int page_no) {
    QImage out;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = mu_open(ctx, path.c_str());
    // Each step runs only if the one before it gave something, so a failure anywhere falls through
    // to the cleanup and an empty image is returned.
    pdf_page* page = doc ? mu_page(ctx, doc, page_no) : nullptr;
    pdf_obj* obj = page ? first_image_obj(ctx, page) : nullptr;
    fz_pixmap* pix = obj ? mu_decode_image(ctx, doc, obj) : nullptr;
    if (pix) {
        const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
        out = QImage(w, h, QImage::Format_RGB888);
        const unsigned char* s = fz_pixmap_samples(ctx, pix);
        const auto stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix));
        // Row by row, since the two sides may pad differently: QImage aligns rows to 4 bytes, so a
        // width of 123 has 369 sample bytes in a 372-byte row.
        for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), s + stride * static_cast<size_t>(y), static_cast<size_t>(w) * 3);
        fz_drop_pixmap(ctx, pix);
    }
    if (page) fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return out;
}

std::string mupdf_first_image_raw_stream(const std::filesystem::path& path, int page_no) {
    std::string out;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = mu_open(ctx, path.c_str());
    pdf_page* page = doc ? mu_page(ctx, doc, page_no) : nullptr;
    pdf_obj* obj = page ? first_image_obj(ctx, page) : nullptr;
    if (fz_buffer* b = obj ? mu_raw_stream(ctx, obj) : nullptr) {
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, b, &data);
        // The explicit length matters, as encoded data may contain zero bytes.
        out.assign(reinterpret_cast<const char*>(data), len);
        fz_drop_buffer(ctx, b);
    }
    if (page) fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return out;
}

// Captures standard output alone; a command that needs its error messages in the result must add
// 2>&1 itself. The exit status is that of the shell, which gives 127 for a tool it cannot find.
std::string run_command(const std::string& command, int* rc) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (rc) *rc = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int status = pclose(p);
    // A shell ended by a signal has no exit status and is reported as -1, like one that could not
    // be started.
    if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Makes one shell word: inside single quotes only the quote itself is special, so it closes the
// string, adds an escaped quote and opens it again. it's becomes 'it'\''s'.
std::string quote(const std::filesystem::path& p) {
    std::string s = "'";
    for (char c : p.string()) {
        if (c == '\'') s += "'\\''";
        else s.push_back(c);
    }
    return s + "'";
}

std::string qt_jpeg(const QImage& img, int quality) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", quality);
    return bytes.toStdString();
}

std::string qt_png(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// Red rises from left to right, green from top to bottom, and blue jumps between 40 and 200 in
// cells of 7 by 5 pixels. In a picture 400 wide, x = 200 gives red 200 * 255 / 399 = 127. std::max
// keeps a side of 1 pixel from dividing by zero. With alpha, opacity follows the red ramp, from
// clear at the left to opaque at the right.
QImage test_picture(int width, int height, bool with_alpha) {
    QImage img(width, height, with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int r = (x * 255) / std::max(1, width - 1);
            const int g = (y * 255) / std::max(1, height - 1);
            const int b = ((x / 7 + y / 5) % 2) ? 200 : 40;
            const int a = with_alpha ? (x * 255) / std::max(1, width - 1) : 255;
            row[x] = qRgba(r, g, b, a);
        }
    }
    return img;
}

}  // namespace mirvalto::test

namespace mirvalto::test {

std::string page_text(const std::filesystem::path& pdf) {
    int rc = -1;
    std::u32string raw = utf8_to_u32(run_command("pdftotext -enc UTF-8 " + quote(pdf) + " -", &rc));
    EXPECT_EQ(rc, 0);
    // Form feeds go wherever they stand, so the pages of a longer file run on without a break
    // mark.
    std::erase_if(raw, [](char32_t c) { return (c >= 0x202A && c <= 0x202E) || c == U'\f'; });
    while (!raw.empty() && (raw.back() == U'\n' || raw.back() == U' ')) raw.pop_back();
    return u32_to_utf8(raw);
}

// Picks the comparison from the sample: one without digits (ASCII, Persian or Arabic-Indic) or
// Latin letters must match in full. Otherwise each word only has to occur somewhere in the text,
// in whatever order.
void expect_copies_back(const std::string& text, const std::string& sample) {
    const std::u32string chars = utf8_to_u32(sample);
    const bool numbers_or_latin = std::any_of(chars.begin(), chars.end(), [](char32_t c) {
        return (c >= U'0' && c <= U'9') || (c >= 0x06F0 && c <= 0x06F9) || (c >= 0x0660 && c <= 0x0669) ||
               (c >= U'A' && c <= U'z');
    });
    if (!numbers_or_latin) {
        EXPECT_EQ(text, sample);
        return;
    }
    std::string word;
    // Clears the word for the next round. An empty word, as between two blanks, is found at
    // position 0 and passes.
    auto check = [&] {
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
        word.clear();
    };
    for (char32_t c : chars) {
        if (c == U' ') check();
        else if (c != U'\u066A' && c != U'[' && c != U']') word += u32_to_utf8(std::u32string(1, c));
    }
    // No blank follows the last word, so it is checked here.
    check();
}

}  // namespace mirvalto::test
