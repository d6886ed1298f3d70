/*
 * Finds the photo for a match value and gathers the sheet rows that share a value. PhotoMatcher
 * prepares four lower-case forms of every photo name once; match() derives the same four from the
 * value with the same helpers, so the two sides compare directly, and scans the photos for the
 * best score. group_rows_by_match works apart from it and only builds keys and row lists.
 */
#include "core/imagelist/image_list_matching.h"

#include <unordered_map>

#include <QChar>
#include <QList>
#include <QString>

#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Converted to code points after lowering, so the length limits in match() count characters rather
// than UTF-8 bytes.
std::u32string lower_u32(const std::string& utf8) {
    const QString lowered = QString::fromStdString(utf8).toLower();
    const QList<uint> cps = lowered.toUcs4();
    return std::u32string(cps.begin(), cps.end());
}

std::string trimmed_lower(const QString& text) { return text.trimmed().toLower().toStdString(); }

bool starts_with(const std::u32string& s, const std::u32string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::u32string& s, const std::u32string& p) {
    // The size test has to come first: without it the subtraction would wrap for a shorter string
    // and compare would throw.
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

std::u32string normalize_for_match(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (c == U' ' || c == U'_' || c == U'-') continue;
        if (!QChar::isLetterOrNumber(c)) continue;
        out.push_back(QChar::toLower(c));
    }
    return out;
}

std::u32string match_value_stem(const std::u32string& text) {
    std::u32string name = text;
    if (const auto sep = name.find_last_of(U"/\\"); sep != std::u32string::npos) name = name.substr(sep + 1);
    // Matters when no separator follows the drive, as in "c:a12.jpg", which becomes "a12"; in
    // "c:\a12.jpg" the cut above has already removed it.
    if (name.size() >= 2 && name[1] == U':' &&
        ((name[0] >= U'a' && name[0] <= U'z') || (name[0] >= U'A' && name[0] <= U'Z')))
        name = name.substr(2);
    const auto dot = name.find_last_of(U'.');
    if (dot != std::u32string::npos && dot != 0 && dot + 1 != name.size()) name = name.substr(0, dot);
    return name;
}

PhotoMatcher::PhotoMatcher(const ImageList& images) {
    forms_.reserve(images.size());
    for (const auto& image : images) {
        const std::string shown = !image.display_name.empty() ? image.display_name : path_file_name(image.path);
        Forms f;
        f.name = lower_u32(shown);
        f.stem = match_value_stem(f.name);
        f.norm_name = normalize_for_match(f.name);
        f.norm_stem = normalize_for_match(f.stem);
        forms_.push_back(std::move(f));
    }
}

std::optional<PhotoMatch> PhotoMatcher::match(const std::string& value) const {
    const std::u32string full = lower_u32(strip_blanks(value));
    if (full.empty()) return std::nullopt;
    const std::u32string stem = match_value_stem(full);
    const std::u32string norm_full = normalize_for_match(full);
    const std::u32string norm_stem = normalize_for_match(stem);
    std::optional<PhotoMatch> best;
    for (std::size_t i = 0; i < forms_.size(); ++i) {
        const Forms& f = forms_[i];
        int score = 0;
        const char* rule = "";
        // The rules run from the highest score down, so the first that holds is this photo's best.
        // The value "ab-12.jpg" against the photo "AB 12.png" fails on stem and name but scores
        // 90, as both stems normalise to "ab12". For a partial match, 8 characters pass within a
        // stem of 10 but not of 11, where 8.8 are needed.
        if (f.stem == stem) score = 100, rule = "exact_stem";
        else if (f.name == full) score = 95, rule = "exact_name";
        else if (f.norm_stem == norm_stem) score = 90, rule = "normalized_stem";
        else if (f.norm_name == norm_full) score = 85, rule = "normalized_name";
        else if (f.stem == full) score = 80, rule = "stem_full";
        else if (stem.size() >= 4 && starts_with(f.stem, stem)) score = 70, rule = "prefix_stem";
        else if (stem.size() >= 4 && ends_with(f.stem, stem)) score = 65, rule = "suffix_stem";
        else if (stem.size() >= 6 && f.stem.find(stem) != std::u32string::npos &&
                 static_cast<double>(stem.size()) >= 0.8 * static_cast<double>(f.stem.size()))
            score = 60, rule = "partial_match";
        // The strict comparison is what keeps the earlier photo on a tie.
        if (score > 0 && (!best || score > best->score)) best = PhotoMatch{i, score, rule};
        if (best && best->score == 100) break;  // nothing later can beat it
    }
    return best;
}

std::vector<MatchGroup> group_rows_by_match(const SheetTable& table, std::size_t match_column) {
    std::vector<MatchGroup> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const CellValue* cell = table.cell(r, match_column);
        if (!cell || cell->empty()) continue;
        const std::string key = trimmed_lower(cell->text);
        // A new key is given the index its group is about to take; a known key keeps its old
        // index, so the push below has to follow directly.
        auto [it, fresh] = index.emplace(key, groups.size());
        if (fresh) groups.push_back(MatchGroup{key, {}});
        groups[it->second].rows.push_back(r);
    }
    return groups;
}

}  // namespace mirvalto
