/*
 * Loads the tutorial sections from JSON and falls back to a built-in section when no usable file
 * is there. load_tutorials takes the first existing candidate, checks its size, parses it, logs
 * what was dropped and sorts the rest. Errors have two levels: a fault in the file as a whole
 * throws and ends in the built-in data, while a fault in one section costs only that section. The
 * parser itself does not log; it passes its reasons back through a list.
 */
#include "core/help/tutorial_data.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

#include "core/help/support_links.h"
#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/file_io.h"
#include "core/records/value.h"
#include "core/text/text_utils.h"

namespace mirvalto::help {

namespace {

// A scalar shown only in the log: texts as they are, numbers written out.
std::string log_text(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    return "N/A";
}

// A text key of a section: missing and null are empty; another type makes
// the section unusable.
bool read_text(const Value& section, const char* key, std::string& out, std::string& why) {
    // When the key is missing or null, out is left untouched and keeps the caller's default.
    const auto it = section.find(key);
    if (it == section.end() || it->is_null()) return true;
    if (!it->is_string()) {
        why = std::string("\"") + key + "\" is not a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

}  // namespace

TutorialData builtin_tutorial_data() {
    TutorialData d;
    d.version = "1.0";
    d.last_updated = "2025-12-24";
    TutorialSection s;
    s.id = "section_1";
    s.title = "شروع کار با Mirvalto";
    s.description = "آموزش اولیه و نحوه شروع کار با برنامه Mirvalto";
    s.order = 1;
    d.sections.push_back(s);
    return d;
}

TutorialData parse_tutorial_data(const std::string& bytes, std::vector<std::string>* skipped) {
    const Value root = parse_untrusted_json(bytes, TUTORIAL_FILE_LIMIT, TUTORIAL_DEPTH_LIMIT);
    if (!root.is_object()) throw std::runtime_error("the tutorial data is not a JSON object");
    TutorialData d;
    // A null counts as missing here, so the "N/A" from TutorialData stays. A number is written out
    // as text, for example 2 as "2".
    if (const auto it = root.find("version"); it != root.end() && !it->is_null()) d.version = log_text(*it);
    if (const auto it = root.find("last_updated"); it != root.end() && !it->is_null()) d.last_updated = log_text(*it);

    const auto sections = root.find("sections");
    // A file without sections is valid and gives an empty list; load_tutorials then returns that
    // empty list and not the built-in section.
    if (sections == root.end() || sections->is_null()) return d;
    if (!sections->is_array()) throw std::runtime_error("\"sections\" is not a list");
    if (sections->size() > TUTORIAL_SECTION_LIMIT)
        throw std::runtime_error("more than " + std::to_string(TUTORIAL_SECTION_LIMIT) + " sections");

    for (std::size_t i = 0; i < sections->size(); ++i) {
        const Value& v = (*sections)[i];
        std::string why;
        TutorialSection s;
        bool ok = v.is_object();
        if (!ok) why = "not an object";
        if (ok) {
            // An id does not get a section rejected: the number 7 becomes "7", and an object or a
            // list becomes "N/A".
            if (const auto id = v.find("id"); id != v.end() && !id->is_null()) s.id = log_text(*id);
            // The chain stops at the first key of a wrong type, so why names that one.
            ok = read_text(v, "title", s.title, why) && read_text(v, "description", s.description, why) &&
                 read_text(v, "video_url", s.video_url, why);
        }
        if (ok) {
            if (const auto order = v.find("order"); order != v.end() && !order->is_null()) {
                // Read as a double, so a section with order 1.5 can be put between 1 and 2 without
                // renumbering.
                if (order->is_number()) s.order = order->get<double>();
                else {
                    ok = false;
                    why = "\"order\" is not a number";
                }
            }
        }
        if (ok) {
            if (const auto expanded = v.find("expanded"); expanded != v.end() && !expanded->is_null()) {
                if (expanded->is_boolean()) s.expanded = expanded->get<bool>();
                else {
                    ok = false;
                    why = "\"expanded\" is not true or false";
                }
            }
        }
        // The reasons count from 1: a bad second element is reported as "section 2", though its
        // index is 1.
        if (ok) d.sections.push_back(std::move(s));
        else if (skipped) skipped->push_back("section " + std::to_string(i + 1) + ": " + why);
    }
    return d;
}

// Taking the list by value lets the caller move it in and have it sorted without a copy. Sections
// that give no order carry 999 and so come after those with lower numbers.
std::vector<TutorialSection> sorted_sections(std::vector<TutorialSection> sections) {
    std::stable_sort(sections.begin(), sections.end(),
                     [](const TutorialSection& a, const TutorialSection& b) { return a.order < b.order; });
    return sections;
}

std::vector<std::filesystem::path> tutorial_data_candidates() {
    std::vector<std::filesystem::path> out;
    out.push_back(get_resource_path({"data", "tutorials.json"}));
    // get_app_data_dir may throw; the resource path is already in the list by then and is still
    // returned.
    try {
        out.push_back(get_app_data_dir() / "data" / "tutorials.json");
    } catch (const std::exception&) {
        // Without a data folder only the resources are looked at.
    }
    return out;
}

LoadedTutorials load_tutorials(const std::vector<std::filesystem::path>& candidates, AppLogger& log) {
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        try {
            // The size is checked before reading, so an oversized file is never pulled into
            // memory. This overload of file_size throws on failure, which the catch below turns
            // into the built-in data.
            const auto size = std::filesystem::file_size(path);
            if (size > TUTORIAL_FILE_LIMIT)
                throw std::runtime_error("the file is larger than " + std::to_string(TUTORIAL_FILE_LIMIT) + " bytes");
            std::vector<std::string> skipped;
            TutorialData data = parse_tutorial_data(read_file_bytes(path), &skipped);
            for (const auto& why : skipped) log.warning("بخش آموزشی نادیده گرفته شد (" + why + ")");
            // A refused address is only logged. The section stays in the list with its video_url
            // as written, so whoever opens the video must go through playable_video_address.
            for (const auto& s : data.sections)
                if (!s.video_url.empty() && !playable_video_address(s))
                    log.warning("نشانی ویدیو پذیرفته نشد؛ فقط نشانیهای http و https باز میشوند: " + s.video_url);
            data.sections = sorted_sections(std::move(data.sections));
            log.info("دادههای آموزش از " + path.string() + " بارگذاری شد");
            return {std::move(data), path};
        } catch (const std::exception& e) {
            log.error(std::string("خطا در بارگذاری دادههای آموزش: ") + e.what());
            log.log_exception("خطا در بارگذاری tutorials.json", e);
            // Returning here, rather than going on with the loop, keeps a broken file from being
            // silently replaced by a later candidate.
            return {builtin_tutorial_data(), std::nullopt};
        }
    }
    log.warning("فایل tutorials.json یافت نشد، استفاده از دادههای پیشفرض");
    return {builtin_tutorial_data(), std::nullopt};
}

// is_web_address ignores surrounding blanks, so they are removed here before the address is given
// out.
std::optional<std::string> playable_video_address(const TutorialSection& section) {
    if (!is_web_address(section.video_url)) return std::nullopt;
    return strip_blanks(section.video_url);
}

// A plain search of the whole address in any letter case: "/Embed/" matches, and so does the word
// inside a query. It does not check that the address can be opened.
bool is_embedded_video_address(const std::string& url) {
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("embed") != std::string::npos || lower.find("iframe") != std::string::npos;
}

}  // namespace mirvalto::help
