// Lines of a log file as the error-report window reads them: each line
// parsed, the entries merged, classed and written out as the list's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/logging/log_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rep = mirvalto::log_report;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<rep::ReportEntry> entries;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (auto e = rep::parse_log_line(std::string_view(bytes).substr(start, end - start))) entries.push_back(*e);
        start = end + 1;
    }
    const auto merged = rep::merge_entries({}, entries);
    (void)rep::counts_line(rep::count_entries(merged));
    (void)rep::plain_text(rep::report_runs(merged));
    return 0;
}
