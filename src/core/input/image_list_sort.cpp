/*
 * Turns file names, paths, dates and sizes into keys that compare with `<`, and sorts by them.
 * Text is lower-cased and cut into digit and other runs, from which the natural or Persian key is
 * built; a folder listing sorts by the natural key directly. For the image list, a mode string
 * selects a key function, keys are computed for the whole list before anything moves, and the
 * entries are then rearranged and renumbered. The mode table ties the menu to this: a mode missing
 * from it leaves the list as it is.
 */
#include "core/input/image_list_sort.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

#include <QChar>
#include <QList>
#include <QString>

#include "core/platform/system_errors.h"

namespace mirvalto {

namespace fs = std::filesystem;

// Each key here needs a branch in `sort_key_factory`; one without it would pass `is_sort_mode` and
// then sort by the current `order`. The first row doubles as the fallback label for unknown modes.
const std::array<SortLabel, 8> SORT_LABELS = {{
    {"folder", "ترتیب پوشه (نام فایل)"},
    {"name", "نام فایل (A-Z)"},
    {"name_fa", "حروف الفبا فارسی"},
    {"numeric", "ترتیب عددی در نام"},
    {"date_asc", "تاریخ (قدیمیتر اول)"},
    {"date_desc", "تاریخ (جدیدتر اول)"},
    {"size_asc", "حجم (کوچکتر اول)"},
    {"size_desc", "حجم (بزرگتر اول)"},
}};

// A character's index is its sort code in `persian_sort_key`, so reordering this string changes
// the sort: پ is 3, ت is 4, "a" is 35. Letters must be lower case because text is lower-cased
// before the lookup.
const char32_t* const FA_ALPHABET =
    U"آابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهیئءabcdefghijklmnopqrstuvwxyz0123456789";

std::optional<std::string> sort_mode_for_label(const std::string& label) {
    for (const auto& s : SORT_LABELS)
        if (label == s.label) return std::string(s.key);
    return std::nullopt;
}

std::string sort_label_for_mode(const std::string& mode) {
    for (const auto& s : SORT_LABELS)
        if (mode == s.key) return s.label;
    return SORT_LABELS[0].label;
}

bool is_sort_mode(const std::string& mode) {
    return std::any_of(SORT_LABELS.begin(), SORT_LABELS.end(), [&](const SortLabel& s) { return mode == s.key; });
}

bool has_media_extension(const std::string& path) {
    // Only the part from the last dot counts, and a name that is nothing but ".jpg" has no
    // extension, so it is refused.
    std::string ext = fs::path(path).extension().string();
    // Taking `unsigned char` matters: `tolower` is undefined for the negative values that bytes of
    // non-ASCII names may have as plain `char`.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(MEDIA_EXTENSIONS.begin(), MEDIA_EXTENSIONS.end(), [&](const char* e) { return ext == e; });
}

bool SortKeyPart::operator<(const SortKeyPart& o) const {
    if (cls != o.cls) return cls < o.cls;
    // With no leading zeros, the shorter number is the smaller one, so "9" comes before "10"; only
    // equal lengths need the digit-by-digit comparison. Nothing is converted to an integer, so
    // long digit runs cannot overflow.
    if (number.size() != o.number.size()) return number.size() < o.number.size();
    if (number != o.number) return number < o.number;
    if (text != o.text) return text < o.text;
    return code < o.code;
}

namespace {

struct Run {
    bool digits;
    std::u32string chars;
};

// Lower-cases (Unicode rules) and cuts into maximal digit and non-digit runs.
std::vector<Run> cut_runs(const std::string& text) {
    std::vector<Run> runs;
    // Working on whole code points keeps characters outside the 16-bit range from being split into
    // surrogate halves.
    const QList<uint> cps = QString::fromStdString(text).toLower().toUcs4();
    for (uint cp : cps) {
        const bool digit = QChar::isDigit(static_cast<char32_t>(cp));
        // A new run starts only when the kind changes, so runs alternate: "IMG_12b" gives "img_",
        // "12", "b". Empty text gives no runs and so an empty key, which sorts first.
        if (runs.empty() || runs.back().digits != digit) runs.push_back({digit, {}});
        runs.back().chars.push_back(static_cast<char32_t>(cp));
    }
    return runs;
}

// Digits of any script become ASCII and leading zeros go: "007" and "۷" both give "7", while "000"
// is left empty by the loop and becomes "0". Names differing only in this way get equal keys.
std::string digits_value(const std::u32string& run) {
    std::string s;
    for (char32_t c : run) {
        const int v = QChar::digitValue(c);
        if (s.empty() && v == 0) continue;
        s.push_back(static_cast<char>('0' + (v < 0 ? 0 : v)));
    }
    return s.empty() ? "0" : s;
}

SortKeyPart number_part(const std::u32string& run) {
    SortKeyPart p;
    p.cls = 0;
    p.number = digits_value(run);
    return p;
}

std::string parent_of(const std::string& path) {
    const auto pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

struct FileStatus {
    double mtime = 0;
    double size = 0;
};

FileStatus file_status(const std::string& path) {
    struct stat st {};
    // A file that cannot be read counts as time 0 and size 0 instead of failing the sort, so by
    // size it ties with empty files: first when ascending, last when descending.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9, double(st.st_size)};
}

}  // namespace

SortKey natural_sort_key(const std::string& text) {
    SortKey key;
    for (auto& run : cut_runs(text)) {
        if (run.digits) key.push_back(number_part(run.chars));
        else {
            SortKeyPart p;
            // Class 1 against 0 for numbers puts a name starting with a digit before one starting
            // with a letter.
            p.cls = 1;
            p.text = std::move(run.chars);
            key.push_back(std::move(p));
        }
    }
    return key;
}

SortKey persian_sort_key(const std::string& text) {
    static const std::u32string alphabet(FA_ALPHABET);
    SortKey key;
    for (const auto& run : cut_runs(text)) {
        if (run.digits) {
            key.push_back(number_part(run.chars));
            continue;
        }
        // One part per character lets the alphabet decide at each position: پ (3) sorts before ت
        // (4), although its code point is higher. Characters outside the alphabet, such as a
        // space, are class 2 and follow the letters.
        for (char32_t c : run.chars) {
            SortKeyPart p;
            const auto pos = alphabet.find(c);
            if (pos != std::u32string::npos) {
                p.cls = 1;
                p.code = static_cast<std::uint32_t>(pos);
            } else {
                p.cls = 2;
                p.code = static_cast<std::uint32_t>(c);
            }
            key.push_back(p);
        }
    }
    return key;
}

std::vector<std::string> list_folder_media(const std::string& folder_path) {
    std::error_code ec;
    if (folder_path.empty() || !fs::is_directory(fs::path(folder_path), ec)) return {};
    struct Found {
        SortKey key;
        std::string path;
    };
    std::vector<Found> found;
    fs::directory_iterator it(fs::path(folder_path), ec);
    if (ec) throw FileError(FileAction::List, folder_path, ec.value());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw FileError(FileAction::List, folder_path, ec.value());
        const fs::path& p = it->path();
        // A separate error code per entry means one unreadable entry is skipped or keeps its
        // unresolved path, without ending the listing.
        std::error_code fe;
        if (!fs::is_regular_file(p, fe) || !has_media_extension(p.filename().string())) continue;
        const fs::path resolved = fs::canonical(p, fe);
        // The key uses the name seen in the folder, not the link's target, so a link sorts where
        // the user sees it. Two links to one file yield its path twice.
        found.push_back({natural_sort_key(p.filename().string()), (fe ? fs::absolute(p) : resolved).string()});
    }
    // A failed `increment` turns the iterator into the end iterator and leaves the loop, so
    // without this check a partly read folder would pass as complete.
    if (ec) throw FileError(FileAction::List, folder_path, ec.value());
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.path));
    return out;
}

std::string image_label(const ImageModel& image) {
    return image.display_name.empty() ? image.filename() : image.display_name;
}

bool EntrySortKey::operator<(const EntrySortKey& o) const {
    // Modes that do not sort by a figure leave `number` at 0, so the text keys decide.
    if (number != o.number) return number < o.number;
    if (first != o.first) return first < o.first;
    return second < o.second;
}

std::function<EntrySortKey(const ImageModel&)> sort_key_factory(const std::string& mode) {
    if (mode == "folder")
        return [](const ImageModel& m) {
            return EntrySortKey{0, natural_sort_key(parent_of(m.path)), natural_sort_key(m.filename())};
        };
    if (mode == "name") return [](const ImageModel& m) { return EntrySortKey{0, natural_sort_key(image_label(m)), {}}; };
    if (mode == "name_fa")
        return [](const ImageModel& m) { return EntrySortKey{0, persian_sort_key(image_label(m)), {}}; };
    if (mode == "numeric")
        return [](const ImageModel& m) { return EntrySortKey{0, natural_sort_key(path_stem(m.path)), {}}; };
    if (mode == "date_asc" || mode == "date_desc") {
        // Negating the figure reverses only the dates: times 10 and 30 become -10 and -30, so 30
        // comes first, while files with equal times still follow ascending name order.
        const double sign = mode == "date_asc" ? 1.0 : -1.0;
        return [sign](const ImageModel& m) {
            return EntrySortKey{sign * file_status(m.path).mtime, natural_sort_key(m.filename()), {}};
        };
    }
    if (mode == "size_asc" || mode == "size_desc") {
        const double sign = mode == "size_asc" ? 1.0 : -1.0;
        return [sign](const ImageModel& m) {
            return EntrySortKey{sign * file_status(m.path).size, natural_sort_key(m.filename()), {}};
        };
    }
    return [](const ImageModel& m) { return EntrySortKey{double(m.order), {}, {}}; };
}

void sort_image_models(ImageList& images, const std::string& mode) {
    if (images.empty() || !is_sort_mode(mode)) return;
    const auto key_of = sort_key_factory(mode);
    // Each key is worked out once: the date and size modes read the disk.
    std::vector<std::pair<EntrySortKey, std::size_t>> keyed;
    keyed.reserve(images.size());
    // The index remembers where each entry came from; all keys must exist before the moves below
    // empty the originals.
    for (std::size_t i = 0; i < images.size(); ++i) keyed.emplace_back(key_of(images[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ImageList sorted;
    sorted.reserve(images.size());
    // Each index occurs exactly once, so no entry is moved from twice.
    for (const auto& k : keyed) sorted.push_back(std::move(images[k.second]));
    images = std::move(sorted);
    for (std::size_t i = 0; i < images.size(); ++i) images[i].order = static_cast<int>(i);
}

}  // namespace mirvalto
