#pragma once
// Structural pages (category separators and page paddings) in the catalogue's
// image list, the category index that inserts them, and the table of contents
// derived from the result.
//
// Entries are values that share their metadata map with their copies, so a
// marker written through one copy is seen through all of them; `path`,
// `display_name` and `order` belong to each copy.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/records/image_model.h"
#include "core/records/value.h"
#include "core/text/text_utils.h"

namespace mirvalto {

// Metadata keys that make an entry structural.
inline constexpr const char* META_SEPARATOR = "is_category_separator";
inline constexpr const char* META_BLANK = "is_blank_separator";
inline constexpr const char* META_PADDING = "is_page_padding";
inline constexpr const char* META_FULL_PAGE = "is_full_page";
inline constexpr const char* META_START_NAME = "category_start_name";
inline constexpr const char* META_CATEGORY_INDEX = "category_index";

inline constexpr const char* BLANK_PLACEHOLDER_FILE_NAME = "category_blank_page.png";
inline constexpr const char* PADDING_DISPLAY_NAME = "(فاصله صفحه)";
inline constexpr const char* SEPARATOR_DISPLAY_PREFIX = "جداکننده: ";
inline constexpr const char* DEFAULT_CATEGORY_PREFIX = "دسته ";

// ---- predicates (absent or non-map metadata counts as an empty map) ----
bool is_page_padding(const ImageModel& image);
bool is_category_separator(const ImageModel& image);
bool is_blank_separator(const ImageModel& image);
bool is_structural_image(const ImageModel& image);
bool is_catalog_product(const ImageModel& image);

// ---- list operations: new lists of the same entries, in their order ----
ImageList strip_category_structure(const ImageList& images);
ImageList filter_products_for_order_form(const ImageList& images);
ImageList list_blank_separators(const ImageList& images);
// Where the blank separators stand in the list. A photo is given to the entry
// of the list itself (fill_separator_image(images[pos], ...)): filling one of
// the copies above would change the shared markers but not the list entry's
// path.
std::vector<std::size_t> list_blank_separator_positions(const ImageList& images);

// ---- the blank placeholder and the factories ----
// The 8 x 8 white PNG in the per-user temp folder; written when missing.
// Throws std::runtime_error when the folder or the file cannot be made.
std::string get_blank_placeholder_path();
ImageModel make_padding_image(int order = 0);
ImageModel make_separator_image(const std::string& start_name, int category_index, int order = 0);
// Gives a separator the user's photo, in place; the file is not examined.
void fill_separator_image(ImageModel& separator, const std::string& image_path);

// ---- names ----
// The form in which names are compared: trimmed, lower case, U+200C as a
// space, direction marks removed, runs of spaces made single.
std::string normalize_match_text(const std::string& text);
// The same for a stored value: absent gives the empty text, other values
// their text form (numbers in Latin digits).
std::string normalize_match_value(const Value& value);
std::string value_text_form(const Value& value);

// ---- separator photos across a re-application ----
using FilledSeparatorPaths = std::map<std::string, std::string>;  // compared label -> photo path
FilledSeparatorPaths collect_filled_separator_paths(const ImageList& images);
// Fills, in place, every separator of the list whose label the map holds;
// other entries are left alone. Returns how many received a photo.
int restore_filled_separators(ImageList& separators, const FilledSeparatorPaths& filled_paths);

// ---- page counts ----
// ceil(count / per page); a count below 0 counts as 0, a per-page value
// below 1 as 1.
long long compute_image_pages(long long image_count, long long images_per_page);
// The per-page value as the index uses it: at least 1.
int effective_images_per_page(std::optional<int> images_per_page);

// ---- the category index ----
struct CategoryApplyResult {
    ImageList images;
    ImageList separators;                  // copies of the new separators of `images`
    std::vector<std::size_t> separator_positions;  // where each separator stands in `images`
    std::vector<std::string> category_starts;
    std::vector<std::size_t> start_indices_in_products;
    std::vector<std::string> errors;

    bool ok() const { return errors.empty(); }
};

std::vector<std::string> collect_match_candidates(const ImageModel& image,
                                                  const std::optional<std::string>& preferred_field = std::nullopt);
// Position of the product that the name designates, from `start_from` on; -1
// when none does. Structural entries are never found.
long long find_product_index(const ImageList& images, const std::string& query_name, long long start_from = 0,
                             const std::optional<std::string>& preferred_field = std::nullopt);
CategoryApplyResult apply_category_index(const ImageList& images, const std::vector<std::string>& category_start_names,
                                         std::optional<int> images_per_page = 1,
                                         const std::optional<std::string>& preferred_field = std::nullopt,
                                         bool separator_before_first = true);
// Restores separator photos into a result: both its list and its copies of
// the separators receive the photo. Returns how many separators received one.
int restore_filled_separators(CategoryApplyResult& result, const FilledSeparatorPaths& filled_paths);

// ---- table of contents ----
struct CategoryTocEntry {
    int category_index = 0;
    std::string category_name;
    std::optional<int> separator_page;
    int start_page = 1;
    int end_page = 1;
    std::optional<int> product_start_page;
    std::optional<int> product_end_page;

    bool operator==(const CategoryTocEntry&) const = default;
};

using PageNumberMap = std::map<int, int>;  // 0-based image page -> page number the user sees

std::vector<CategoryTocEntry> build_category_toc_entries(const ImageList& images,
                                                         std::optional<int> images_per_page = 1,
                                                         const std::optional<PageNumberMap>& page_number_map = std::nullopt);
std::string format_category_toc_text(const std::vector<CategoryTocEntry>& entries,
                                     std::optional<int> total_pages = std::nullopt,
                                     const std::string& catalog_name = std::string());

}  // namespace mirvalto
