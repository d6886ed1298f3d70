/*
 * Finds the sheet row that belongs to each photo and copies that row's mapped cells into the
 * photo's metadata. The matcher's constructor reads the match column once and fills two hash maps,
 * for exact and normalised keys, and a list of normalised forms grouped by length. A lookup tries
 * the maps first and falls back to the edit-distance search only when fuzzy matching is allowed.
 * That search first narrows the rows by length, then by hashes or character histograms, and
 * computes a distance only for those left. The apply function resolves the columns, builds one
 * matcher for the whole run and tallies the outcome of each photo, which the summary function
 * turns into text.
 */
#include "core/excel/excel_matching.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <utility>

#include <QChar>
#include <QString>

#include "core/catalog/catalog_category_index.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Goes through QString so that letters outside ASCII are lowered too; a bytewise lowering would
// leave them as they are.
std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

// Photo names and sheet cells must both pass through this one function, since the normalised and
// fuzzy stages compare its results directly. The stem is cut before the filter runs, because the
// filter also removes the dots and separators that the cut depends on. The result may be empty,
// for example for a text of punctuation only.
std::u32string normalized_u32(const std::string& text) {
    const std::string stem = match_text_stem(strip_blanks(lower(text)));
    std::u32string out;
    for (const char32_t c : utf8_to_u32(stem))
        if (c == U'_' || QChar::isLetterOrNumber(c)) out.push_back(c);
    return out;
}

// Levenshtein distance of a and b when it is at most k, else k + 1; only the
// diagonal band of width 2k + 1 is computed.
int bounded_distance(const std::u32string& a, const std::u32string& b, int k, std::vector<int>& prev,
                     std::vector<int>& cur) {
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    const int out = k + 1;
    // Each difference in length costs at least one insertion or deletion, so such a pair is out of
    // reach without filling a single row.
    if (std::abs(n - m) > k) return out;
    prev.assign(static_cast<std::size_t>(m) + 2, out);
    cur.assign(static_cast<std::size_t>(m) + 2, out);
    for (int j = 0; j <= std::min(m, k); ++j) prev[static_cast<std::size_t>(j)] = j;
    for (int i = 1; i <= n; ++i) {
        const int lo = std::max(1, i - k);
        const int hi = std::min(m, i + k);
        // Column 0 costs i deletions. Any other cell just left of the band still holds a number
        // from two rows back, because the two buffers are swapped, and must be overwritten as too
        // far before the loop reads it as a neighbour.
        cur[static_cast<std::size_t>(lo - 1)] = lo == 1 ? std::min(i, out) : out;
        int row_min = cur[static_cast<std::size_t>(lo - 1)];
        for (int j = lo; j <= hi; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const int cost = a[static_cast<std::size_t>(i - 1)] == b[uj - 1] ? 0 : 1;
            const int v = std::min({prev[uj - 1] + cost, prev[uj] + 1, cur[uj - 1] + 1, out});
            cur[uj] = v;
            row_min = std::min(row_min, v);
        }
        cur[static_cast<std::size_t>(hi) + 1] = out;
        // Later rows are built from this one by adding zero or more, so once every cell in the
        // band is over k the final distance is too.
        if (row_min >= out) return out;
        std::swap(prev, cur);
    }
    return std::min(prev[static_cast<std::size_t>(m)], out);
}

// The longer length must not be zero; both callers rule that out first. One edit in ten characters
// gives 90 x 0.9 = 81, and three edits in twenty give 76.5.
double fuzzy_score(int d, std::size_t longer) {
    return std::max(0.0, 90.0 * (1.0 - static_cast<double>(d) / static_cast<double>(longer)));
}

using Histogram = std::array<std::uint8_t, 32>;

Histogram histogram_of(const std::u32string& s) {
    Histogram h{};
    for (const char32_t c : s) {
        // The shift keeps the top five bits of the 32-bit product, a slot from 0 to 31. Different
        // characters may share a slot, which can only hide a difference and so never makes the
        // bound too high.
        auto& slot = h[(static_cast<std::uint32_t>(c) * 2654435761u) >> 27];
        // Stopping at 255 keeps the bound valid: a capped count can only shrink a difference,
        // while wrapping round to 0 could invent a large one and drop a good row.
        if (slot < 255) ++slot;
    }
    return h;
}

// Every edit changes at most one character on each side, so the characters
// one text has beyond the other bound the distance from below.
int histogram_bound(const Histogram& a, const Histogram& b) {
    int more = 0, fewer = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = int(a[i]) - int(b[i]);
        if (d > 0) more += d;
        else fewer -= d;
    }
    // The larger side is taken, not the sum, because one substitution removes a surplus character
    // and supplies a lacking one at the same time.
    return std::max(more, fewer);
}

// Hashes the code points in order, passing over position skip; a skip equal to the length hashes
// the whole text. Equal hashes only suggest equal texts, so the search still measures the distance
// of every candidate found this way.
std::uint64_t hash_without(const std::u32string& s, std::size_t skip) {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == skip) continue;
        h = (h ^ static_cast<std::uint64_t>(s[i])) * 1099511628211ULL;
    }
    return h;
}

}  // namespace

std::string match_text_name(const std::string& text) {
    const auto sep = text.find_last_of("/\\");
    return sep == std::string::npos ? text : text.substr(sep + 1);
}

// The folder part goes first, so that a dot in a folder name cannot be taken for the start of an
// extension.
std::string match_text_stem(const std::string& text) { return mapping_name_stem(match_text_name(text)); }

std::string normalize_filename(const std::string& filename) { return u32_to_utf8(normalized_u32(filename)); }

// Keeps two rows of the distance table instead of the whole of it. The distance is the same in
// both directions, so the texts may be swapped to make the rows as short as the shorter text.
int simple_edit_distance(const std::string& s1, const std::string& s2) {
    std::u32string a = utf8_to_u32(s1), b = utf8_to_u32(s2);
    if (a.size() < b.size()) std::swap(a, b);  // the longer one in the outer loop
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    // The swap after each row leaves the finished row in prev, which is also right when no row was
    // computed.
    return prev[b.size()];
}

double calculate_filename_similarity(const std::string& excel_val, const std::string& image_name) {
    const std::u32string a = normalized_u32(excel_val), b = normalized_u32(image_name);
    // Two empty forms are equal but say nothing about the names, so they must not count as a full
    // match here.
    if (!a.empty() && a == b) return 100.0;
    const std::string va = lower(excel_val), vb = lower(image_name);
    // Still reachable when the forms are empty: "!!!.jpg" and "!!!.png" have the same stem and
    // score 95.
    if (match_text_name(va) == match_text_name(vb) || match_text_stem(va) == match_text_stem(vb)) return 95.0;
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return 0.0;
    return fuzzy_score(simple_edit_distance(u32_to_utf8(a), u32_to_utf8(b)), longer);
}

// ---------------------------------------------------------------------------

struct ExcelRowMatcher::Impl {
    struct Entry {
        std::size_t row;
        std::u32string norm;
        Histogram histogram;
    };
    std::unordered_map<std::string, std::size_t> exact;       // lower-cased name and stem -> row
    std::unordered_map<std::string, std::size_t> normalized;  // normalised form -> row
    // Positions in this list stand for sheet order: by_length and one_edit refer to entries by
    // them, and the search settles ties with them. Repeated forms stay as separate entries, unlike
    // in the two maps above, where the later row replaces the earlier.
    std::vector<Entry> fuzzy;                                 // sheet order; empty forms left out
    std::map<std::size_t, std::vector<std::size_t>> by_length;  // form length -> fuzzy entries, in order
    // Per form length, the hashes of every form and of every form with one
    // character left out (made on first use): texts within one edit share one.
    mutable std::map<std::size_t, std::vector<std::pair<std::uint64_t, std::uint32_t>>> one_edit;
    // Scratch rows for the distance, kept to spare an allocation per pair. Const lookups write to
    // them and to one_edit, so one matcher must not be used by two threads at once.
    mutable std::vector<int> prev, cur;

    // The length must occur in by_length, as at() throws otherwise; the search checks its bucket
    // first. The returned reference stays good while other lengths are added, because map nodes do
    // not move.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& one_edit_index(std::size_t length) const {
        auto it = one_edit.find(length);
        if (it != one_edit.end()) return it->second;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> index;
        for (const std::size_t e : by_length.at(length)) {
            const std::u32string& s = fuzzy[e].norm;
            // A form "abc" is entered four times: whole, and as "bc", "ac" and "ab". A
            // substitution shows up as equal remainders, an insertion or deletion as one whole
            // form equal to the other's remainder.
            index.emplace_back(hash_without(s, s.size()), static_cast<std::uint32_t>(e));
            for (std::size_t i = 0; i < s.size(); ++i)
                index.emplace_back(hash_without(s, i), static_cast<std::uint32_t>(e));
        }
        std::sort(index.begin(), index.end());
        return one_edit.emplace(length, std::move(index)).first->second;
    }

    // The first entry with the highest score of 80 or more. Equal forms and
    // equal names or stems score higher, but a name that has them was found
    // by the exact or normalised stage already, so here only the edit
    // distance counts: a pair within d edits needs a longer form of at least
    // 9d characters, which leaves few lengths and, per length, few rows.
    std::optional<RowMatch> search(const std::u32string& a) const {
        const std::size_t n = a.size();
        if (n == 0) return std::nullopt;
        const Histogram ha = histogram_of(a);
        double best = -1;
        std::size_t best_entry = 0;
        std::vector<std::uint32_t> candidates;
        auto consider = [&](std::size_t e, int k, std::size_t longer) {
            const int d = bounded_distance(a, fuzzy[e].norm, k, prev, cur);
            if (d > k) return;
            const double score = fuzzy_score(d, longer);
            if (score < FUZZY_MATCH_THRESHOLD) return;
            // Lengths are visited from short to long, not in sheet order, so an equal score must
            // compare positions for the earliest row to win.
            if (score > best || (score == best && e < best_entry)) {
                best = score;
                best_entry = e;
            }
        };
        // These are the lengths whose difference from n is at most a ninth of the longer form. For
        // n = 20, low is 20 - 2 = 18, and high stops at 22, since 22 - 2 = 20 still fits but 23 -
        // 2 = 21 does not.
        const std::size_t low = n - n / 9;
        std::size_t high = n;
        while ((high + 1) - (high + 1) / 9 <= n) ++high;
        for (std::size_t m = low; m <= high; ++m) {
            const auto bucket = by_length.find(m);
            if (bucket == by_length.end()) continue;
            const std::size_t longer = std::max(n, m);
            // The most edits that can still reach the threshold: 20 characters allow 2, which
            // score 81.
            const int k = static_cast<int>(longer / 9);
            // With a longer form under nine characters even one edit falls short (one in eight
            // gives 78.75), so such pairs can match only in the exact or normalised stage.
            if (k == 0 || static_cast<int>(longer - std::min(n, m)) > k) continue;
            if (k == 1) {
                const auto& index = one_edit_index(m);
                candidates.clear();
                for (std::size_t skip = 0; skip <= n; ++skip) {
                    const std::uint64_t h = hash_without(a, skip);  // skip == n leaves nothing out
                    // The comparison looks at the hash alone, so the 0 in the probe is ignored and
                    // every entry with that hash is found.
                    auto range = std::equal_range(index.begin(), index.end(), std::pair<std::uint64_t, std::uint32_t>{h, 0},
                                                  [](const auto& x, const auto& y) { return x.first < y.first; });
                    for (auto it = range.first; it != range.second; ++it) candidates.push_back(it->second);
                }
                // The same row can turn up for several left-out positions, for instance with
                // doubled letters; each is measured once.
                std::sort(candidates.begin(), candidates.end());
                candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
                for (const std::uint32_t e : candidates) consider(e, k, longer);
            } else {
                // With two or more edits allowed the one-edit index would miss rows, so the whole
                // bucket is read. The histogram bound never exceeds the true distance, so it drops
                // no row that could match.
                for (const std::size_t e : bucket->second)
                    if (histogram_bound(ha, fuzzy[e].histogram) <= k) consider(e, k, longer);
            }
        }
        if (best < 0) return std::nullopt;
        return RowMatch{fuzzy[best_entry].row, MatchStage::Fuzzy, best};
    }
};

ExcelRowMatcher::ExcelRowMatcher(const SheetTable& table, std::size_t match_column) : impl_(std::make_unique<Impl>()) {
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        // Caught per row, so that one unreadable row is logged and the rest of the sheet still
        // gets its keys.
        try {
            const CellValue* cell = table.cell(r, match_column);
            if (!cell) continue;
            const std::string v = strip_blanks(cell->text.toStdString());
            if (v.empty()) continue;
            const std::string lv = lower(v);
            // A cell "Shoe.JPG" is stored as "shoe.jpg" and "shoe", so a photo "shoe.png" finds it
            // by its stem. Assignment overwrites, which is what lets a later row win.
            impl_->exact[match_text_name(lv)] = r;
            impl_->exact[match_text_stem(lv)] = r;
            std::u32string norm = normalized_u32(v);
            // A value without letters, digits or "_" keeps its exact keys but takes no part in the
            // later stages.
            if (norm.empty()) continue;
            impl_->normalized[u32_to_utf8(norm)] = r;
            const std::size_t e = impl_->fuzzy.size();
            impl_->by_length[norm.size()].push_back(e);
            // Must be computed before the next line moves norm away.
            Histogram h = histogram_of(norm);
            impl_->fuzzy.push_back({r, std::move(norm), h});
        } catch (const std::exception& e) {
            app_logger().warning("ردیف " + std::to_string(r + 1) + " شیت خوانده نشد و کنار گذاشته شد: " + e.what());
        }
    }
}

ExcelRowMatcher::~ExcelRowMatcher() = default;

std::optional<RowMatch> ExcelRowMatcher::match(const std::string& image_name, bool allow_fuzzy) const {
    const std::string name = lower(match_text_name(image_name));
    // The whole name goes before the stem. With rows "a.jpg" and then "a.png", the key "a" belongs
    // to the second, yet a photo "a.jpg" still gets the first.
    if (const auto it = impl_->exact.find(name); it != impl_->exact.end()) return RowMatch{it->second, MatchStage::Exact, 100};
    if (const auto it = impl_->exact.find(match_text_stem(name)); it != impl_->exact.end())
        return RowMatch{it->second, MatchStage::Exact, 100};
    const std::u32string norm = normalized_u32(image_name);
    if (!norm.empty())
        if (const auto it = impl_->normalized.find(u32_to_utf8(norm)); it != impl_->normalized.end())
            return RowMatch{it->second, MatchStage::Normalized, 100};
    if (!allow_fuzzy) return std::nullopt;
    return impl_->search(norm);
}

// ---------------------------------------------------------------------------

std::string excel_apply_summary(const ExcelApplyCounts& c) {
    std::string text = "اعمال شد: " + std::to_string(c.applied) + " فایل";
    if (c.exact) text += " | تطبیق دقیق: " + std::to_string(c.exact);
    if (c.normalized) text += " | تطبیق normalized: " + std::to_string(c.normalized);
    if (c.fuzzy) text += " | تطبیق fuzzy: " + std::to_string(c.fuzzy);
    if (!c.unmatched.empty()) {
        text += " | بدون تطابق: " + std::to_string(c.unmatched.size());
        text += "\n\nفایلهای بدون تطابق:";
        // With 13 unmatched photos ten names are listed and the closing line says 3.
        const std::size_t shown = std::min<std::size_t>(10, c.unmatched.size());
        for (std::size_t i = 0; i < shown; ++i) text += "\n" + c.unmatched[i];
        if (c.unmatched.size() > shown) text += "\n... و " + std::to_string(c.unmatched.size() - shown) + " مورد دیگر";
    }
    return text;
}

ExcelApplyCounts apply_excel_rows_to_images(ImageList& images, const SheetTable& table, std::size_t match_column,
                                            const FieldMappings& rules, bool allow_fuzzy) {
    struct Target {
        std::string field_id;
        std::size_t column;
    };
    // Columns are resolved once before the photos are visited, so a rule without a usable column
    // is logged once and not for every photo.
    std::vector<Target> targets;
    for (const auto& [field_id, rule] : rules) {
        const std::string column = strip_blanks(rule.excel_column);
        if (column.empty()) {
            app_logger().debug("فیلد " + field_id + " ستونی از شیت ندارد و پر نمیشود");
            continue;
        }
        const auto index = table.column_index(column);
        if (!index) {
            std::string first;
            for (std::size_t i = 0; i < std::min<std::size_t>(5, table.columns.size()); ++i)
                first += (i ? ", " : "") + table.columns[i].name;
            app_logger().warning("ستون '" + column + "' برای فیلد " + field_id + " در شیت نیست (ستونها: " + first + ")");
            continue;
        }
        targets.push_back({field_id, *index});
    }

    const ExcelRowMatcher matcher(table, match_column);
    ExcelApplyCounts counts;
    for (ImageModel& image : images) {
        if (is_structural_image(image)) continue;
        const std::string name = image_mapping_name(image);
        try {
            const auto found = matcher.match(name, allow_fuzzy);
            if (!found) {
                counts.unmatched.push_back(name);
                continue;
            }
            if (!image.metadata) image.metadata = std::make_shared<Value>(Value::object());
            // Replaces the value behind the pointer, not the pointer, so records that share this
            // metadata go on sharing it.
            if (!image.metadata->is_object()) *image.metadata = Value::object();
            for (const Target& t : targets) (*image.metadata)[t.field_id] = strip_blanks(table.text(found->row, t.column));
            // Counted only after all fields are written. A photo that throws on the way is listed
            // as unmatched instead, though fields written before the error keep their new values.
            ++counts.applied;
            if (found->stage == MatchStage::Exact) ++counts.exact;
            else if (found->stage == MatchStage::Normalized) ++counts.normalized;
            else ++counts.fuzzy;
        } catch (const std::exception& e) {
            app_logger().error("خطا در اعمال ردیف اکسل برای " + name + ": " + e.what());
            counts.unmatched.push_back(name);
        }
    }
    return counts;
}

}  // namespace mirvalto
