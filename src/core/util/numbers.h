#pragma once
// Rounding words used across the program:
//  "rounded"   half to even (std::nearbyint under the default rounding mode)
//  "truncated" toward zero
//  "//"        floor division
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace mirvalto {

inline long long round_half_even(double v) { return static_cast<long long>(std::nearbyint(v)); }

inline long long truncate_to_int(double v) { return static_cast<long long>(std::trunc(v)); }

template <typename T>
constexpr T floor_div(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T q = a / b;
    T r = a % b;
    if ((r != 0) && ((r < 0) != (b < 0))) --q;
    return q;
}

inline double floor_div(double a, double b) { return std::floor(a / b); }

// The largest magnitude a number read from a template (or a page's stored
// placement) may have; beyond it a reader takes its default. No length,
// angle or factor of a real page comes near it, and a length this large
// times any drawing scale still fits an int.
inline constexpr double TEMPLATE_NUMBER_LIMIT = 100000.0;
inline bool within_template_range(double v) { return std::isfinite(v) && std::fabs(v) <= TEMPLATE_NUMBER_LIMIT; }

template <typename T>
constexpr T clamp_value(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace mirvalto
