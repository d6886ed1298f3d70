#pragma once
// The layout-independent key of a key press, as the Windows virtual-key code
// of the key's Latin letter, so that Control plus that key means the same in
// a Persian layout as in a Latin one. Pure: tested without a window.
#include <cstdint>
#include <optional>
#include <string>

namespace mirvalto::platform {

inline constexpr int VK_A = 65;
inline constexpr int VK_C = 67;
inline constexpr int VK_V = 86;

struct KeyInfo {
    std::string platform;            // the Qt platform plugin: "xcb", "wayland", "windows", ...
    std::uint32_t native_scan_code = 0;
    std::uint32_t native_virtual_key = 0;  // xcb/wayland: the keysym of the layout; windows: the VK
    int qt_key = 0;                  // Qt::Key of the event
};

// The virtual-key code for the letter keys A..Z, or none. A layout that puts
// a Latin letter on the key decides (as Windows does); under a non-Latin
// layout the key's position in the US layout does.
std::optional<int> windows_virtual_key(const KeyInfo& key);

// The X/xkb keycodes (evdev) of the US letter keys, or none.
std::optional<int> letter_vk_from_xkb_keycode(std::uint32_t keycode);

}  // namespace mirvalto::platform
