/*
 * Pairs each resampling kernel with a lower-case name and reads that name back, so both functions
 * must change together when a kernel is added.
 */
#pragma once
#include <optional>
#include <string>

namespace mirvalto {

// The resampling filters the program uses for every resize of a bitmap.
enum class ResampleFilter { Nearest, Bilinear, Bicubic, Lanczos };

inline const char* resample_filter_name(ResampleFilter f) {
    switch (f) {
        case ResampleFilter::Nearest: return "nearest";
        case ResampleFilter::Bilinear: return "bilinear";
        case ResampleFilter::Bicubic: return "bicubic";
        case ResampleFilter::Lanczos: return "lanczos";
    }
    return "lanczos";
}

// Matches exact lower-case names only: "lanczos" is found, while "Lanczos" or an empty text gives
// nullopt.
inline std::optional<ResampleFilter> resample_filter_from_name(const std::string& name) {
    if (name == "nearest") return ResampleFilter::Nearest;
    if (name == "bilinear") return ResampleFilter::Bilinear;
    if (name == "bicubic") return ResampleFilter::Bicubic;
    if (name == "lanczos") return ResampleFilter::Lanczos;
    return std::nullopt;
}

}  // namespace mirvalto
