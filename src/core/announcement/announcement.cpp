/*
 * Turns the body of a web reply into an announcement and keeps the time of the last confirmed one
 * in a small JSON file. A body that cannot be parsed ends up as error text in the result, and a
 * state file that cannot be used counts as nothing seen. Both the reply and the state file have
 * their times read by whole_number, so either may hold a number or a text of digits.
 */
#include "core/announcement/announcement.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "core/platform/app_paths.h"
#include "core/platform/file_io.h"
#include "core/text/text_utils.h"

namespace mirvalto::announcement {

std::optional<std::int64_t> whole_number(const Value& v) {
    // This test comes first because is_number_integer() is also true for unsigned numbers, and a
    // value above the signed maximum would otherwise wrap to a negative one.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // 2^63 is the first value outside the range; doubles hold it exactly.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (v.is_string()) {
        const std::string s = strip_blanks(v.get<std::string>());
        // Eighteen digits give at most 999999999999999999, below the 64-bit maximum, so the sum
        // below cannot overflow. A sign is not a digit, so "-5" yields none.
        if (s.empty() || s.size() > 18) return std::nullopt;
        std::int64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    }
    return std::nullopt;
}

ParsedReply parse_reply(const std::string& body) {
    ParsedReply out;
    Value root;
    try {
        root = parse_untrusted_json(body, REPLY_BYTE_LIMIT, REPLY_DEPTH_LIMIT);
    } catch (const std::exception& e) {
        out.error = e.what();
        return out;
    }
    if (!root.is_object()) {
        out.error = "the reply is not a JSON object";
        return out;
    }
    std::string text;
    if (const auto it = root.find("text"); it != root.end() && !it->is_null()) {
        if (!it->is_string()) {
            out.error = "\"text\" is not a text";
            return out;
        }
        text = strip_blanks(it->get<std::string>());
    }
    std::int64_t updated = 0;
    if (const auto it = root.find("updated_at_unix"); it != root.end() && !it->is_null()) {
        const auto n = whole_number(*it);
        if (!n) {
            out.error = "\"updated_at_unix\" is not a whole number";
            return out;
        }
        updated = *n;
    }
    // Blank text or a time of 0 leaves both fields empty, which callers read as "nothing to show"
    // and not as an error.
    if (!text.empty() && updated != 0) out.announcement = Announcement{std::move(text), updated};
    return out;
}

std::filesystem::path state_path() { return get_app_data_path() / "announcement_state.json"; }

bool is_seen(const std::filesystem::path& state_file, std::int64_t updated_unix) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(state_file, ec)) return false;
        const auto size = std::filesystem::file_size(state_file, ec);
        // The size is checked before reading, so an oversized file is never loaded.
        if (ec || size > STATE_BYTE_LIMIT) return false;
        const Value state = parse_untrusted_json(read_file_bytes(state_file), STATE_BYTE_LIMIT, 4);
        if (!state.is_object()) return false;
        // Without a stored time the limit stays 0, so every positive time still counts as new.
        std::int64_t last_seen = 0;
        if (const auto it = state.find("last_seen"); it != state.end()) {
            const auto n = whole_number(*it);
            if (!n) return false;
            last_seen = *n;
        }
        return updated_unix <= last_seen;
    } catch (...) {
        return false;
    }
}

bool mark_seen(const std::filesystem::path& state_file, std::int64_t updated_unix) {
    try {
        Value state = Value::object();
        state["last_seen"] = updated_unix;
        write_bytes_atomically(state_file, state.dump());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace mirvalto::announcement
