/*
 * Paints one catalogue page into an RGB image from a finished layout, whose sizes are in points
 * and are multiplied by the scale `s` on the way to pixels. The page function first derives row
 * tops and column edges, then paints the header band, the grid and the cells in that order, so
 * that content lies over the lines. Photo and match cells span all rows of their group on the
 * page, while the other cells belong to one row. Errors in the header or in the cells are logged
 * and leave the rest of the page standing; failure to create the page image goes to the caller.
 */
#include "core/imagelist/image_list_drawing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>

#include "core/imagelist/image_list_values.h"
#include "core/imaging/image_filters.h"
#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/logging/logger.h"
#include "core/templates/field_text_renderer.h"
#include "core/text/glyph_canvas.h"
#include "core/text/text_utils.h"
#include "core/util/hex_colour.h"

namespace mirvalto {

namespace {

// Rounds down, so small lengths at small scales become 0. Callers that need a visible size apply
// their own minimum.
int px(double points, double scale) { return static_cast<int>(std::floor(points * scale)); }

// The table font at `points` x scale pixels (at least 12): the catalogue's
// chosen file for regular and bold alike, else the renderer's own order
// (Vazir, Arial, DejaVu Sans).
FieldFont table_font(double points, bool bold, double scale, const std::optional<std::string>& font_path) {
    const int size = std::max(12, px(points, scale));
    if (font_path && !font_path->empty()) {
        std::error_code ec;
        // The error_code form makes an unreadable path count as no file instead of throwing, so
        // the text falls back to the default font.
        if (std::filesystem::is_regular_file(*font_path, ec)) {
            FieldFont f = load_field_font_file(*font_path, size, bold);
            if (f.valid()) return f;
            app_logger().debug("فونت جدول بارگذاری نشد: " + *font_path);
        }
    }
    return get_field_font(size, bold, std::nullopt);
}

Rgb colour_or(const std::string& hex, const Rgb& fallback) {
    if (const auto c = read_hex_colour(hex, {.trim_blanks = true, .hash_required = false, .exact_length = false}))
        return {(*c)[0], (*c)[1], (*c)[2]};
    return fallback;
}

QColor qcolor(const Rgb& c) { return QColor(c.r, c.g, c.b); }

// One line of logical text with its horizontal centre at `cx` and the middle
// between the font's ascender and descender at `cy`.
void draw_text_centred(QImage& page, const std::string& text, const FieldFont& font, double cx, double cy,
                       const Rgb& colour) {
    if (text.empty() || !font.valid()) return;
    const text::ShapedLine line = text::shape_line(utf8_to_u32(text), font.fonts(), font.size());
    // A line without visible marks, such as blanks alone, needs no painting.
    if (!line.ink) return;
    const FontFace& face = *font.fonts().faces.front();
    const double em = font.size() / face.units_per_em();
    // The descender is negative and page y grows downwards. With an ascender of 0.9 em and a
    // descender of -0.3 em, the baseline lies 0.3 em below `cy`, and the text reaches 0.6 em to
    // either side of it.
    const double baseline = cy + (face.ascender() + face.descender()) * em / 2;
    // The line's box need not begin at the pen, so its left offset is taken out as well as half
    // its width.
    const double pen_x = cx - (line.box_left() + line.width() / 2);
    with_canvas(page, [&](GlyphCanvas& canvas) { draw_shaped_line(canvas, line, 1.0, pen_x, baseline, colour); });
}

// A band `width` thick centred on a line.
QRect horizontal_band(double x0, double x1, double y, int width) {
    // A width of 3 at y = 100 starts at floor(98.5) = 98 and covers pixel rows 98 to 100. The
    // extra pixel of length makes crossing bands meet at the corners despite rounding.
    const int top = static_cast<int>(std::floor(y - width / 2.0));
    return QRect(static_cast<int>(std::floor(x0)), top, static_cast<int>(std::ceil(x1 - x0)) + 1, width);
}
QRect vertical_band(double x, double y0, double y1, int width) {
    const int left = static_cast<int>(std::floor(x - width / 2.0));
    return QRect(left, static_cast<int>(std::floor(y0)), width, static_cast<int>(std::ceil(y1 - y0)) + 1);
}

// The group's photo, upright (its EXIF orientation and the user's turn
// applied), over white, sized for a cell of w x h pixels at (x, y).
void paste_photo_cell(QImage& page, const ImageModel& photo, double x, double y, double w, double h,
                      const ImageListDrawSizes& sizes, int uniform_side) {
    // uniform_side: the side of the square every photo fits, 0 for none.
    const int p = sizes.padding;
    // Padding can use up a small cell, so the box has a floor: 10 pixels normally, 1 when the
    // uniform square decides the photo's size.
    const int box_w = std::max(uniform_side > 0 ? 1 : 10, static_cast<int>(std::floor(w - 2 * p)));
    const int box_h = std::max(uniform_side > 0 ? 1 : 10, static_cast<int>(std::floor(h - 2 * p)));
    const int rotation = ImageProcessor::rotation_of(photo);
    // The upright size from the file's header, so that a 12 MP photo is
    // decoded only as large as its cell needs.
    QSize upright;
    {
        QImageReader reader(QString::fromStdString(photo.path));
        upright = reader.size();
        // Qt sets the Rotate90 bit for each EXIF orientation with a quarter turn, including 270
        // degrees. The user's own quarter turn swaps the sides again, so the two together cancel
        // out.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) upright.transpose();
        if (rotation % 180 != 0) upright.transpose();
    }
    // An aspect of 0 means the header gave no usable size; the real one is then taken from the
    // decoded picture below.
    double aspect = upright.isValid() && !upright.isEmpty() ? static_cast<double>(upright.width()) / upright.height() : 0;
    // Fits the aspect ratio by its limiting side. In a 200 x 100 box, an aspect of 1.5 is below
    // the box's 2, so height limits and the result is 150 x 100. With a uniform side of 120 the
    // same photo becomes 120 x 80, whatever the box.
    auto target_of = [&](double a) {
        int tw, th;
        if (uniform_side > 0) {
            const int q = uniform_side;
            if (a > 1) {
                tw = q;
                th = static_cast<int>(std::floor(q / a));
            } else {
                th = q;
                tw = static_cast<int>(std::floor(q * a));
            }
        } else if (a > static_cast<double>(box_w) / box_h) {
            tw = box_w;
            th = static_cast<int>(std::floor(box_w / a));
        } else {
            th = box_h;
            tw = static_cast<int>(std::floor(box_h * a));
        }
        return QSize(std::max(10, tw), std::max(10, th));
    };
    // Without a known aspect the hint is a square on the longer box side, which is large enough
    // for either orientation.
    QSize hint = aspect > 0 ? target_of(aspect) : QSize(std::max(box_w, box_h), std::max(box_w, box_h));
    if (rotation % 180 != 0) hint.transpose();  // the decoder sees the picture before the user's turn
    QImage img = detail::decode_image_file(photo.path, hint);
    if (rotation % 360 != 0) img = ImageProcessor::apply_rotation(img, rotation);
    img = ImageProcessor::to_rgb(img);
    if (img.isNull() || img.width() < 1 || img.height() < 1) throw ImageLoadError("empty picture: " + photo.path);
    // Must follow the rotation, since target_of expects the aspect of the upright picture.
    if (aspect <= 0) aspect = static_cast<double>(img.width()) / img.height();
    const QSize target = target_of(aspect);
    const int tw = target.width(), th = target.height();
    // Offsets turn negative when the target exceeds the box, as its 10-pixel minimum can: a box 1
    // wide with a target 10 wide gives -4, so the photo overflows on both sides.
    const int off_x = (box_w - tw) / 2;  // C++ division truncates toward zero
    const int off_y = (box_h - th) / 2;
    // The decoder's size was only a hint; this step gives the exact target size.
    QImage sized = resize_image(img, tw, th, ResampleFilter::Lanczos);
    sized = smooth_more(sized);
    ImageProcessor::paste_preserving_alpha(page, sized, static_cast<int>(std::floor(x + p + off_x)),
                                           static_cast<int>(std::floor(y + p + off_y)));
}

// A configured title wins for any column, the photo column included, even when it is empty. After
// that come the built-in photo title, the calculated column's name and finally the id itself.
std::string header_title(const ImageListSettings& s, const std::string& id) {
    if (const auto it = s.header_titles.find(id); it != s.header_titles.end()) return it->second;
    if (id == IMAGE_COLUMN_ID) return "تصویر";
    if (const CalculatedColumn* c = s.calculated(id)) return c->name;
    return id;
}

}  // namespace

ImageListDrawSizes image_list_draw_sizes(double s) {
    ImageListDrawSizes z;
    z.header_outline = px(2, s);
    z.grid_line = std::max(1, px(1, s));
    z.group_line = std::max(2, px(3, s));
    z.group_offset = z.group_line + 2;
    z.padding = px(4, s);
    z.title_font = std::max(12, px(14, s));
    z.cell_font = std::max(12, px(11, s));
    z.match_font = std::max(12, px(21, s));
    z.text_line = std::max(1, px(15, s));
    return z;
}

std::vector<double> image_list_text_line_middles(int lines, double box_top, double box_height,
                                                 const ImageListDrawSizes& z) {
    std::vector<double> out;
    if (lines <= 0) return out;
    // There is one gap fewer than lines. At scale 1, three lines take 3 * 15 + 2 * 4 = 53; in a
    // box 100 high at 0 the block starts at 23.5 and the middles are 31, 50 and 69. A block taller
    // than its box sticks out equally above and below.
    const double block = z.text_line * lines + z.padding * (lines - 1);
    const double start = box_top + (box_height - block) / 2;
    for (int i = 0; i < lines; ++i) out.push_back(start + z.text_line / 2.0 + i * (z.text_line + z.padding));
    return out;
}

QImage draw_image_list_page(const ImageListDrawInputs& in, std::size_t page_index, double s) {
    const ImageListLayout& L = *in.layout;
    const ImageListSettings& S = *in.settings;
    const SheetTable& table = *in.table;
    const auto& g = L.geometry;
    QImage page(static_cast<int>(std::floor(g.width * s)), static_cast<int>(std::floor(g.height * s)),
                QImage::Format_RGB888);
    // QImage signals a failed allocation by being null, so it is turned into an exception here,
    // outside the blocks that only log.
    if (page.isNull()) throw std::bad_alloc();
    page.fill(Qt::white);
    const ImageListDrawSizes z = image_list_draw_sizes(s);
    // A page index out of range throws here and also reaches the caller.
    const auto& rows = L.pages.at(page_index);
    const double m = g.margin;
    const double left = m * s, right = (g.width - m) * s;
    const double y0 = (m + IMAGE_LIST_HEADER_HEIGHT) * s;
    // After the loop `bottom` is the lower edge of the last row, or y0 for a page without rows.
    std::vector<double> tops;
    double bottom = y0;
    for (const auto& r : rows) {
        tops.push_back(bottom);
        bottom += r.height * s;
    }
    std::vector<double> xs;  // each column's left edge
    double x = left;
    for (const auto& c : L.columns) {
        xs.push_back(x);
        x += c.width * s;
    }
    // The sum of the column widths, kept apart from `right`, which comes from the page margin. The
    // last vertical line uses this one, the horizontal lines use `right`.
    const double table_right = x;
    const Rgb black{0, 0, 0};

    // Header band.
    try {
        const FieldFont title_font = table_font(14, true, s, in.font_path);
        const Rgb bg = colour_or(S.header_bg_color, {0xE3, 0xF2, 0xFD});
        const Rgb fg = colour_or(S.header_text_color, black);
        {
            // The inner scope ends this painter before the titles are drawn onto the same image by
            // other means.
            QPainter painter(&page);
            const QRect band(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(m * s)),
                             static_cast<int>(std::floor(right) - std::floor(left)),
                             static_cast<int>(std::floor(y0) - std::floor(m * s)));
            painter.fillRect(band, qcolor(bg));
            const int o = z.header_outline;
            painter.fillRect(QRect(band.left(), band.top(), band.width(), o), Qt::black);
            // QRect::bottom() is the last row inside the band, hence the + 1: for rows 0 to 39 and
            // an outline of 2 the strip starts at 38.
            painter.fillRect(QRect(band.left(), band.bottom() - o + 1, band.width(), o), Qt::black);
            painter.fillRect(QRect(band.left(), band.top(), o, band.height()), Qt::black);
            painter.fillRect(QRect(band.right() - o + 1, band.top(), o, band.height()), Qt::black);
        }
        const double middle = (m + IMAGE_LIST_HEADER_HEIGHT / 2) * s - 7;
        for (std::size_t i = 0; i < L.columns.size(); ++i)
            draw_text_centred(page, header_title(S, L.columns[i].id), title_font, xs[i] + L.columns[i].width * s / 2,
                              middle, fg);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در رسم هدر: ") + e.what());
    }

    if (rows.empty()) return page;
    auto group_of = [&](std::size_t i) { return L.rows[rows[i].row].group; };
    // The first row of a page counts as a group start even when its group began on the page
    // before, so a split group shows its photo and match value again on each page.
    auto starts_group = [&](std::size_t i) { return i == 0 || group_of(i) != group_of(i - 1); };

    // Grid and group lines.
    {
        QPainter painter(&page);
        for (const double cx : xs) painter.fillRect(vertical_band(cx, y0, bottom, z.grid_line), Qt::black);
        painter.fillRect(vertical_band(table_right, y0, bottom, z.grid_line), Qt::black);
        painter.fillRect(horizontal_band(left, right, y0, z.grid_line), Qt::black);
        painter.fillRect(horizontal_band(left, right, bottom, z.grid_line), Qt::black);
        // Starts at 1 because the edge above the first row is already drawn as the header's lower
        // line.
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (starts_group(i)) painter.fillRect(horizontal_band(left, right, tops[i], z.group_line), Qt::black);
    }

    // Cells.
    try {
        const FieldFont cell_font = table_font(11, false, s, in.font_path);
        const FieldFont match_font = table_font(21, true, s, in.font_path);
        // 0 switches the uniform square off, so a real side is held at 1 or more to keep a tiny
        // scale from reading as off.
        const int uniform_side = S.uniform_photos() && L.base.standard_side
                                     ? std::max(1, static_cast<int>(std::floor(*L.base.standard_side * s)))
                                     : 0;
        auto draw_lines = [&](const std::string& text, double bx, double by, double bw, double bh) {
            if (text.empty()) return;
            std::vector<std::string> lines;
            std::size_t start = 0;
            // Runs one step past the end so that the last line, which has no newline after it, is
            // collected too. Blank lines are dropped: "a\n\nb" gives two lines.
            for (std::size_t k = 0; k <= text.size(); ++k)
                if (k == text.size() || text[k] == '\n') {
                    const std::string line = strip_blanks(text.substr(start, k - start));
                    if (!line.empty()) lines.push_back(line);
                    start = k + 1;
                }
            const auto middles = image_list_text_line_middles(static_cast<int>(lines.size()), by, bh, z);
            for (std::size_t k = 0; k < lines.size(); ++k)
                draw_text_centred(page, lines[k], cell_font, bx + bw / 2, middles[k], black);
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const KeptRow& kept = L.rows[rows[i].row];
            const double h = rows[i].height * s;
            // Moves content clear of the thick line between groups. The page's first and last rows
            // have no such line on their outer side and get no offset there.
            const double off_top = (i > 0 && starts_group(i)) ? z.group_offset : 0;
            const double off_bottom = (i + 1 < rows.size() && starts_group(i + 1)) ? z.group_offset : 0;
            const double content_top = tops[i] + off_top;
            const double content_h = h - off_top - off_bottom;
            // The group cell spans the group's rows on this page.
            double span_h = 0;
            if (starts_group(i)) {
                // Adds up the rows until the group changes or the page ends. Within a group the
                // next row starts no group, so the bottom offset left over is that of the last
                // row. Three rows of 100 with other groups on both sides and an offset of 5 give
                // 300 - 5 - 5 = 290.
                std::size_t j = i;
                double last_bottom_offset = 0;
                while (j < rows.size() && group_of(j) == group_of(i)) {
                    span_h += rows[j].height * s;
                    last_bottom_offset = (j + 1 < rows.size() && starts_group(j + 1)) ? z.group_offset : 0;
                    ++j;
                }
                span_h -= off_top + last_bottom_offset;
            }
            // Lets a formula fetch cells of this row by header; a header the table does not know
            // gives null.
            const RowCells cells = [&](const std::string& header) -> const CellValue* {
                const auto col = table.column_index(header);
                return col ? table.cell(kept.sheet_row, *col) : nullptr;
            };
            for (std::size_t c = 0; c < L.columns.size(); ++c) {
                const ImageListColumn& col = L.columns[c];
                const double cx = xs[c], cw = col.width * s;
                switch (col.kind) {
                    case ImageListColumn::Kind::Image: {
                        // The group's first row on the page draws the photo for the whole span,
                        // and its other rows leave the cell alone.
                        if (!starts_group(i)) break;
                        const KeptGroup& group = L.groups[kept.group];
                        if (!in.images || group.photo >= in.images->size()) {
                            app_logger().warning("⚠️ تصویر برای match_value '" + group.match_key +
                                                 "' پیدا نشد (ردیف " + std::to_string(i + 1) + ")");
                            break;
                        }
                        // Caught per cell, so an undecodable photo leaves one blank cell and the
                        // remaining cells are still drawn.
                        try {
                            paste_photo_cell(page, (*in.images)[group.photo], cx, content_top, cw, span_h, z,
                                             uniform_side);
                        } catch (const std::exception& e) {
                            app_logger().warning(std::string("خطا در paste تصویر: ") + e.what());
                        }
                        break;
                    }
                    case ImageListColumn::Kind::Match: {
                        if (!starts_group(i)) break;
                        try {
                            // The value is read from the group's first row on this page. Match and
                            // Sheet columns must carry a sheet_column, as it is dereferenced here
                            // and below.
                            const std::string text = format_cell_value(table.cell(kept.sheet_row, *col.sheet_column));
                            draw_text_centred(page, text, match_font, cx + cw / 2, content_top + span_h / 2, black);
                        } catch (const std::exception& e) {
                            app_logger().log_exception(std::string("خطا در رسم سلول وسط عمودی: ") + e.what(), e);
                        }
                        break;
                    }
                    case ImageListColumn::Kind::Calculated: {
                        try {
                            // The column id must exist in these settings, because the lookup
                            // result is dereferenced directly.
                            const double v = calculate_value(cells, *S.calculated(col.id));
                            // A result of zero, infinity or NaN leaves the cell blank.
                            if (v != 0.0 && std::isfinite(v)) draw_lines(format_number(v), cx, content_top, cw, content_h);
                        } catch (const std::exception& e) {
                            app_logger().error(std::string("خطا در رسم سلول محاسباتی: ") + e.what());
                        }
                        break;
                    }
                    case ImageListColumn::Kind::Sheet: {
                        try {
                            draw_lines(format_cell_value(table.cell(kept.sheet_row, *col.sheet_column)), cx,
                                       content_top, cw, content_h);
                        } catch (const std::exception& e) {
                            app_logger().log_exception(std::string("خطا در رسم سلول عادی چند خطی: ") + e.what(), e);
                        }
                        break;
                    }
                    // The column keeps its width, header title and grid lines, with empty cells
                    // below.
                    case ImageListColumn::Kind::Missing: break;
                }
            }
        }
    } catch (const std::exception& e) {
        // Reached by errors outside the per-cell handlers, such as in font loading or line
        // splitting. The page is still returned with what was painted so far.
        app_logger().log_exception(std::string("خطا در پر کردن دادههای جدول: ") + e.what(), e);
    }
    return page;
}

}  // namespace mirvalto
