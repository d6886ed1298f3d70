/*
 * Keeps one constant table with a row for each quality and answers every lookup from it, by enum
 * value or by key. The references handed out stay valid because the table is a function-local
 * static. Unknown input falls back to standard, except in parse_output_quality, which reports it
 * as none.
 */
#include "core/records/output_quality.h"

#include <algorithm>

#include "core/config/config.h"

namespace mirvalto {

int OutputQualitySettings::run_jpeg_quality(int q) const {
    switch (quality) {
        case OutputQuality::Print: return std::max(q, 100);
        // Held within 78 to 88: a stored 95 gives 88, 60 gives 78 and 82 stays.
        case OutputQuality::Compressed: return std::max(78, std::min(q, 88));
        case OutputQuality::Standard: break;
    }
    // Standard only raises: 80 becomes 90, 95 stays.
    return std::max(90, q);
}

const std::array<OutputQualitySettings, 3>& output_quality_table() {
    static const std::array<OutputQualitySettings, 3> table = {{
        {OutputQuality::Print, "print", 300.0 / 72.0, PageEncoding::Lossless, 95, true, false,
         "کیفیت چاپ (حجم بیشتر)", "کیفیت چاپ (حجم بیشتر)"},
        {OutputQuality::Standard, "standard", 150.0 / 72.0, PageEncoding::Jpeg, 90, false, false, "استاندارد",
         "استاندارد"},
        {OutputQuality::Compressed, "compressed", config::COMPRESSED_RENDER_DPI / 72.0, PageEncoding::AdaptiveJpeg,
         85, false, config::PDF_COMPRESSION, "اشتراکگذاری (کیفیت خوب، حجم ~نصف استاندارد)",
         "نسخه کمحجم (اشتراکگذاری)"},
    }};
    return table;
}

const OutputQualitySettings& output_quality_settings(OutputQuality quality) {
    for (const auto& s : output_quality_table())
        if (s.quality == quality) return s;
    // Row 1 is the standard one, so the order of the table's rows matters here.
    return output_quality_table()[1];
}

const char* output_quality_key(OutputQuality quality) { return output_quality_settings(quality).key; }

std::optional<OutputQuality> parse_output_quality(std::string_view key) {
    for (const auto& s : output_quality_table())
        if (key == s.key) return s.quality;
    return std::nullopt;
}

OutputQuality output_quality_from_key(std::string_view key) {
    return parse_output_quality(key).value_or(OutputQuality::Standard);
}

}  // namespace mirvalto
