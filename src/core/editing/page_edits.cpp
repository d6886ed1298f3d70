/*
 * Moves, inserts, deletes and replaces entries in a flat image list, where a page is a run of
 * neighbouring entries. An edit consults a plan, takes a snapshot of the page contents, changes
 * the list and compares a second snapshot to learn which cached pages are out of date. Edits that
 * shift entries also renumber them and build a new plan to find the page to show. Positions from
 * the old plan no longer hold by then, so an entry to be followed is tracked through RecordRef.
 */
#include "core/editing/page_edits.h"

#include <algorithm>
#include <map>

#include "core/catalog/catalog_category_index.h"
#include "core/editing/field_values.h"

namespace mirvalto {

// Compares identity, not contents, so entries with equal metadata stay distinct. Without the null
// test, an expired reference would match an entry that has no metadata.
bool RecordRef::refers_to(const ImageModel& record) const {
    auto meta = meta_.lock();
    return meta && meta == record.metadata;
}

int RecordRef::find_in(const ImageList& images) const {
    auto meta = meta_.lock();
    if (!meta) return -1;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].metadata == meta) return static_cast<int>(i);
    return -1;
}

std::string page_cache_key(const ImageList& images, int first_record) {
    if (first_record < 0 || first_record >= static_cast<int>(images.size())) return {};
    return images[static_cast<std::size_t>(first_record)].path;
}

// The last page may be short: 7 entries at 3 per page give 3, 3 and 1. Metadata is recorded by
// address, so a snapshot shows which entries a page holds but not edits to their values.
std::vector<PageContent> page_contents(const ImageList& images, int images_per_page) {
    const std::size_t per = static_cast<std::size_t>(std::max(1, images_per_page));
    std::vector<PageContent> pages;
    for (std::size_t first = 0; first < images.size(); first += per) {
        PageContent page;
        page.key = images[first].path;
        for (std::size_t i = first; i < std::min(images.size(), first + per); ++i) {
            page.entries.push_back(images[i].metadata.get());
            page.paths.push_back(images[i].path);
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

namespace {

using ContentsByKey = std::map<std::string, std::vector<const PageContent*>>;

// Several pages share a key when the same file starts more than one of them, hence the list per
// key. The pointers lead into `pages`, which must outlive the map.
ContentsByKey by_key(const std::vector<PageContent>& pages) {
    ContentsByKey map;
    for (const auto& p : pages) map[p.key].push_back(&p);
    return map;
}

// Ignores order but respects number: each match is taken out of the copy, so pages A, A do not
// equal pages A, B.
bool same_contents(const std::vector<const PageContent*>& a, const std::vector<const PageContent*>& b) {
    if (a.size() != b.size()) return false;
    std::vector<const PageContent*> rest(b);
    for (const PageContent* p : a) {
        auto it = std::find_if(rest.begin(), rest.end(), [&](const PageContent* q) { return *q == *p; });
        if (it == rest.end()) return false;
        rest.erase(it);
    }
    return true;
}

// The display page showing entry `record`, or -1.
int display_of_record(const PagePlan& plan, int record) {
    if (record < 0) return -1;
    const int per = std::max(1, plan.images_per_page);
    return plan.display_index_of_image_page(record / per);
}

// The first entry of the image page under display page `index`, or -1.
int first_record_at(const PagePlan& plan, int index) {
    if (index < 0 || index >= plan.size()) return -1;
    const PlanPage& page = plan.at(index);
    return page.is_image_page() ? page.first_record : -1;
}

// std::clamp needs a lower bound no greater than the upper one, which an empty plan would break
// with 0 and -1. An index of -1 from a failed lookup becomes 0.
int clamp_display(const PagePlan& plan, int index) {
    if (plan.empty()) return 0;
    return std::clamp(index, 0, plan.size() - 1);
}

PageEditResult unchanged(int current_index, std::string message = {}) {
    PageEditResult r;
    r.current_index = current_index;
    r.message = std::move(message);
    return r;
}

}  // namespace

// A key is stale when its page vanished, appeared or holds something else. With two per page,
// removing a from a b c d turns pages a b and c d into b c and d, so the keys a, b, c and d are
// all stale. A page with the same key and contents keeps its cached image even if its number
// changed.
std::vector<std::string> stale_page_keys(const std::vector<PageContent>& before,
                                         const std::vector<PageContent>& after) {
    const ContentsByKey old_pages = by_key(before);
    const ContentsByKey new_pages = by_key(after);
    std::vector<std::string> stale;
    for (const auto& [key, pages] : old_pages) {
        auto it = new_pages.find(key);
        if (it == new_pages.end() || !same_contents(pages, it->second)) stale.push_back(key);
    }
    for (const auto& [key, pages] : new_pages)
        if (!old_pages.count(key)) stale.push_back(key);
    std::sort(stale.begin(), stale.end());
    stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
    return stale;
}

// Keeps `order` equal to the list position, so it must run after each change of sequence or
// length.
void renumber_order(ImageList& images) {
    for (std::size_t i = 0; i < images.size(); ++i) images[i].order = static_cast<int>(i);
}

// ---------------------------------------------------------------------------
// Move

PageEditResult move_page(ImageList& images, const PlanBuilder& plan_of, int current_index, int index,
                         int direction) {
    if (images.empty() || (direction != -1 && direction != 1)) return unchanged(current_index);
    const PagePlan plan = plan_of(images);
    const int first = first_record_at(plan, index);
    if (first < 0) return unchanged(current_index);
    const int per = std::max(1, plan.images_per_page);
    // The step is counted in image pages, not display pages, so order-form pages in between are
    // passed over.
    const int from = plan.at(index).image_page;
    const int to = from + direction;
    if (to < 0 || to >= plan.image_pages) return unchanged(current_index);

    const int n = static_cast<int>(images.size());
    const int lower = std::min(from, to);  // the two pages are `lower` and `lower + 1`
    const int a_begin = lower * per;
    const int b_begin = a_begin + per;
    const int b_end = std::min(n, b_begin + per);
    // Only full pages can change places. With 3 per page and 5 entries, swapping a b c with d e
    // would give d e a and b c, which mixes the two pages.
    if (b_end - b_begin < per) return unchanged(current_index, MSG_MOVE_SHORT_PAGE);

    // The entry on show before the move keeps the screen after it.
    const int shown = first_record_at(plan, current_index);
    RecordRef shown_ref;
    if (shown >= 0) shown_ref = RecordRef(images[static_cast<std::size_t>(shown)]);

    const auto before = page_contents(images, per);
    // Swaps the two blocks and keeps the order inside each: with two per page, a b c d becomes c d
    // a b. Starting from `lower` lets both directions use the same call.
    std::rotate(images.begin() + a_begin, images.begin() + b_begin, images.begin() + b_end);
    renumber_order(images);

    PageEditResult r;
    r.changed = true;
    r.stale_keys = stale_page_keys(before, page_contents(images, per));
    const PagePlan after = plan_of(images);
    // The view follows the entry, so the index changes when the page on show is one of the two
    // swapped. A form page has no entry to follow and keeps its index.
    if (shown >= 0) r.current_index = clamp_display(after, display_of_record(after, shown_ref.find_in(images)));
    else r.current_index = clamp_display(after, current_index);
    return r;
}

// ---------------------------------------------------------------------------
// Insert

int insert_position(const ImageList& images, const PagePlan& plan, int current_index, InsertPosition position) {
    const int n = static_cast<int>(images.size());
    if (n == 0 || position == InsertPosition::First) return 0;
    if (position == InsertPosition::Last) return n;
    const int per = std::max(1, plan.images_per_page);
    const int first = first_record_at(plan, current_index);
    if (first < 0) {
        // An order-form page: where the block stands, behind the image pages
        // listed before it (its display index counts them).
        if (plan.form_start >= 0 && current_index >= 0 && current_index < plan.size())
            return std::min(n, plan.form_start * per);
        // With no page to anchor to, Before means the front and After the end.
        return position == InsertPosition::Before ? 0 : n;
    }
    if (position == InsertPosition::Before) return first;
    // Uses record_count because a short last page holds fewer than `per`: with entries 6 and 7 on
    // it, the result is 8.
    return std::min(n, first + plan.at(current_index).record_count);
}

ImageModel make_inserted_image(const std::string& path, bool full_page, const FieldMappings& rules) {
    ImageModel entry(path, path_file_name(path));
    fill_missing_metadata(entry, rules, true);
    // Written after the fill, so a rule for the same field id cannot override the flag.
    entry.meta()[META_FULL_PAGE] = full_page;
    return entry;
}

PageEditResult insert_image(ImageList& images, const PlanBuilder& plan_of, int current_index,
                            InsertPosition position, ImageModel entry) {
    const PagePlan plan = plan_of(images);
    const int at = insert_position(images, plan, current_index, position);
    const auto before = page_contents(images, plan.images_per_page);
    // Taken before the move, while `entry` still holds its metadata pointer. The inserted entry
    // carries the same pointer, so the reference finds it in the list.
    const RecordRef ref(entry);
    images.insert(images.begin() + at, std::move(entry));
    renumber_order(images);

    PageEditResult r;
    r.changed = true;
    const PagePlan after = plan_of(images);
    r.stale_keys = stale_page_keys(before, page_contents(images, after.images_per_page));
    r.current_index = clamp_display(after, display_of_record(after, ref.find_in(images)));
    return r;
}

// ---------------------------------------------------------------------------
// Delete

std::optional<std::string> delete_question(const ImageList& images, const PagePlan& plan, int current_index) {
    const int first = first_record_at(plan, current_index);
    if (first < 0) return std::nullopt;
    const int count = plan.at(current_index).record_count;
    const std::string page = std::to_string(current_index + 1);
    if (count == 1)
        return "آیا مطمئن هستید که میخواهید صفحه " + page + " (عکس: " +
               path_file_name(images[static_cast<std::size_t>(first)].path) +
               ") را حذف کنید؟\n\nاین عمل قابل بازگشت نیست.";
    std::string list;
    // At most three names are listed: a page of 5 photos shows 3 and then reports 2 more.
    for (int i = 0; i < std::min(count, 3); ++i) {
        if (i) list += "\n";
        list += "  - " + path_file_name(images[static_cast<std::size_t>(first + i)].path);
    }
    if (count > 3) list += "\n  ... و " + std::to_string(count - 3) + " عکس دیگر";
    return "آیا مطمئن هستید که میخواهید صفحه " + page + " را حذف کنید؟\n\nاین صفحه شامل " +
           std::to_string(count) + " عکس است:\n" + list + "\n\nاین عمل قابل بازگشت نیست.";
}

PageEditResult delete_page(ImageList& images, const PlanBuilder& plan_of, int current_index) {
    if (images.empty()) return unchanged(current_index, MSG_DELETE_NOTHING);
    // Protects the last entry, not the last page: a single page of several entries can be deleted,
    // which leaves an empty list and index 0.
    if (images.size() == 1) return unchanged(current_index, MSG_DELETE_LAST);
    const PagePlan plan = plan_of(images);
    const int first = first_record_at(plan, current_index);
    if (first < 0) return unchanged(current_index);
    const int image_page = plan.at(current_index).image_page;
    const int count = plan.at(current_index).record_count;

    const auto before = page_contents(images, plan.images_per_page);
    images.erase(images.begin() + first, images.begin() + first + count);
    renumber_order(images);

    PageEditResult r;
    r.changed = true;
    const PagePlan after = plan_of(images);
    r.stale_keys = stale_page_keys(before, page_contents(images, after.images_per_page));
    if (images.empty() || after.image_pages == 0) {
        r.current_index = 0;
    } else {
        // Keeping the page number brings the following page into view. Deleting the last of pages
        // 0 to 2 leaves two, so min(2, 1) shows page 1.
        const int page = std::min(image_page, after.image_pages - 1);
        r.current_index = clamp_display(after, after.display_index_of_image_page(page));
    }
    return r;
}

// ---------------------------------------------------------------------------
// Replace

PageEditResult replace_image(ImageList& images, const PagePlan& plan, int current_index, int slot,
                             const std::string& new_path, bool image_ok, const FieldMappings& rules) {
    if (images.empty()) return unchanged(current_index);
    if (!image_ok) return unchanged(current_index, MSG_INVALID_FILE);
    const int first = first_record_at(plan, current_index);
    if (first < 0) return unchanged(current_index, MSG_NO_IMAGE_PAGE);
    int target = first;
    // Slot 0, a negative slot or one beyond the page's entries means the first entry.
    if (slot > 0 && slot < plan.at(current_index).record_count) target = first + slot;

    const auto before = page_contents(images, plan.images_per_page);
    ImageModel& entry = images[static_cast<std::size_t>(target)];
    entry.path = new_path;
    entry.display_name = path_file_name(new_path);
    // Not forced, so stored values and placement carry over to the new photo and only missing ones
    // are worked out from the new path.
    fill_missing_metadata(entry, rules, false);

    PageEditResult r;
    r.changed = true;
    r.current_index = current_index;
    // The entry count is unchanged, so the old plan still fits. The metadata address stays the
    // same too, so the recorded path reveals the change; a different file in a page's first entry
    // makes both the old and the new key stale.
    r.stale_keys = stale_page_keys(before, page_contents(images, plan.images_per_page));
    return r;
}

}  // namespace mirvalto
