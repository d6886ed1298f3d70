#pragma once
// Matching product photos to sheet rows through the match column, and
// writing the mapped cells of each matched row into the photo's field values.
//
// A photo's name (its display name, else its file name) finds its row in
// three stages, the first that finds one deciding:
//   exact       the name or its stem equals a row value's name or stem,
//               without regard to letter case (a later row with an equal key wins);
//   normalised  the normalised forms are equal (a later row wins);
//   fuzzy       the first row, in sheet order, with the highest similarity,
//               if that is 80 or more; never in bulk mode.
// The lookup tables are made once per application; the normalised forms of
// the rows are computed once, and the fuzzy search looks only at rows whose
// length and characters allow a score of 80, so thousands of photos against
// tens of thousands of rows stay far from comparing every pair.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/excel/sheet_table.h"
#include "core/mapping/field_mapping.h"
#include "core/records/image_model.h"

namespace mirvalto {

// The last path component of a text ("/" and "\" both separate).
std::string match_text_name(const std::string& text);
// The name without its last extension ("a.b.jpg" -> "a.b"; "12.5" -> "12").
std::string match_text_stem(const std::string& text);
// Lower case, trimmed, reduced to its stem, and stripped of every character
// that is not a letter, a digit or "_" (letters and digits of every script).
std::string normalize_filename(const std::string& filename);
// Levenshtein distance over code points (cost 1 for each insertion, deletion
// and substitution).
int simple_edit_distance(const std::string& s1, const std::string& s2);
// 0..100: equal normalised forms 100; equal names or stems without regard to
// case 95; otherwise 90 x (1 - d / L) with d the edit distance of the
// normalised forms and L the longer one's length, at least 0. Two texts that
// both normalise to nothing (punctuation only) have nothing in common: 0.
double calculate_filename_similarity(const std::string& excel_val, const std::string& image_name);

inline constexpr double FUZZY_MATCH_THRESHOLD = 80.0;

enum class MatchStage { Exact, Normalized, Fuzzy };

struct RowMatch {
    std::size_t row = 0;  // record index in the table
    MatchStage stage = MatchStage::Exact;
    double score = 100.0;
};

// The lookup tables of one application, made from the rows whose match cell
// is filled and, trimmed, not empty.
class ExcelRowMatcher {
public:
    ExcelRowMatcher(const SheetTable& table, std::size_t match_column);
    ~ExcelRowMatcher();
    ExcelRowMatcher(const ExcelRowMatcher&) = delete;
    ExcelRowMatcher& operator=(const ExcelRowMatcher&) = delete;

    std::optional<RowMatch> match(const std::string& image_name, bool allow_fuzzy) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct ExcelApplyCounts {
    int applied = 0;
    int exact = 0;
    int normalized = 0;
    int fuzzy = 0;
    std::vector<std::string> unmatched;  // photo names, in list order
};

// "اعمال شد: {applied} فایل", then " | " and the non-zero stage counts and
// the unmatched count; with unmatched photos an empty line, "فایلهای بدون
// تطابق:" and the first ten names, one per line, and "... و {rest} مورد دیگر"
// for the others.
std::string excel_apply_summary(const ExcelApplyCounts& counts);

// Matches every product photo of the list (structural pages have no row)
// and writes, for every rule, the trimmed text of the rule's column in the
// matched row under the field id (empty text for an empty cell). A rule
// whose column is empty or not in the table is skipped (logged once); an
// unmatched photo keeps all its values.
ExcelApplyCounts apply_excel_rows_to_images(ImageList& images, const SheetTable& table, std::size_t match_column,
                                            const FieldMappings& rules, bool allow_fuzzy);

}  // namespace mirvalto
