#include "ui/platform/key_mapping.h"

#include <array>

namespace mirvalto::platform {

namespace {
// evdev keycode + 8 of each US-layout letter key.
constexpr std::array<std::pair<std::uint32_t, char>, 26> XKB_LETTERS = {{
    {38, 'A'}, {56, 'B'}, {54, 'C'}, {40, 'D'}, {26, 'E'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {31, 'I'},
    {44, 'J'}, {45, 'K'}, {46, 'L'}, {58, 'M'}, {57, 'N'}, {32, 'O'}, {33, 'P'}, {24, 'Q'}, {27, 'R'},
    {39, 'S'}, {28, 'T'}, {30, 'U'}, {55, 'V'}, {25, 'W'}, {53, 'X'}, {29, 'Y'}, {52, 'Z'},
}};

std::optional<int> latin_letter(std::uint32_t code) {
    if (code >= 'A' && code <= 'Z') return static_cast<int>(code);
    if (code >= 'a' && code <= 'z') return static_cast<int>(code - 'a' + 'A');
    return std::nullopt;
}

bool is_xkb_platform(const std::string& p) { return p == "xcb" || p == "wayland" || p.rfind("wayland", 0) == 0; }
}  // namespace

std::optional<int> letter_vk_from_xkb_keycode(std::uint32_t keycode) {
    for (const auto& [code, letter] : XKB_LETTERS)
        if (code == keycode) return static_cast<int>(letter);
    return std::nullopt;
}

std::optional<int> windows_virtual_key(const KeyInfo& key) {
    if (key.platform == "windows") {
        if (key.native_virtual_key >= 'A' && key.native_virtual_key <= 'Z') return static_cast<int>(key.native_virtual_key);
        return latin_letter(static_cast<std::uint32_t>(key.qt_key));
    }
    if (is_xkb_platform(key.platform)) {
        // The keysym of a Latin layout is the letter itself.
        if (auto letter = latin_letter(key.native_virtual_key)) return letter;
        if (key.native_scan_code != 0) {
            if (auto vk = letter_vk_from_xkb_keycode(key.native_scan_code)) return vk;
        }
        return latin_letter(static_cast<std::uint32_t>(key.qt_key));
    }
    // Other platforms: a native scan code is taken as an xkb keycode when the
    // event carries one, else the key Qt reports.
    if (auto letter = latin_letter(static_cast<std::uint32_t>(key.qt_key))) return letter;
    if (key.native_scan_code != 0) return letter_vk_from_xkb_keycode(key.native_scan_code);
    return std::nullopt;
}

}  // namespace mirvalto::platform
