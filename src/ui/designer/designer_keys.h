#pragma once
// A toolkit key event as the designer's editor reads keys: the Windows
// virtual-key code of the key (also under a Persian layout), the typed text
// or the key's name, and the modifiers. Only the Control key counts as
// Control: Alt (which some toolkits report beside it) never turns a letter
// into a command.
#include <QKeyEvent>

#include "core/designer/editor_model.h"

namespace mirvalto {

designer::KeyInput key_input_of(const QKeyEvent& event, bool release = false);

}  // namespace mirvalto
