#pragma once
// Which product photo a sheet row's match value names, and the groups of
// rows that share one match value (and so one photo).
//
// A value is matched against every photo's name (display name, else file
// name) by the first rule that holds, scored:
//   100 exact_stem       photo stem = value stem
//    95 exact_name       photo name = whole value
//    90 normalized_stem  normalised stems equal
//    85 normalized_name  normalised name = normalised value
//    80 stem_full        photo stem = whole value
//    70 prefix_stem      photo stem begins with the value stem (4+ characters)
//    65 suffix_stem      photo stem ends with the value stem (4+ characters)
//    60 partial_match    value stem (6+ characters, at least 0.8 of the photo
//                        stem's length) occurs in the photo stem
// all in lower case. The highest score wins, the earlier photo on a tie.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/excel/sheet_table.h"
#include "core/records/image_model.h"

namespace mirvalto {

// Lower case without " ", "_" and "-", keeping only letters and digits of
// every script (joiners, marks and punctuation go).
std::u32string normalize_for_match(const std::u32string& text);
// The last path component ("/" or "\" separate; a leading drive letter with
// its colon goes) less its extension: from its last "." when that "." is
// neither the first nor the last character.
std::u32string match_value_stem(const std::u32string& text);

struct PhotoMatch {
    std::size_t image = 0;  // index into the image list
    int score = 0;
    const char* rule = "";
};

// The image list's names prepared once, so that every match value is
// compared with precomputed forms.
class PhotoMatcher {
public:
    explicit PhotoMatcher(const ImageList& images);
    std::optional<PhotoMatch> match(const std::string& value) const;

private:
    struct Forms {
        std::u32string name, stem, norm_name, norm_stem;
    };
    std::vector<Forms> forms_;
};

// One group: the rows (record indices of the sheet) that share a match key,
// in sheet order.
struct MatchGroup {
    std::string key;  // trimmed, lower case
    std::vector<std::size_t> rows;
};

// The sheet's rows by match key: a row whose match cell is empty is left
// out; keys in the order of their first row.
std::vector<MatchGroup> group_rows_by_match(const SheetTable& table, std::size_t match_column);

}  // namespace mirvalto
