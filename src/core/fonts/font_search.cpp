/*
 * Ranks font names by likeness to a typed text, and pairs the names shown with font files.
 * filter_font_names lower-cases the query and the names, scores them through similarity_u32 and
 * gives back the original spellings. Text is compared as UTF-32, so a code point counts once
 * whatever its length in UTF-8. FieldFontChoices holds a list for display and a map for lookup;
 * apart from the default label, a name joins the list only when the map has accepted it as new.
 */
#include "core/fonts/font_search.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>

#include <QString>

#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

std::u32string lower_u32(const std::string& s) {
    return utf8_to_u32(QString::fromStdString(s).toLower().toStdString());
}

std::vector<std::u32string> split_words(const std::u32string& s) {
    std::vector<std::u32string> words;
    std::u32string cur;
    for (char32_t c : s) {
        if (is_unicode_space(c)) {
            // A moved-from string has an unspecified value; the clear() below is what guarantees
            // that the next word starts empty.
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

int edit_distance_u32(const std::u32string& a, const std::u32string& b) {
    // One row over the shorter text.
    const std::u32string& longer = a.size() >= b.size() ? a : b;
    const std::u32string& shorter = a.size() >= b.size() ? b : a;
    std::vector<int> row(shorter.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= longer.size(); ++i) {
        // At this point row still holds the distances for the previous i. diagonal saves the old
        // row[j - 1], which the inner loop has overwritten by the time it is needed. For "ab" and
        // "b" the row goes {0,1}, {1,1}, {2,1}, so the distance is 1.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= shorter.size(); ++j) {
            const int above = row[j];
            const int cost = longer[i - 1] == shorter[j - 1] ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[shorter.size()];
}

// The tests run from the strongest likeness to the weakest and the first that matches decides, so
// their order is part of the score.
double similarity_u32(const std::u32string& q, const std::u32string& name) {
    if (q.empty() || name.empty()) return 0;
    if (name == q) return 100;
    if (name.compare(0, q.size(), q) == 0) return 90;
    const double qlen = static_cast<double>(q.size());
    // A match near the start counts more: "sans" in "dm sans mono" is at 3, below 0.3 * 12 = 3.6,
    // and gives 75; in "dejavu sans" it is at 7 and gives 65.
    if (const auto p = name.find(q); p != std::u32string::npos)
        return static_cast<double>(p) < 0.3 * static_cast<double>(name.size()) ? 75 : 65;

    const auto qwords = split_words(q);
    if (qwords.size() > 1) {
        const auto nwords = split_words(name);
        int m = 0;
        for (const auto& w : qwords)
            if (std::any_of(nwords.begin(), nwords.end(),
                            [&](const std::u32string& nw) { return nw.find(w) != std::u32string::npos; }))
                ++m;
        if (m > 0) return m / static_cast<double>(qwords.size()) * 60;
    }

    // Walks the query's characters through the name in order and stops at the first one not found.
    // "abz" against "xaxb" gets two of three, so 33.3. The later tests are reached only when the
    // query's first character is nowhere in the name.
    std::size_t from = 0;
    int walked = 0;
    for (char32_t c : q) {
        const auto at = name.find(c, from);
        if (at == std::u32string::npos) break;
        ++walked;
        from = at + 1;
    }
    if (walked > 0) return walked / qlen * 50;

    // Distinct characters are counted, but against the full query length: "xarial" and "arial"
    // share 4 of 6, which passes 0.6 and gives 26.7.
    const std::set<char32_t> qset(q.begin(), q.end()), nset(name.begin(), name.end());
    std::size_t shared = 0;
    for (char32_t c : qset) shared += nset.count(c);
    if (static_cast<double>(shared) >= 0.6 * qlen) return static_cast<double>(shared) / qlen * 40;

    const double longest = static_cast<double>(std::max(q.size(), name.size()));
    const double s = 1.0 - edit_distance_u32(q, name) / longest;
    if (s > 0.5) return s * 30;
    return 0;
}

}  // namespace

int simple_edit_distance(std::string_view s1, std::string_view s2) {
    return edit_distance_u32(utf8_to_u32(std::string(s1)), utf8_to_u32(std::string(s2)));
}

double font_similarity(const std::string& query, const std::string& font_name) {
    return similarity_u32(utf8_to_u32(query), utf8_to_u32(font_name));
}

std::vector<std::string> filter_font_names(const std::vector<std::string>& names, const std::string& query,
                                           std::size_t limit) {
    const std::u32string q = lower_u32(strip_blanks(query));
    std::vector<std::string> out;
    if (q.empty()) {
        out.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(limit, names.size())));
        return out;
    }
    // Indexes are kept rather than the lower-cased texts, so the result carries the names as the
    // caller wrote them.
    std::vector<std::pair<double, std::size_t>> scored;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const double s = similarity_u32(q, lower_u32(names[i])); s > 0) scored.emplace_back(s, i);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < scored.size() && k < limit; ++k) out.push_back(names[scored[k].second]);
    return out;
}

std::string font_name_of_path(const std::string& path) { return std::filesystem::path(path).stem().string(); }

FieldFontChoices::FieldFontChoices(const std::vector<FontEntry>& installed) {
    names_.push_back(DEFAULT_FONT_LABEL);
    // emplace refuses a name already in the map, so the first entry of a name keeps its path and
    // the name is listed once.
    for (const auto& f : installed)
        if (paths_.emplace(f.name, f.path).second) names_.push_back(f.name);
}

std::optional<std::string> FieldFontChoices::path_of(const std::string& name) const {
    if (auto it = paths_.find(name); it != paths_.end()) return it->second;
    return std::nullopt;
}

std::string FieldFontChoices::name_for_path(const std::optional<std::string>& path) {
    if (!path || path->empty()) return DEFAULT_FONT_LABEL;
    const std::string name = font_name_of_path(*path);
    if (name.empty() || name == DEFAULT_FONT_LABEL) return DEFAULT_FONT_LABEL;
    if (paths_.emplace(name, *path).second) names_.push_back(name);
    return name;
}

}  // namespace mirvalto
