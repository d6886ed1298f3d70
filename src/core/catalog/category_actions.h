#pragma once
// What wizard step 4 does with the category index: the status line of its
// section, the table of contents numbered as the preview and the PDF number
// their pages, the category wizard's list of first products, and the
// refresh and undo of an applied index. The index itself is built by
// catalog_category_index; this decides with which names and what comes out.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/catalog/catalog_category_index.h"
#include "core/plan/page_plan.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// "تعداد صفحات فعلی: {T} | جداکننده: {n} | صفحات سفید مانده: {b}" when the
// list holds separators, else "تعداد صفحات فعلی: {T} | فهرستبندی اعمال نشده".
std::string category_status_text(const ImageList& images, int total_pages);

// The table of contents of the list, numbered by the plan's display pages:
// an order-form block before or among the image pages shifts the numbers
// exactly as it shifts the pages of the preview and of the PDF.
struct CategoryToc {
    std::string text;
    std::vector<CategoryTocEntry> entries;
    int total_pages = 0;
};
CategoryToc build_category_toc(const ImageList& images, const PagePlan& plan, const std::string& catalog_name);

// One line "{name}\t{start page}" per entry: what an outside editor takes.
std::string category_toc_summary(const std::vector<CategoryTocEntry>& entries);

// The fields the names may be matched against: first "همه فیلدها + نام فایل"
// (no field: every field and the file name), then each field of the
// template that has an id, in field order, labelled by its label or id.
struct MatchFieldOption {
    std::optional<std::string> field_id;
    std::string label;
    bool operator==(const MatchFieldOption&) const = default;
};
inline constexpr const char* ALL_FIELDS_OPTION = "همه فیلدها + نام فایل";
std::vector<MatchFieldOption> preferred_match_fields(const Value* template_config);

// The category wizard's list: the first product of each category, in
// catalogue order. A name is refused (with the message to show) when it is
// empty, matches no product, or matches none after the previous category's
// first product.
class CategoryStartsDraft {
public:
    CategoryStartsDraft(ImageList products, std::optional<std::string> field);

    // None when the name was added, else the Persian reason it was not.
    std::optional<std::string> add(const std::string& name);
    void set_field(std::optional<std::string> field) { field_ = std::move(field); }

    const std::vector<std::string>& names() const { return names_; }
    const std::optional<std::string>& field() const { return field_; }
    // "اسم اولین محصول دسته {n} چیست؟" for the next category.
    std::string prompt() const;
    // "هنوز دستهای اضافه نشده." or "{i}) شروع از: {name}" per line.
    std::string list_text() const;

private:
    ImageList products_;
    std::optional<std::string> field_;
    std::vector<std::string> names_;
};

// The state stored with an applied index.
Value make_category_index_state(const std::vector<std::string>& starts, const std::optional<std::string>& field);
std::optional<std::string> category_state_field(const std::optional<Value>& state);

// The names a refresh applies again: the stored starts, else the names of
// the list's separators (trimmed, blank ones and repeats dropped).
std::vector<std::string> category_refresh_names(const ImageList& images, const std::optional<Value>& state);

// Applies the index again to the products of the list with the stored names
// and field, giving the filled separators their photos back by name.
struct CategoryRefresh {
    CategoryApplyResult applied;
    int restored = 0;
    bool no_names = false;  // nothing to refresh with: the index was never started
};
CategoryRefresh refresh_category_index(const ImageList& images, const std::optional<Value>& state, int images_per_page);

// The lines of the refresh report: "فهرست بروزرسانی شد ({k} دسته).",
// "عکس جداکنندههای بازیابیشده: {r}", "تعداد صفحات فعلی: {T}", then
// "• {name}: از صفحه {a} تا {b}" per entry.
std::string category_refresh_report(const std::vector<CategoryTocEntry>& entries, int restored, int total_pages);

// The products without separators and paddings, `order` renumbered from 0;
// none when the list holds no structural entry (nothing to undo).
std::optional<ImageList> remove_category_index(const ImageList& images);

}  // namespace mirvalto
