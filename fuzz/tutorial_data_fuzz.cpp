// A user's tutorials.json: parsed, its bad sections left out, the rest sorted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/help/tutorial_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<std::string> skipped;
        auto parsed = mirvalto::help::parse_tutorial_data(bytes, &skipped);
        auto sorted = mirvalto::help::sorted_sections(std::move(parsed.sections));
        for (const auto& s : sorted) {
            (void)mirvalto::help::playable_video_address(s);
            (void)mirvalto::help::is_embedded_video_address(s.video_url);
        }
    } catch (const std::runtime_error&) {
        // Refused files give the built-in data; only other errors are faults.
    }
    return 0;
}
