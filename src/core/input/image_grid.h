#pragma once
// The rules of the step-1 image grid as functions over the image list: where
// an entry stands, which cell a drop lands on, moving, renaming, rotating,
// deleting, clearing and sorting. The widgets call these and rebuild.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include "core/records/image_model.h"

namespace mirvalto {

class PDFProcessor;

inline constexpr int GRID_COLUMNS = 4;
inline constexpr int DRAG_START_DISTANCE = 5;          // pixels, either axis
inline constexpr double DROP_NEAREST_DISTANCE = 200.0;  // pixels from a cell's centre
inline constexpr int THUMBNAIL_BATCH_SIZE = 8;          // cells per timed batch (before the optimiser's factor)
inline constexpr int THUMBNAIL_SYNC_BATCH_SIZE = 50;    // when the screen is built
inline constexpr int REORDER_CHECK_MS = 100;

namespace grid_text {
inline constexpr const char* EMPTY_NAME = "نام جدید نمیتواند خالی باشد.";
inline constexpr const char* SORT_BUSY = "لطفاً تا پایان import صبر کنید.";
inline constexpr const char* MEMORY_TITLE = "خطای حافظه";
inline constexpr const char* MEMORY_ERROR =
    "به دلیل تعداد زیاد یا حجم بالای عکسها، حافظه سیستم کافی نیست.\nلطفاً بخشی از عکسها را حذف کنید یا در چند مرحله "
    "جداگانه اضافه کنید.";
inline constexpr const char* CLEAR_TITLE = "تأیید";
inline constexpr const char* CLEAR_QUESTION = "آیا مطمئن هستید؟";
inline constexpr const char* RENAME_TITLE = "تغییر نام عکس";
inline constexpr const char* RENAME_PROMPT = "نام جدید برای عکس انتخاب کنید";
inline constexpr const char* RENAME_HELP =
    "راهنما: برنامه برای تشخیص بخشهای نام فایل (کد، رنگ، سایز و ...) از خط تیره (-) یا زیرخط (_) بین هر قسمت استفاده "
    "میکند. مثال: 1204-RED-XL یا 1204_RED_XL";
inline constexpr const char* RENAME_CANCEL = "انصراف";
inline constexpr const char* RENAME_APPLY = "ثبت نام جدید";
inline constexpr const char* REORDER_TITLE = "در حال جابهجایی";
inline constexpr const char* REORDER_TEXT = "در حال جابهجایی عکس...";
inline constexpr const char* LOAD_FAILED = "خطا در بارگذاری";
inline constexpr const char* PREVIEW_TITLE = "پیشنمایش: ";          // + file name
inline constexpr const char* PREVIEW_FAILED = "خطا در نمایش پیشنمایش:\n";  // + error text
inline constexpr const char* NO_PROJECT_COMMAND = "امکان مدیریت پروژه در حال حاضر وجود ندارد.";
inline constexpr const char* SORT_LABEL = "مرتبسازی:";
inline constexpr const char* SORT_HINT = "برای چیدمان مجدد، گزینه را انتخاب کنید";
}  // namespace grid_text

struct GridPosition {
    int row = 0;
    int col = 0;
    bool operator==(const GridPosition&) const = default;
};

// Entry i stands in row i / 4, column i % 4 (column 0 leftmost).
GridPosition grid_position(std::size_t index);
std::size_t index_from_grid(int row, int col);
std::size_t grid_row_count(std::size_t entries);

// The first decode size of a thumbnail: smaller for large lists.
int thumbnail_decode_size(bool large_dataset_mode);

// A press becomes a drag when the pointer moves more than 5 px on either axis.
bool drag_started(QPoint press, QPoint now);

struct CellGeometry {
    std::size_t index;  // list index of the entry the cell shows
    QRectF rect;        // the cell within the grid's scrolled content
};

// The entry a point lands on: the first cell (in list order) that holds it,
// edges included; else the cell whose centre is nearest, when closer than
// 200 px; else none.
std::optional<std::size_t> find_drop_target(QPointF point, const std::vector<CellGeometry>& cells);

// Moves the entry at `source` to just before the entry at `target` (so a drop
// on the next entry changes nothing and no drop reaches the last place) and
// renumbers `order`. Returns the entry's new index, or none when nothing moved
// (no target, the source itself, or an index outside the list).
std::optional<std::size_t> move_image(ImageList& images, std::size_t source, std::optional<std::size_t> target);

void renumber_orders(ImageList& images);

// The text the rename window starts with: the display name without its
// extension (the file name's stem when the display name is empty).
std::string rename_initial_text(const ImageModel& image);

// Applies a new display name, trimmed and taken as typed (no extension added).
// An empty name is refused with the message to show; nothing changes then.
std::optional<std::string> rename_image(ImageModel& image, const std::string& text);

// The clockwise rotation of an entry as a whole number (0 when missing).
// Throws std::invalid_argument when the stored value is not a number.
int rotation_of(const ImageModel& image);
// The same as every loader of the image reads it: whole degrees in 0..359,
// an unreadable value counting as 0.
int rotation_or_zero(const ImageModel& image);

// Adds a quarter turn clockwise: `rotation` becomes the text of (r + 90) mod
// 360. Returns the new value; throws, leaving the entry alone, when the stored
// value is not a number.
int rotate_image(ImageModel& image);

// True when the entry's file is one of our page images by its metadata.
bool is_temp_page(const ImageModel& image);

// Takes out the entry at `index`, deletes its page image when it is one of
// ours (and lies in our page folder), renumbers `order`. None when the index
// is outside the list.
std::optional<ImageModel> delete_image(ImageList& images, std::size_t index, PDFProcessor& pdf);

// Deletes the page images of every entry that has one (in one call), then
// empties the list in place. Returns the number of entries removed.
std::size_t clear_images(ImageList& images, PDFProcessor& pdf);

enum class SortChoice { Sorted, Ignored, Busy };

// A label chosen in the sort menu: an unknown label or an empty list is
// ignored; while an import runs it is refused (show SORT_BUSY); otherwise
// `sort_mode` becomes the label's mode and the list is sorted.
SortChoice choose_sort(ImageList& images, const std::string& label, bool import_running, std::string& sort_mode);

// The preview's picture size: scaled by min(850 / w, 650 / h, 1), whole pixels.
QSize preview_display_size(QSize image);
// "ابعاد: <w> × <h> | فرمت: <format> | حجم: <MB> MB", with the rotation when not 0.
std::string preview_info_text(int width, int height, const std::string& format, double size_mb, int rotation);

// What the preview window shows of one file.
struct PreviewPicture {
    QImage image;                     // RGB, transparency laid on #F2F2F2, at preview_display_size
    std::optional<std::string> info;  // the info line; none when the file's info cannot be read
};
// The image with its EXIF orientation and the clockwise `rotation` applied,
// reduced with Lanczos to fit the preview (never enlarged); the info line
// gives the stored file's own size. Throws ImageLoadError (or one of its
// kinds) when the file cannot be loaded.
PreviewPicture make_preview_picture(const std::string& path, int rotation);

}  // namespace mirvalto
