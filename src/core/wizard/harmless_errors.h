#pragma once
// Messages the toolkit raises when a command reaches a window that was
// already destroyed (a late timer, a queued event to a deleted widget, an X
// request for a gone window). They are harmless and are kept out of the
// error log; nothing else is recognised here.
#include <string>

namespace mirvalto::shell {

bool is_destroyed_window_message(const std::string& message);

}  // namespace mirvalto::shell
