// The web site's reply to the announcement request: never throws, and what
// it accepts has a trimmed, non-empty text and a time other than 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/announcement/announcement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = mirvalto::announcement::parse_reply(bytes);
    if (parsed.announcement) {
        if (parsed.announcement->text.empty() || parsed.announcement->updated_at_unix == 0 || !parsed.error.empty())
            std::abort();
    }
    return 0;
}
