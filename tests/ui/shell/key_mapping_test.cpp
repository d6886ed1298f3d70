#include <gtest/gtest.h>

#include "ui/platform/key_mapping.h"

using namespace mirvalto::platform;

TEST(KeyMapping, LayoutIndependentLetterKeys) {
    struct Case {
        KeyInfo key;
        std::optional<int> vk;
    };
    const int persian_key = 0x0632;  // what Qt reports for the C position in a Persian layout
    const Case cases[] = {
        // xcb, Latin layout: the keysym decides.
        {{"xcb", 54, 'c', 'C'}, VK_C},
        {{"xcb", 55, 'V', 'V'}, VK_V},
        // xcb, Persian layout: keysyms are Arabic letters, the keycode decides.
        {{"xcb", 54, 0x05d2, persian_key}, VK_C},
        {{"xcb", 55, 0x05d1, 0x0631}, VK_V},
        {{"xcb", 38, 0x05d4, 0x0634}, VK_A},
        // A Latin layout that moves letters (Dvorak): the letter on the key wins.
        {{"xcb", 54, 'j', 'J'}, 'J'},
        {{"wayland", 38, 0x05d4, 0x0634}, VK_A},
        // Windows gives the virtual key itself.
        {{"windows", 46, 'C', persian_key}, VK_C},
        {{"windows", 47, 'V', 'V'}, VK_V},
        // Offscreen and others: Qt's key, else a scan code as an xkb keycode.
        {{"offscreen", 0, 0, 'A'}, VK_A},
        {{"offscreen", 55, 0, 0x0631}, VK_V},
        // Not a letter key.
        {{"xcb", 65, ' ', ' '}, std::nullopt},
        {{"xcb", 0, 0x05d2, persian_key}, std::nullopt},
        {{"offscreen", 0, 0, persian_key}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_virtual_key(c.key), c.vk)
            << c.key.platform << " scan " << c.key.native_scan_code << " vk " << c.key.native_virtual_key;
}

TEST(KeyMapping, EveryUsLetterKeycodeMapsToItsLetter) {
    // The top, home and bottom letter rows of a US keyboard.
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const std::uint32_t first[] = {24, 38, 52};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            EXPECT_EQ(letter_vk_from_xkb_keycode(first[r] + i), rows[r][i]) << rows[r][i];
    EXPECT_FALSE(letter_vk_from_xkb_keycode(65));
}
