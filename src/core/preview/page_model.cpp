/*
 * Gives each page of a plan a cache key, tracks the current page and works out which pages to
 * render ahead. rebuild takes a new plan and computes all keys at once; the lookups then read
 * those stored keys, so they reflect the images as they were at the last rebuild. Separate helpers
 * check a typed page number and word the refusal.
 */
#include "core/preview/page_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Other pages get an empty key, which PageCache refuses to store. The record test also matters
// because first_record is used as an index into the images.
bool cached_kind(const PlanPage& page) { return page.is_image_page() && page.first_record >= 0; }

const PlanPage* plan_page(const PagePlan& plan, int d) {
    if (d < 0 || d >= plan.size()) return nullptr;
    return &plan.at(d);
}

}  // namespace

// For first_record 4 and record_count 2 the key is "i4/2", then "|address:path" for records 4 and
// 5. A replaced metadata map or another path therefore changes the key, and the old rendering is
// no longer found.
PageKey page_key(const PagePlan& plan, const ImageList& images, int display_index) {
    const PlanPage* page = plan_page(plan, display_index);
    if (!page || !cached_kind(*page)) return {};
    char head[48];
    std::snprintf(head, sizeof head, "i%d/%d", page->first_record, page->record_count);
    std::string key = head;
    const int n = static_cast<int>(images.size());
    // Stops at the end of the images when the plan names more records than the list holds.
    for (int r = page->first_record; r < page->first_record + page->record_count && r < n; ++r) {
        const ImageModel& m = images[static_cast<std::size_t>(r)];
        char address[32];
        std::snprintf(address, sizeof address, "|%p:", static_cast<const void*>(m.metadata.get()));
        key += address;
        key += m.path;
    }
    return key;
}

// Must walk the same records as page_key: an address in a key stays unique only while its map is
// held.
PageKeyOwners page_key_owners(const PagePlan& plan, const ImageList& images, int display_index) {
    PageKeyOwners owners;
    const PlanPage* page = plan_page(plan, display_index);
    if (!page || !cached_kind(*page)) return owners;
    const int n = static_cast<int>(images.size());
    for (int r = page->first_record; r < page->first_record + page->record_count && r < n; ++r)
        owners.push_back(images[static_cast<std::size_t>(r)].metadata);
    return owners;
}

void PreviewPageModel::rebuild(PagePlan plan, const ImageList& images) {
    plan_ = std::move(plan);
    keys_.clear();
    keys_.reserve(static_cast<std::size_t>(plan_.size()));
    // Uncached pages get an empty slot too, so positions in keys_ match display indexes.
    for (int d = 0; d < plan_.size(); ++d) keys_.push_back(page_key(plan_, images, d));
    // Keeps the reader's place where possible: index 7 becomes 2 in a plan of 3 pages. An empty
    // plan gives 0, and current_page() then returns null.
    current_ = std::clamp(current_, 0, std::max(0, plan_.size() - 1));
}

bool PreviewPageModel::set_current_index(int index) {
    const int clamped = std::clamp(index, 0, std::max(0, plan_.size() - 1));
    if (clamped == current_) return false;
    current_ = clamped;
    return true;
}

const PlanPage* PreviewPageModel::current_page() const { return plan_page(plan_, current_); }
const PlanPage* PreviewPageModel::page(int display_index) const { return plan_page(plan_, display_index); }

const PageKey& PreviewPageModel::key(int display_index) const {
    // Static, so the returned reference outlives the call.
    static const PageKey none;
    if (display_index < 0 || display_index >= static_cast<int>(keys_.size())) return none;
    return keys_[static_cast<std::size_t>(display_index)];
}

int PreviewPageModel::index_of_key(const PageKey& key) const {
    // Several pages may have an empty key, so a search for one would find an arbitrary page.
    if (key.empty()) return -1;
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it == keys_.end() ? -1 : static_cast<int>(it - keys_.begin());
}

std::vector<PageKey> PreviewPageModel::image_page_keys() const {
    std::vector<PageKey> out;
    for (const PageKey& k : keys_)
        if (!k.empty()) out.push_back(k);
    return out;
}

// The result counts image pages, not display indexes. From a page of another kind the display
// index is clamped instead: index 6 with 5 image pages gives 4. It is -1 when there is nothing to
// prefetch.
int PreviewPageModel::prefetch_centre() const {
    const int pages = plan_.image_pages;
    if (pages <= 0 || plan_.image_list_mode) return -1;
    const PlanPage* page = current_page();
    const int centre = page && page->is_image_page() ? page->image_page : current_;
    return std::clamp(centre, 0, pages - 1);
}

// Works outwards, the following page before the preceding one. Centre 1, radius 2 and 5 image
// pages give 1, 2, 0, 3; page -1 is skipped.
std::vector<int> PreviewPageModel::prefetch_order(int radius) const {
    std::vector<int> order;
    const int c = prefetch_centre();
    if (c < 0) return order;
    order.push_back(c);
    for (int d = 1; d <= radius; ++d)
        for (int a : {c + d, c - d})
            if (a >= 0 && a < plan_.image_pages) order.push_back(a);
    return order;
}

// Blank text is tested first so that it is reported as Empty, not NotANumber. The number stays a
// long long until it is known to be within total_pages, so the cast cannot cut it. The page
// returned counts from 1, while display indexes count from 0.
PageEntry parse_page_entry(const std::string& text, int total_pages) {
    if (strip_blanks(text).empty()) return {PageEntryError::Empty, 0};
    const std::optional<long long> value = read_whole_number(text);
    if (!value) return {PageEntryError::NotANumber, 0};
    if (*value < 1) return {PageEntryError::BelowOne, 0};
    if (*value > total_pages) return {PageEntryError::AboveTotal, 0};
    return {PageEntryError::None, static_cast<int>(*value)};
}

std::string page_entry_message(PageEntryError error, int total_pages) {
    switch (error) {
        case PageEntryError::None: return {};
        case PageEntryError::Empty: return "لطفاً شماره صفحه را وارد کنید.";
        case PageEntryError::NotANumber: return "شماره صفحه باید یک عدد معتبر باشد.";
        case PageEntryError::BelowOne: return "شماره صفحه باید حداقل 1 باشد.";
        case PageEntryError::AboveTotal:
            return "شماره صفحه نمیتواند بیشتر از " + std::to_string(total_pages) + " باشد.";
    }
    return {};
}

}  // namespace mirvalto
