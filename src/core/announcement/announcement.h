#pragma once
// The announcement of the program's web site: what a reply holds, and which
// announcement the user has already confirmed ("announcement_state.json" in
// the per-user data folder).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/records/value.h"

namespace mirvalto::announcement {

// The most a reply body may hold; a longer one is refused unread.
inline constexpr std::size_t REPLY_BYTE_LIMIT = 64 * 1024;
inline constexpr int REPLY_DEPTH_LIMIT = 16;
inline constexpr std::size_t STATE_BYTE_LIMIT = 4 * 1024;

struct Announcement {
    std::string text;               // trimmed, never empty
    std::int64_t updated_at_unix;   // never 0
    bool operator==(const Announcement&) const = default;
};

// What a reply body says. `announcement` is none both when there is nothing
// to show (blank text, time 0) and when the body is refused; `error` tells
// the second apart (not UTF-8 JSON, not an object, a text that is not text,
// a time that is not a whole number).
struct ParsedReply {
    std::optional<Announcement> announcement;
    std::string error;
};
ParsedReply parse_reply(const std::string& body);

// A whole number from a JSON number (a fraction cut to its whole part) or a
// text of digits; none for anything else or what does not fit.
std::optional<std::int64_t> whole_number(const Value& v);

// data folder / "announcement_state.json".
std::filesystem::path state_path();

// True when `updated_unix` is at most the stored `last_seen`. A missing or
// unreadable file, broken JSON or a `last_seen` that is no number count as
// nothing seen.
bool is_seen(const std::filesystem::path& state_file, std::int64_t updated_unix);
// Replaces the file (through a temporary sibling) by {"last_seen": time}.
// False when it could not be written; nothing else is reported.
bool mark_seen(const std::filesystem::path& state_file, std::int64_t updated_unix);

}  // namespace mirvalto::announcement
