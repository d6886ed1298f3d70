/*
 * Splits a flat list of product images into categories, each opened by a separator image at the
 * start of a page, and builds the table of contents from the result. Padding and separators are
 * ordinary list entries told apart only by metadata markers, and pages are not stored: entry i
 * lies on page i divided by the images per page. apply_category_index strips old structure, finds
 * the starting products by name and lays the list out again; build_category_toc_entries later
 * reads the pages back, so both need the same images per page.
 */
#include "core/catalog/catalog_category_index.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <QImage>
#include <QSaveFile>
#include <QString>

#include "core/platform/app_paths.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Gives null unless the metadata is a JSON object, so callers may use find() on the result without
// a further check. The image keeps ownership.
const Value* meta_map(const ImageModel& image) {
    if (!image.metadata || !image.metadata->is_object()) return nullptr;
    return image.metadata.get();
}

bool marker_set(const ImageModel& image, const char* key) {
    const Value* meta = meta_map(image);
    if (!meta) return false;
    const auto it = meta->find(key);
    return it != meta->end() && value_is_true(*it);
}

// A missing key, a null value and missing metadata all come back as empty text, so callers need
// only one test.
std::string meta_text(const ImageModel& image, const char* key) {
    const Value* meta = meta_map(image);
    if (!meta) return {};
    const auto it = meta->find(key);
    return it == meta->end() ? std::string() : value_text_form(*it);
}

// The characters that count as white space at the ends of a name.

std::string lower_text(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

std::string page_label(int number) { return std::string(DEFAULT_CATEGORY_PREFIX) + std::to_string(number); }

std::mutex g_placeholder_mutex;

}  // namespace

// ---------------------------------------------------------------- predicates

bool is_page_padding(const ImageModel& image) { return marker_set(image, META_PADDING); }
bool is_category_separator(const ImageModel& image) { return marker_set(image, META_SEPARATOR); }
// Both markers are needed: a separator that has received a photo keeps the separator marker but
// has its blank marker set to false.
bool is_blank_separator(const ImageModel& image) {
    return marker_set(image, META_SEPARATOR) && marker_set(image, META_BLANK);
}
bool is_structural_image(const ImageModel& image) { return is_page_padding(image) || is_category_separator(image); }
bool is_catalog_product(const ImageModel& image) { return !is_structural_image(image); }

// Filled separators are dropped along with blank ones and padding. This lets apply_category_index
// run on its own earlier output without piling up structure.
ImageList strip_category_structure(const ImageList& images) {
    ImageList out;
    for (const auto& img : images)
        if (is_catalog_product(img)) out.push_back(img);
    return out;
}

ImageList filter_products_for_order_form(const ImageList& images) { return strip_category_structure(images); }

ImageList list_blank_separators(const ImageList& images) {
    ImageList out;
    for (const auto& img : images)
        if (is_blank_separator(img)) out.push_back(img);
    return out;
}

// The positions index the list as passed in and no longer fit once entries are inserted or removed
// before them.
std::vector<std::size_t> list_blank_separator_positions(const ImageList& images) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (is_blank_separator(images[i])) out.push_back(i);
    return out;
}

// ---------------------------------------------------------------- factories

std::string get_blank_placeholder_path() {
    // Held from the existence check to the commit, so two threads cannot both find the file
    // missing and write it.
    std::lock_guard lock(g_placeholder_mutex);
    fs::path dir;
    try {
        dir = get_user_temp_dir();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot create the temporary folder: ") + e.what());
    }
    const fs::path file = dir / BLANK_PLACEHOLDER_FILE_NAME;
    std::error_code ec;
    // An existing file is reused as it is; its content is not looked at.
    if (fs::exists(file, ec)) return file.string();

    QImage blank(8, 8, QImage::Format_RGB888);
    blank.fill(Qt::white);
    // Written through a temporary sibling so no reader ever sees half a file.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly) || !blank.save(&out, "PNG") || !out.commit())
        throw std::runtime_error("cannot write the blank placeholder image " + file.string() + ": " +
                                 out.errorString().toStdString());
    return file.string();
}

// Throws when the placeholder image cannot be created, as does make_separator_image, so laying out
// a catalog can throw as well.
ImageModel make_padding_image(int order) {
    auto meta = std::make_shared<Value>(Value::object());
    (*meta)[META_PADDING] = true;
    return ImageModel(get_blank_placeholder_path(), std::string(PADDING_DISPLAY_NAME), order, meta);
}

ImageModel make_separator_image(const std::string& start_name, int category_index, int order) {
    std::string label = strip_blanks(start_name);
    // The index counts from 0 and the label from 1, so a nameless category with index 0 gets the
    // default prefix followed by 1.
    if (label.empty()) label = page_label(category_index + 1);
    auto meta = std::make_shared<Value>(Value::object());
    (*meta)[META_SEPARATOR] = true;
    (*meta)[META_BLANK] = true;
    (*meta)[META_FULL_PAGE] = true;
    (*meta)[META_START_NAME] = label;
    (*meta)[META_CATEGORY_INDEX] = category_index;
    return ImageModel(get_blank_placeholder_path(), std::string(SEPARATOR_DISPLAY_PREFIX) + label, order, meta);
}

// Turns a blank separator into one with a photo. The start name is left alone, because
// collect_filled_separator_paths and restore_filled_separators use it as the key for finding the
// photo again.
void fill_separator_image(ImageModel& separator, const std::string& image_path) {
    separator.path = image_path;
    separator.display_name = path_file_name(image_path);
    if (!separator.metadata || !separator.metadata->is_object())
        separator.metadata = std::make_shared<Value>(Value::object());
    // The metadata is changed through its shared pointer, so every image model holding the same
    // object sees the new markers.
    Value& meta = *separator.metadata;
    meta[META_SEPARATOR] = true;
    meta[META_FULL_PAGE] = true;
    meta[META_BLANK] = false;
}

// ---------------------------------------------------------------- names

std::string normalize_match_text(const std::string& text) {
    // Lower-casing and trimming come first, then the invisible characters are handled one code
    // point at a time. Two names count as equal when their results here are equal.
    const std::u32string lowered = utf8_to_u32(lower_text(strip_blanks(text)));
    std::u32string out;
    out.reserve(lowered.size());
    for (char32_t c : lowered) {
        // Direction marks have no width, so they are dropped; two names that look the same would
        // otherwise differ.
        if (c == 0x200E || c == 0x200F) continue;
        // A zero-width non-joiner becomes a space before the next test, so one that follows a
        // space is folded into it. Names typed with a space or with a non-joiner then match.
        if (c == 0x200C) c = U' ';
        if (c == U' ' && !out.empty() && out.back() == U' ') continue;
        out.push_back(c);
    }
    return u32_to_utf8(out);
}

std::string value_text_form(const Value& value) {
    if (value.is_null()) return {};
    // Returned directly because dump() would put quotes around the text and escape characters in
    // it. A number goes through dump(), so 1001 becomes "1001".
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    return value.dump();
}

std::string normalize_match_value(const Value& value) {
    if (value.is_null()) return {};
    return normalize_match_text(value_text_form(value));
}

// ---------------------------------------------------------------- separator photos

FilledSeparatorPaths collect_filled_separator_paths(const ImageList& images) {
    FilledSeparatorPaths out;
    for (const auto& img : images) {
        if (!is_category_separator(img) || is_blank_separator(img)) continue;
        const std::string key = normalize_match_text(meta_text(img, META_START_NAME));
        if (key.empty() || img.path.empty()) continue;
        // When two filled separators share a name, the later one in the list wins.
        out[key] = img.path;
    }
    return out;
}

// Puts saved photos back into separators whose start name is unchanged and returns how many were
// filled. A renamed category finds no entry and stays as it is.
int restore_filled_separators(ImageList& separators, const FilledSeparatorPaths& filled_paths) {
    int restored = 0;
    for (auto& img : separators) {
        if (!is_category_separator(img)) continue;
        const auto it = filled_paths.find(normalize_match_text(meta_text(img, META_START_NAME)));
        if (it == filled_paths.end()) continue;
        fill_separator_image(img, it->second);
        ++restored;
    }
    return restored;
}

int restore_filled_separators(CategoryApplyResult& result, const FilledSeparatorPaths& filled_paths) {
    int restored = 0;
    for (std::size_t k = 0; k < result.separator_positions.size(); ++k) {
        const std::size_t pos = result.separator_positions[k];
        if (pos >= result.images.size()) continue;
        ImageModel& img = result.images[pos];
        const auto it = filled_paths.find(normalize_match_text(meta_text(img, META_START_NAME)));
        if (it == filled_paths.end()) continue;
        fill_separator_image(img, it->second);
        // The result holds each separator twice, in images and in separators, and entry k of
        // separators belongs to position k. Both are updated to keep them in step.
        if (k < result.separators.size()) result.separators[k] = img;
        ++restored;
    }
    return restored;
}

// ---------------------------------------------------------------- page counts

long long compute_image_pages(long long image_count, long long images_per_page) {
    if (image_count <= 0) return 0;
    if (images_per_page < 1) images_per_page = 1;
    // Rounds up, so a partly filled last page counts: 9 images at 4 a page give (9 + 3) / 4 = 3.
    return (image_count + images_per_page - 1) / images_per_page;
}

// No value, zero and negative values all mean one image per page, which also keeps the divisions
// and remainders by this number valid.
int effective_images_per_page(std::optional<int> images_per_page) {
    return images_per_page && *images_per_page >= 1 ? *images_per_page : 1;
}

// ---------------------------------------------------------------- product search

std::vector<std::string> collect_match_candidates(const ImageModel& image,
                                                  const std::optional<std::string>& preferred_field) {
    // Gathers the texts a product may be found by: the preferred field, the other plain metadata
    // values, then the display name and file name, each with and without extension.
    std::vector<std::string> raw;
    const Value* meta = meta_map(image);
    if (preferred_field && meta) {
        const auto it = meta->find(*preferred_field);
        if (it != meta->end() && !it->is_null() && !(it->is_string() && it->get_ref<const std::string&>().empty()))
            raw.push_back(value_text_form(*it));
    }
    if (meta) {
        // These entries, and the keys skipped by prefix below, describe layout or image editing
        // and would give false matches if searched.
        static const char* const skipped[] = {"rotation", "cached_size", META_START_NAME, META_CATEGORY_INDEX};
        for (auto it = meta->begin(); it != meta->end(); ++it) {
            const std::string& key = it.key();
            if (key.rfind("is_", 0) == 0 || key.rfind("adjustments", 0) == 0) continue;
            if (std::any_of(std::begin(skipped), std::end(skipped), [&](const char* s) { return key == s; })) continue;
            const Value& v = it.value();
            // Nested values and nulls have no single text to compare.
            if (v.is_object() || v.is_array() || v.is_null()) continue;
            if (v.is_string() && v.get_ref<const std::string&>().empty()) continue;
            raw.push_back(value_text_form(v));
        }
    }
    if (!image.display_name.empty()) {
        raw.push_back(image.display_name);
        raw.push_back(path_stem(image.display_name));
    }
    if (!image.path.empty()) {
        raw.push_back(path_file_name(image.path));
        raw.push_back(path_stem(image.path));
    }

    std::vector<std::string> out;
    std::vector<std::string> seen;
    // Duplicates are judged by normalized form, but the first spelling is the one returned.
    // "Cup_12" and "cup_12" thus give one candidate, "Cup_12" if it came first.
    for (auto& candidate : raw) {
        std::string key = normalize_match_text(candidate);
        if (key.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        out.push_back(std::move(candidate));
    }
    return out;
}

// Returns an index into the given list, or -1. An exact match anywhere from start_from onwards
// beats an earlier partial one; among partial matches the first is kept.
long long find_product_index(const ImageList& images, const std::string& query_name, long long start_from,
                             const std::optional<std::string>& preferred_field) {
    const std::string q = normalize_match_text(query_name);
    if (q.empty()) return -1;
    long long partial = -1;
    const long long n = static_cast<long long>(images.size());
    for (long long i = std::max(0LL, start_from); i < n; ++i) {
        const ImageModel& img = images[static_cast<std::size_t>(i)];
        // Structural entries are passed over but still counted, so the index returned fits the
        // unfiltered list.
        if (is_structural_image(img)) continue;
        bool contains = false;
        for (const auto& candidate : collect_match_candidates(img, preferred_field)) {
            const std::string c = normalize_match_text(candidate);
            if (c.empty()) continue;
            if (c == q) return i;
            // Containment works both ways. For the query "cup 12", a product "cup 1" is a partial
            // match because the query contains it, yet a later "cup 12" is returned instead.
            if (c.find(q) != std::string::npos || q.find(c) != std::string::npos) contains = true;
        }
        if (contains && partial < 0) partial = i;
    }
    return partial;
}

// ---------------------------------------------------------------- the index

CategoryApplyResult apply_category_index(const ImageList& images, const std::vector<std::string>& category_start_names,
                                         std::optional<int> images_per_page,
                                         const std::optional<std::string>& preferred_field,
                                         bool separator_before_first) {
    // On any error the products come back in images without separators or padding, so callers must
    // check errors before treating the result as a finished layout.
    CategoryApplyResult result;
    ImageList products = strip_category_structure(images);
    for (const auto& name : category_start_names) {
        // Blank names are dropped here, so entry k of category_starts, of the start indices and of
        // the laid-out categories all refer to the same category.
        std::string trimmed = strip_blanks(name);
        if (!trimmed.empty()) result.category_starts.push_back(std::move(trimmed));
    }
    if (products.empty()) {
        result.errors.push_back("هیچ محصولی برای فهرستبندی وجود ندارد.");
        return result;
    }
    if (result.category_starts.empty()) {
        result.errors.push_back("حداقل یک نام محصول برای شروع دسته لازم است.");
        result.images = std::move(products);
        return result;
    }

    // Each search begins after the previous hit, so names must follow the product order. If the
    // first name is found at 2, the second is looked for from 3, and the same name given twice
    // needs two matching products.
    long long search_from = 0;
    for (const auto& name : result.category_starts) {
        const long long pos = find_product_index(products, name, search_from, preferred_field);
        if (pos < 0) {
            result.errors.push_back("محصول «" + name + "» پیدا نشد.");
            // The search position stays put after a miss and the loop goes on, so one call reports
            // all names that were not found.
            continue;
        }
        result.start_indices_in_products.push_back(static_cast<std::size_t>(pos));
        search_from = pos + 1;
    }
    if (!result.errors.empty()) {
        result.images = std::move(products);
        return result;
    }

    // Past this point every name has a start index, the list of starts is not empty and the
    // indices strictly increase.
    const std::size_t ipp = static_cast<std::size_t>(effective_images_per_page(images_per_page));
    ImageList& out = result.images;
    // Fills the current page up with padding; does nothing when the list already ends on a page
    // boundary, or with one image per page.
    auto pad_to_page_start = [&]() {
        while (out.size() % ipp != 0) out.push_back(make_padding_image());
    };
    const auto& starts = result.start_indices_in_products;
    // Products ahead of the first start stay at the front and belong to no category.
    out.insert(out.end(), products.begin(), products.begin() + static_cast<std::ptrdiff_t>(starts.front()));
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Example with 5 products, 4 a page, starts 0 and 3 and a separator before the first:
        // separator at 0, padding 1 to 3, products 4 to 6, padding 7, separator at 8, padding 9 to
        // 11, products 12 and 13.
        if (separator_before_first || k > 0) {
            pad_to_page_start();
            // Noted before the push, so this is the index the separator is about to take, and it
            // is a multiple of the page size.
            result.separator_positions.push_back(out.size());
            out.push_back(make_separator_image(result.category_starts[k], static_cast<int>(k)));
        }
        // After a separator this fills the rest of its page, so products never share it. Without a
        // separator it still moves the category to a fresh page.
        pad_to_page_start();
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : products.size();
        out.insert(out.end(), products.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                   products.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The factories were called without a real order, so it is assigned once the layout is
    // complete. The separators are copied only afterwards and so carry the final order.
    for (std::size_t i = 0; i < out.size(); ++i) out[i].order = static_cast<int>(i);
    for (std::size_t pos : result.separator_positions) result.separators.push_back(out[pos]);
    return result;
}

// ---------------------------------------------------------------- table of contents

std::vector<CategoryTocEntry> build_category_toc_entries(const ImageList& images, std::optional<int> images_per_page,
                                                         const std::optional<PageNumberMap>& page_number_map) {
    // Reads categories back from the layout alone, so entries are numbered by where they stand and
    // not by the index stored in the metadata.
    std::vector<CategoryTocEntry> rows;
    if (images.empty()) return rows;
    const long long ipp = effective_images_per_page(images_per_page);
    const long long pages = compute_image_pages(static_cast<long long>(images.size()), ipp);

    // Turns a page counted from 0 into the number shown to readers: the mapped number if there is
    // one, otherwise the page plus 1.
    auto display = [&](long long page) -> int {
        if (page_number_map) {
            const auto it = page_number_map->find(static_cast<int>(page));
            if (it != page_number_map->end()) return it->second;
        }
        return static_cast<int>(page + 1);
    };

    struct OpenRow {
        int index;
        std::string name;
        long long separator_page;
        std::optional<long long> first_product, last_product;
    };
    std::optional<OpenRow> open;
    // Finishes the category being collected, if there is one. It runs when the next separator
    // appears and once after the loop, since nothing follows the last category to close it.
    auto close = [&]() {
        if (!open) return;
        CategoryTocEntry e;
        e.category_index = open->index;
        e.category_name = open->name;
        e.separator_page = display(open->separator_page);
        if (open->first_product) e.product_start_page = display(*open->first_product);
        if (open->last_product) e.product_end_page = display(*open->last_product);
        e.start_page = e.separator_page ? *e.separator_page : (e.product_start_page ? *e.product_start_page : 1);
        // A category without product pages ends on its separator page, so the range shown is never
        // empty.
        e.end_page = e.product_end_page ? *e.product_end_page : (e.separator_page ? *e.separator_page : e.start_page);
        rows.push_back(std::move(e));
        open.reset();
    };

    for (long long p = 0; p < pages; ++p) {
        const std::size_t first = static_cast<std::size_t>(p * ipp);
        // The last page may hold fewer images than the others, so its end is cut at the size of
        // the list.
        const std::size_t last = std::min(images.size(), static_cast<std::size_t>(p * ipp + ipp));
        // Only the first image of a page is tested, because apply_category_index puts separators
        // there. In the example above, pages 0 and 2 open categories, shown as pages 1 to 2 and 3
        // to 4.
        if (is_category_separator(images[first])) {
            close();
            std::string name = strip_blanks(meta_text(images[first], META_START_NAME));
            const int closed = static_cast<int>(rows.size());
            if (name.empty()) name = page_label(closed + 1);
            open = OpenRow{closed, std::move(name), p, std::nullopt, std::nullopt};
            // The separator page is not counted as a product page, even if other images follow on
            // it.
            continue;
        }
        // Pages before the first separator belong to no category and get no row.
        if (!open) continue;
        bool has_product = false;
        for (std::size_t i = first; i < last; ++i)
            if (is_catalog_product(images[i])) { has_product = true; break; }
        // A page holding only padding does not extend the category's range.
        if (!has_product) continue;
        if (!open->first_product) open->first_product = p;
        open->last_product = p;
    }
    close();
    return rows;
}

// Builds three blocks from the same entries: page ranges, name and start page parted by a tab, and
// details. With no entries a single notice takes their place.
std::string format_category_toc_text(const std::vector<CategoryTocEntry>& entries, std::optional<int> total_pages,
                                     const std::string& catalog_name) {
    static const std::string DASH = "—";  // U+2014
    std::vector<std::string> lines;
    std::string title = strip_blanks(catalog_name);
    lines.push_back(title.empty() ? std::string("فهرست مطالب") : title);
    lines.emplace_back();
    if (total_pages && *total_pages != 0) {
        lines.push_back("تعداد کل صفحات: " + std::to_string(*total_pages));
        lines.emplace_back();
    }
    if (entries.empty()) {
        lines.emplace_back("هنوز دستهبندی ثبت نشده است.");
    } else {
        // A page that is not known is shown as a dash, as for the products of an empty category.
        auto page = [&](const std::optional<int>& p) { return p ? std::to_string(*p) : DASH; };
        lines.push_back(DASH + " بازه صفحات " + DASH);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            lines.push_back(std::to_string(i + 1) + ") " + e.category_name + " " + DASH + " از صفحه " +
                            std::to_string(e.start_page) + " تا صفحه " + std::to_string(e.end_page));
        }
        lines.emplace_back();
        lines.push_back(DASH + " خلاصه برای فتوشاپ " + DASH);
        for (const auto& e : entries) lines.push_back(e.category_name + "\t" + std::to_string(e.start_page));
        lines.emplace_back();
        lines.push_back(DASH + " جزئیات " + DASH);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            lines.push_back(std::to_string(i + 1) + ") " + e.category_name + " | جداکننده: " + page(e.separator_page) +
                            " | محصولات: " + page(e.product_start_page) + " تا " + page(e.product_end_page));
        }
    }
    std::string text;
    // The break goes before every line but the first, so the text does not end in an added
    // newline.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace mirvalto
