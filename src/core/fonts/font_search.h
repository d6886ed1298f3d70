#pragma once
// Choosing the field-text font: the names the user picks from, a quick
// search that ranks names by likeness to what was typed, and the way a name
// turns back into a font file.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fonts/font_utils.h"

namespace mirvalto {

// The list entry that stands for no font file (the renderers' own order).
inline constexpr const char* DEFAULT_FONT_LABEL = "پیشفرض سیستم";
// At most this many names are shown at a time.
inline constexpr std::size_t FONT_LIST_LIMIT = 20;

// Levenshtein distance over code points (insert, delete, substitute: 1 each).
int simple_edit_distance(std::string_view s1, std::string_view s2);

// 0 ... 100: how well `font_name` answers `query`. Both are compared as
// given; the search lower-cases them first.
double font_similarity(const std::string& query, const std::string& font_name);

// The names to show for a search text: with an empty (or blank) query the
// names in their order, else the names scoring above 0, best first, equal
// scores in list order; at most `limit` either way.
std::vector<std::string> filter_font_names(const std::vector<std::string>& names, const std::string& query,
                                           std::size_t limit = FONT_LIST_LIMIT);

// The file stem of a font path: the name the list shows for it.
std::string font_name_of_path(const std::string& path);

// The names of the font list and the file each stands for: the default
// label, the installed fonts, then any font file that was active while
// lying outside the scanned folders (a project's font, say). Such a font
// keeps its own file: choosing its name again gives that file back, never
// the default.
class FieldFontChoices {
public:
    explicit FieldFontChoices(const std::vector<FontEntry>& installed);

    const std::vector<std::string>& names() const { return names_; }
    // None for the default label and for a name the list does not hold.
    std::optional<std::string> path_of(const std::string& name) const;
    // The name shown for the active font file (the default label for none);
    // a file whose name is not listed yet is added at the end.
    std::string name_for_path(const std::optional<std::string>& path);

private:
    std::vector<std::string> names_;
    std::map<std::string, std::string> paths_;
};

}  // namespace mirvalto
