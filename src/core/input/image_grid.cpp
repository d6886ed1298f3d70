/*
 * Holds the image list of the grid as plain functions: index arithmetic, drop lookup, reordering,
 * renaming, rotation, removal, sorting and the preview picture. Callers pass the list in and it is
 * changed in place. Moving, deleting and importing change positions, so move_image and
 * delete_image end with renumber_orders, which keeps `order` equal to the index. Rotation lives in
 * an entry's metadata: rotate_image reads it through the strict rotation_of and writes it back as
 * text. Removal hands temporary page images to the PDFProcessor.
 */
#include "core/input/image_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <QString>

#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/input/image_list_sort.h"
#include "core/input/pdf_processor.h"
#include "core/logging/logger.h"

namespace mirvalto {

GridPosition grid_position(std::size_t index) {
    // With four columns, index 6 gives 6 / 4 = row 1 and 6 % 4 = column 2; index_from_grid turns
    // that back into 1 * 4 + 2 = 6.
    return {static_cast<int>(index / GRID_COLUMNS), static_cast<int>(index % GRID_COLUMNS)};
}

std::size_t index_from_grid(int row, int col) {
    return static_cast<std::size_t>(row) * GRID_COLUMNS + static_cast<std::size_t>(col);
}

// Rounds up so that a part-filled last row counts: 9 entries give (9 + 3) / 4 = 3 rows, 8 give 2,
// and an empty list gives 0.
std::size_t grid_row_count(std::size_t entries) { return (entries + GRID_COLUMNS - 1) / GRID_COLUMNS; }

int thumbnail_decode_size(bool large_dataset_mode) { return large_dataset_mode ? 170 : 256; }

bool drag_started(QPoint press, QPoint now) {
    // The comparison is strict and per axis: a move of exactly 5 px both across and down is still
    // a click, 6 px on one axis is a drag.
    return std::abs(now.x() - press.x()) > DRAG_START_DISTANCE || std::abs(now.y() - press.y()) > DRAG_START_DISTANCE;
}

std::optional<std::size_t> find_drop_target(QPointF point, const std::vector<CellGeometry>& cells) {
    std::optional<std::size_t> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& c : cells) {
        const QRectF& r = c.rect;
        // A hit ends the search at once, even when an earlier cell's centre was already noted as
        // nearest. On a shared edge the cell that comes first in the vector wins.
        if (point.x() >= r.left() && point.x() <= r.left() + r.width() && point.y() >= r.top() &&
            point.y() <= r.top() + r.height())
            return c.index;
        const QPointF centre = r.center();
        const double d = std::hypot(point.x() - centre.x(), point.y() - centre.y());
        // Strictly less, so of two centres equally far away the earlier cell is kept.
        if (d < best) {
            best = d;
            nearest = c.index;
        }
    }
    // With no cells `nearest` is still empty, and a centre exactly 200 px away is already too far.
    if (nearest && best < DROP_NEAREST_DISTANCE) return nearest;
    return std::nullopt;
}

void renumber_orders(ImageList& images) {
    for (std::size_t i = 0; i < images.size(); ++i) images[i].order = static_cast<int>(i);
}

std::optional<std::size_t> move_image(ImageList& images, std::size_t source, std::optional<std::size_t> target) {
    // All refusals come before the first change, so a rejected move leaves the list and its
    // numbering as they were.
    if (!target || *target == source || *target >= images.size() || source >= images.size()) return std::nullopt;
    std::size_t t = *target;
    ImageModel moved = std::move(images[source]);
    images.erase(images.begin() + static_cast<std::ptrdiff_t>(source));
    // Erasing the source shifts later entries down by one. Moving 1 to 4 therefore inserts at 3,
    // just before the entry that stood at 4; moving 1 to 2 inserts at 1 again and still returns an
    // index.
    if (t > source) --t;
    images.insert(images.begin() + static_cast<std::ptrdiff_t>(t), std::move(moved));
    renumber_orders(images);
    app_logger().info("عکس " + std::to_string(source) + " به موقعیت " + std::to_string(t) + " منتقل شد");
    return t;
}

namespace {

// The name without its extension, as a path's splitext would cut it: the last
// dot of the last component, unless the component starts with it.
std::string strip_extension(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = name.find_last_of('.');
    // A dot before the last separator belongs to a folder: "a.b/photo" has no extension to cut.
    if (dot == std::string::npos || dot < base) return name;
    bool only_dots_before = true;
    for (std::size_t i = base; i < dot; ++i)
        if (name[i] != '.') only_dots_before = false;
    // Names such as ".jpg" or "..jpg" would be left with nothing but dots, so they stay whole.
    // "1204.RED.jpg" becomes "1204.RED".
    if (only_dots_before) return name;
    return name.substr(0, dot);
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

std::string rename_initial_text(const ImageModel& image) {
    if (image.display_name.empty()) return path_stem(image.path);
    return strip_extension(image.display_name);
}

std::optional<std::string> rename_image(ImageModel& image, const std::string& text) {
    const std::string name = trimmed(text);
    // The return value is the refusal message, so an empty optional means success. The check
    // follows trimming, so a name of spaces alone is refused too.
    if (name.empty()) return std::string(grid_text::EMPTY_NAME);
    const std::string old = image.display_name;
    image.display_name = name;
    app_logger().info("نام عکس تغییر کرد: " + old + " -> " + name);
    return std::nullopt;
}

int rotation_of(const ImageModel& image) {
    if (!image.metadata || !image.meta().is_object() || !image.meta().contains("rotation")) return 0;
    const Value& v = image.meta()["rotation"];
    if (v.is_null()) return 0;
    // A number no int holds keeps only its part of a turn (whole turns change nothing).
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        // 5000000000 does not fit an int, so it is cut to 5000000000 % 360 = 320 before the cast.
        return static_cast<int>(u <= static_cast<unsigned long long>(INT_MAX) ? u : u % 360);
    }
    if (v.is_number_integer()) {
        const long long i = v.get<long long>();
        return static_cast<int>(i >= INT_MIN && i <= INT_MAX ? i : i % 360);
    }
    if (v.is_number_float() && std::isfinite(v.get<double>())) {
        // Drops the fraction towards zero, 90.7 to 90, before the range test. Infinity and NaN
        // skip this branch and reach the throw below.
        const double d = std::trunc(v.get<double>());
        return static_cast<int>(std::fabs(d) <= INT_MAX ? d : std::fmod(d, 360.0));
    }
    if (v.is_string()) {
        bool ok = false;
        // Text is the form rotate_image stores, so it must be readable here. " 90 " is accepted
        // after trimming; "90.5" is not a whole number and ends in the throw.
        const int r = QString::fromStdString(v.get<std::string>()).trimmed().toInt(&ok);
        if (ok) return r;
    }
    throw std::invalid_argument("invalid rotation: " + value_for_log(v));
}

int rotation_or_zero(const ImageModel& image) { return ImageProcessor::rotation_of(image); }

int rotate_image(ImageModel& image) {
    const int r = rotation_of(image);
    // The remainder of a negative number is negative in C++, hence the second step: -180 gives -90
    // % 360 = -90, then 270. From 270 the sum 360 wraps to 0.
    const int next = (((r + 90) % 360) + 360) % 360;
    image.meta()["rotation"] = std::to_string(next);
    app_logger().info("عکس " + image.filename() + " چرخانده شد: " + std::to_string(r) + "° -> " + std::to_string(next) +
                      "°");
    return next;
}

bool is_temp_page(const ImageModel& image) {
    if (!image.metadata || !image.meta().is_object()) return false;
    const Value& m = image.meta();
    // The value must be a real boolean true; the text "true" or the number 1 does not mark a page
    // image.
    return m.contains("temp_file") && m["temp_file"].is_boolean() && m["temp_file"].get<bool>();
}

std::optional<ImageModel> delete_image(ImageList& images, std::size_t index, PDFProcessor& pdf) {
    if (index >= images.size()) return std::nullopt;
    // Taken out before the erase, because its path and name are still needed for the cleanup, the
    // log and the caller.
    ImageModel removed = std::move(images[index]);
    images.erase(images.begin() + static_cast<std::ptrdiff_t>(index));
    // The page folder check inside keeps a user's file safe even when an
    // entry wrongly claims to be one of our page images.
    if (is_temp_page(removed)) pdf.cleanup_temp_files({removed.path});
    renumber_orders(images);
    app_logger().info("عکس حذف شد: " + removed.filename());
    return removed;
}

std::size_t clear_images(ImageList& images, PDFProcessor& pdf) {
    std::vector<std::string> pages;
    // The paths are gathered while the entries still exist; emptying the list first would lose
    // them.
    for (const auto& img : images)
        if (is_temp_page(img)) pages.push_back(img.path);
    if (!pages.empty()) pdf.cleanup_temp_files(pages);
    const std::size_t n = images.size();
    images.clear();
    app_logger().info("همه عکسها پاک شدند (" + std::to_string(n) + " عکس)");
    return n;
}

SortChoice choose_sort(ImageList& images, const std::string& label, bool import_running, std::string& sort_mode) {
    const auto mode = sort_mode_for_label(label);
    // Tested before the import check, so an unknown label or an empty list gives Ignored even
    // while an import runs. `sort_mode` changes only when the list is really sorted.
    if (!mode || images.empty()) return SortChoice::Ignored;
    if (import_running) return SortChoice::Busy;
    sort_mode = *mode;
    sort_image_models(images, *mode);
    app_logger().info("مرتبسازی اعمال شد: " + label);
    return SortChoice::Sorted;
}

QSize preview_display_size(QSize image) {
    if (image.width() <= 0 || image.height() <= 0) return image;
    // The limit of 1.0 prevents enlarging. 1700 × 1300 gives min(0.5, 0.5, 1) and so 850 × 650.
    const double scale = std::min({850.0 / image.width(), 650.0 / image.height(), 1.0});
    // The cast cuts fractions off, so a very flat picture could lose a side: 10000 × 5 has scale
    // 0.085 and height 0.425, which is raised to 1.
    return {std::max(1, static_cast<int>(image.width() * scale)), std::max(1, static_cast<int>(image.height() * scale))};
}

std::string preview_info_text(int width, int height, const std::string& format, double size_mb, int rotation) {
    char mb[64];
    std::snprintf(mb, sizeof mb, "%.2f", size_mb);
    std::string s = "ابعاد: " + std::to_string(width) + " × " + std::to_string(height) + " | فرمت: " + format +
                    " | حجم: " + mb + " MB";
    if (rotation != 0) s += " | چرخش: " + std::to_string(rotation) + "°";
    return s;
}

PreviewPicture make_preview_picture(const std::string& path, int rotation) {
    PreviewPicture p;
    QImage img = ImageProcessor::load_image_with_rotation(path, rotation);
    // Measured after loading, so a quarter turn has already swapped the sides and the box is
    // fitted to the picture as it is shown.
    const QSize size = preview_display_size(img.size());
    if (size != img.size()) img = resize_image(img, size.width(), size.height(), ResampleFilter::Lanczos);
    p.image = ImageProcessor::to_rgb(img, QColor(242, 242, 242));
    const Value info = ImageProcessor::get_image_info(path);
    // Failing to read the info does not fail the preview: the picture is returned and `info` stays
    // empty. A missing format or size alone gives an empty text or 0.00 instead.
    if (info.is_object() && !info.contains("error") && info.contains("width") && info.contains("height")) {
        const std::string format = info.contains("format") && info["format"].is_string() ? info["format"].get<std::string>() : "";
        const double mb = info.contains("size_mb") && info["size_mb"].is_number() ? info["size_mb"].get<double>() : 0.0;
        p.info = preview_info_text(info["width"].get<int>(), info["height"].get<int>(), format, mb, rotation);
    }
    return p;
}

}  // namespace mirvalto
