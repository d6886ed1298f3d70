#pragma once
// Step 4's edits of the page sequence: move, insert, delete and replace a
// page's photo. Each works on the catalogue's image list in place (on the UI
// thread, which owns the records), renumbers `order` to the list positions,
// and says which cached page images no longer show what their page holds,
// so that the preview draws again exactly those pages and no other.
//
// Pages are the page plan's (core/plan/page_plan.h): the caller passes a
// function that builds the plan of a list with its template and order form,
// so that display pages, image pages and the order-form block are counted
// here exactly as the preview and the PDF count them. A display page number
// is never used as a position in the list.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/mapping/field_mapping.h"
#include "core/plan/page_plan.h"
#include "core/records/image_model.h"

namespace mirvalto {

// ---------------------------------------------------------------------------
// Stable record identity

// Names one entry of the image list for as long as the entry lives, however
// the list is reordered, grown or cut: editors keep one of these, never a
// pointer or reference into the list, which any edit may move or free. The
// identity is the entry's metadata map (records copied from one another share
// it, so step 1's record and the catalogue's one are the same entry).
class RecordRef {
public:
    RecordRef() = default;
    explicit RecordRef(const ImageModel& record) : meta_(record.metadata) {}

    bool empty() const { return meta_.expired(); }
    // Whether `record` is this entry.
    bool refers_to(const ImageModel& record) const;
    // The entry's position in `images`, or -1 when it is no longer there.
    int find_in(const ImageList& images) const;

private:
    std::weak_ptr<Value> meta_;
};

// ---------------------------------------------------------------------------
// Page keys and what an edit leaves stale

// A cached page image is keyed by the path of its page's first entry.
std::string page_cache_key(const ImageList& images, int first_record);

// What each image page held when its cached image could have been drawn:
// the key and the identities and paths of its entries, in order.
struct PageContent {
    std::string key;
    std::vector<const Value*> entries;  // compared by address only
    std::vector<std::string> paths;
    bool operator==(const PageContent&) const = default;
};
std::vector<PageContent> page_contents(const ImageList& images, int images_per_page);

// The keys whose cached image no longer shows its page: every key whose pages
// hold other entries (or other files) after the edit than before it, and
// every key no page uses any more. Sorted, each once.
std::vector<std::string> stale_page_keys(const std::vector<PageContent>& before,
                                         const std::vector<PageContent>& after);

// `order` of every entry becomes its position, 0 to n-1.
void renumber_order(ImageList& images);

// ---------------------------------------------------------------------------
// Edits

using PlanBuilder = std::function<PagePlan(const ImageList&)>;

struct PageEditResult {
    bool changed = false;                      // the list was edited
    int current_index = 0;                     // the display page to show afterwards
    std::vector<std::string> stale_keys;       // cached page images to drop
    std::string message;                       // Persian reason when the edit was refused
    bool operator==(const PageEditResult&) const = default;
};

inline constexpr const char* MSG_MOVE_SHORT_PAGE =
    "صفحه آخر کامل نیست و نمیتوان آن را به میان کاتالوگ برد.";

// Moves the page at display page `index` one place (direction -1 up, +1
// down). Nothing for an order-form page or a move off either end. With
// several photos a page the page's whole group swaps with its neighbour's;
// the last page, when it holds fewer photos, cannot change places (it would
// stand in the middle and shift every later page's photos): refused with
// MSG_MOVE_SHORT_PAGE. The page that was on show (`current_index`) stays on
// show wherever it went; an order-form page on show stays.
PageEditResult move_page(ImageList& images, const PlanBuilder& plan_of, int current_index, int index,
                         int direction);

enum class InsertPosition { First, Before, After, Last };

// Where a new entry goes: an empty list, or First: 0; Last: the end; Before:
// the current image page's first entry; After: right behind its last. While
// an order-form page is on show, Before and After put it where the block
// stands (behind the image pages before the block).
int insert_position(const ImageList& images, const PagePlan& plan, int current_index, InsertPosition position);

// A new entry for a chosen photo: display name = its file name, every mapped
// field filled from the file name or the fixed text, `adjustments` at their
// defaults, `is_full_page` as chosen.
ImageModel make_inserted_image(const std::string& path, bool full_page, const FieldMappings& rules);

// Inserts `entry` (see insert_position); the page showing it goes on show.
// Never adds paddings.
PageEditResult insert_image(ImageList& images, const PlanBuilder& plan_of, int current_index,
                            InsertPosition position, ImageModel entry);

inline constexpr const char* MSG_DELETE_NOTHING = "هیچ صفحهای برای حذف وجود ندارد";
inline constexpr const char* MSG_DELETE_LAST = "نمیتوانید آخرین عکس را حذف کنید. حداقل یک عکس باید باقی بماند.";

// The question before deleting the current page, or none when it has no
// image page. Page = display page + 1.
std::optional<std::string> delete_question(const ImageList& images, const PagePlan& plan, int current_index);

// Removes the current image page's entries. Refused with MSG_DELETE_NOTHING
// on an empty list and MSG_DELETE_LAST with one entry; nothing on an
// order-form page. Afterwards the page now at the deleted page's place is on
// show (the last image page when the last was deleted; 0 when none is left).
PageEditResult delete_page(ImageList& images, const PlanBuilder& plan_of, int current_index);

inline constexpr const char* MSG_INVALID_FILE = "فایل انتخاب شده معتبر نیست";
inline constexpr const char* MSG_NO_IMAGE_PAGE = "عکس انتخاب شده معتبر نیست";

// Puts the photo at `new_path` in place of the current page's photo (the
// entry of photo slot `slot` of the page, else its first). Only the photo
// changes: path and display name; the product's values (typed, fixed or from
// a sheet), adjustments, rotation, full-page flag, structural and PDF-page
// keys all stay; fields without a value get one from the new file name.
// `image_ok` is the caller's check of the file (ImageProcessor::validate_image);
// a file that is no readable image is refused with MSG_INVALID_FILE and
// changes nothing, as does an order-form page (MSG_NO_IMAGE_PAGE).
PageEditResult replace_image(ImageList& images, const PagePlan& plan, int current_index, int slot,
                             const std::string& new_path, bool image_ok, const FieldMappings& rules);

}  // namespace mirvalto
