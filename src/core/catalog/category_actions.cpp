/*
 * Words the state of the category index for the user, collects the names that start categories,
 * and re-applies or removes an applied index. The work on the list itself is done by the catalogue
 * index functions; the code here chooses the names and the match field and turns the outcome into
 * text. A refresh takes its names from the stored state or, failing that, from the separators,
 * then strips the list, indexes the products anew and puts the separator photos back.
 * CategoryStartsDraft checks each typed name against its own copy of the products before keeping
 * it.
 */
#include "core/catalog/category_actions.h"

#include <algorithm>
#include <set>

#include "core/records/value_keys.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Newlines go between lines only, so the text has no trailing newline and an empty list gives an
// empty text.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string category_status_text(const ImageList& images, int total_pages) {
    int separators = 0, blank = 0;
    for (const auto& image : images) {
        if (!is_category_separator(image)) continue;
        ++separators;
        // A blank separator counts in both numbers: three separators of which one has no photo
        // read as 3 and 1, not 2 and 1.
        if (is_blank_separator(image)) ++blank;
    }
    const std::string head = "تعداد صفحات فعلی: " + std::to_string(total_pages);
    if (separators == 0) return head + " | فهرستبندی اعمال نشده";
    return head + " | جداکننده: " + std::to_string(separators) + " | صفحات سفید مانده: " + std::to_string(blank);
}

CategoryToc build_category_toc(const ImageList& images, const PagePlan& plan, const std::string& catalog_name) {
    CategoryToc toc;
    toc.total_pages = plan.size();
    toc.entries = build_category_toc_entries(images, plan.images_per_page, plan.display_page_numbers());
    toc.text = format_category_toc_text(toc.entries, toc.total_pages, catalog_name);
    return toc;
}

std::string category_toc_summary(const std::vector<CategoryTocEntry>& entries) {
    std::vector<std::string> lines;
    for (const auto& e : entries) lines.push_back(e.category_name + "\t" + std::to_string(e.start_page));
    return join_lines(lines);
}

std::vector<MatchFieldOption> preferred_match_fields(const Value* template_config) {
    // The no-field option is there from the start and is returned even when the template is
    // missing or holds no field list, so the result is never empty.
    std::vector<MatchFieldOption> out{{std::nullopt, ALL_FIELDS_OPTION}};
    if (!template_config) return out;
    const Value* fields = value_at(*template_config, "fields");
    if (!fields || !fields->is_array()) return out;
    for (const auto& f : *fields) {
        const Value* id = value_at(f, "id");
        if (!id || id->is_null()) continue;
        const std::string id_text = value_text_form(*id);
        if (id_text.empty()) continue;
        std::string label = text_at(f, "label");
        out.push_back({id_text, label.empty() ? id_text : label});
    }
    return out;
}

CategoryStartsDraft::CategoryStartsDraft(ImageList products, std::optional<std::string> field)
    : products_(std::move(products)), field_(std::move(field)) {}

std::optional<std::string> CategoryStartsDraft::add(const std::string& typed) {
    const std::string name = strip_blanks(typed);
    if (name.empty()) return std::string("نام محصول را وارد کنید.");
    // Searching the whole list first keeps two refusals apart: a name found nowhere, and a name
    // found only too early in the catalogue.
    if (find_product_index(products_, name, 0, field_) < 0) return "محصول «" + name + "» در لیست پیدا نشد.";
    if (!names_.empty()) {
        // The previous name is looked up again, not remembered by position, because set_field can
        // change what it matches. If it stands at position 4, the new search starts at 5, so a
        // name that matches only product 4 is refused.
        const long long previous = find_product_index(products_, names_.back(), 0, field_);
        if (previous < 0 || find_product_index(products_, name, previous + 1, field_) < 0)
            return "محصول «" + name + "» باید بعد از دسته قبلی در ترتیب کاتالوگ باشد.";
    }
    names_.push_back(name);
    return std::nullopt;
}

std::string CategoryStartsDraft::prompt() const {
    return "اسم اولین محصول دسته " + std::to_string(names_.size() + 1) + " چیست؟";
}

std::string CategoryStartsDraft::list_text() const {
    if (names_.empty()) return "هنوز دستهای اضافه نشده.";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names_.size(); ++i) lines.push_back(std::to_string(i + 1) + ") شروع از: " + names_[i]);
    return join_lines(lines);
}

Value make_category_index_state(const std::vector<std::string>& starts, const std::optional<std::string>& field) {
    Value state = Value::object();
    state["starts"] = starts;
    state["preferred_field"] = field ? Value(*field) : Value(nullptr);
    return state;
}

std::optional<std::string> category_state_field(const std::optional<Value>& state) {
    if (!state) return std::nullopt;
    const Value* f = value_at(*state, "preferred_field");
    // The null that make_category_index_state writes for "no field" and an empty text both read
    // back as no field.
    if (!f || !f->is_string() || f->get_ref<const std::string&>().empty()) return std::nullopt;
    return f->get<std::string>();
}

std::vector<std::string> category_refresh_names(const ImageList& images, const std::optional<Value>& state) {
    std::vector<std::string> names;
    if (state) {
        if (const Value* starts = value_at(*state, "starts"); starts && starts->is_array())
            for (const auto& s : *starts)
                if (s.is_string() && !strip_blanks(s.get<std::string>()).empty()) names.push_back(s.get<std::string>());
    }
    // Stored starts win over the separators in the list. They are kept as stored, repeats
    // included, while names read from separators are trimmed and taken once, at their first place.
    if (!names.empty()) return names;
    std::set<std::string> seen;
    for (const auto& image : images) {
        if (!is_category_separator(image) || !image.metadata) continue;
        const Value* v = value_at(*image.metadata, META_START_NAME);
        const std::string name = v ? strip_blanks(value_text_form(*v)) : std::string();
        if (!name.empty() && seen.insert(name).second) names.push_back(name);
    }
    return names;
}

CategoryRefresh refresh_category_index(const ImageList& images, const std::optional<Value>& state, int images_per_page) {
    CategoryRefresh out;
    const auto names = category_refresh_names(images, state);
    if (names.empty()) {
        out.no_names = true;
        return out;
    }
    // Photos are read from the list as it came in, since the stripped one given to
    // apply_category_index has no separators left.
    const FilledSeparatorPaths photos = collect_filled_separator_paths(images);
    out.applied = apply_category_index(strip_category_structure(images), names, images_per_page,
                                       category_state_field(state), true);
    // When the index reports errors nothing is restored and the count stays 0; the caller finds
    // the reasons in applied.errors.
    if (out.applied.ok()) out.restored = restore_filled_separators(out.applied, photos);
    return out;
}

std::string category_refresh_report(const std::vector<CategoryTocEntry>& entries, int restored, int total_pages) {
    std::vector<std::string> lines{"فهرست بروزرسانی شد (" + std::to_string(entries.size()) + " دسته).",
                                   "عکس جداکنندههای بازیابیشده: " + std::to_string(restored),
                                   "تعداد صفحات فعلی: " + std::to_string(total_pages)};
    for (const auto& e : entries)
        lines.push_back("• " + e.category_name + ": از صفحه " + std::to_string(e.start_page) + " تا " +
                        std::to_string(e.end_page));
    return join_lines(lines);
}

std::optional<ImageList> remove_category_index(const ImageList& images) {
    ImageList products = strip_category_structure(images);
    if (products.size() == images.size()) return std::nullopt;
    // Only the returned copies are renumbered; the caller's entries keep their old order.
    for (std::size_t i = 0; i < products.size(); ++i) products[i].order = static_cast<int>(i);
    return products;
}

}  // namespace mirvalto
