#include "core/wizard/harmless_errors.h"

#include <array>
#include <string_view>

namespace mirvalto::shell {

namespace {
bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }
}  // namespace

bool is_destroyed_window_message(const std::string& message) {
    // Events posted or sent to an object that has been deleted.
    if (contains(message, "Unexpected null receiver")) return true;
    // A backing store flushed for a window whose native handle is gone.
    if (contains(message, "QBackingStore::flush()") && contains(message, "which does not have a handle")) return true;
    // X requests for windows and drawables that no longer exist.
    static constexpr std::array<std::string_view, 2> x_errors = {"XCB error: 3 (BadWindow)",
                                                                 "XCB error: 9 (BadDrawable)"};
    for (auto e : x_errors)
        if (contains(message, e)) return true;
    // Our own wording for a command that found its widget destroyed.
    if (contains(message, "widget was destroyed") || contains(message, "window was destroyed")) return true;
    return false;
}

}  // namespace mirvalto::shell
