/*
 * Turns a Qt key event into the editor's KeyInput in layers. The platform's native codes give the
 * virtual key first, the event's text gives the name, and the switch then overrides both for keys
 * the editor knows by a fixed name. The modifiers and the release flag are copied last.
 */
#include "ui/designer/designer_keys.h"

#include <QGuiApplication>

#include "ui/platform/key_mapping.h"

namespace mirvalto {

designer::KeyInput key_input_of(const QKeyEvent& event, bool release) {
    designer::KeyInput key;
    const platform::KeyInfo info{QGuiApplication::platformName().toStdString(), event.nativeScanCode(),
                                 event.nativeVirtualKey(), event.key()};
    // 0 stands for a key the mapping does not know, which the letter cases below rely on.
    key.virtual_key = platform::windows_virtual_key(info).value_or(0);
    key.key_name = event.text().toStdString();
    switch (event.key()) {
        case Qt::Key_Delete: key.virtual_key = 46; key.key_name = "Delete"; break;
        case Qt::Key_Backspace: key.virtual_key = 8; key.key_name = "BackSpace"; break;
        case Qt::Key_Escape: key.virtual_key = 27; key.key_name = "Escape"; break;
        case Qt::Key_Left: key.virtual_key = 37; key.key_name = "Left"; break;
        case Qt::Key_Up: key.virtual_key = 38; key.key_name = "Up"; break;
        case Qt::Key_Right: key.virtual_key = 39; key.key_name = "Right"; break;
        case Qt::Key_Down: key.virtual_key = 40; key.key_name = "Down"; break;
        case Qt::Key_Space: key.virtual_key = 32; key.key_name = "space"; break;
        case Qt::Key_Shift: key.virtual_key = 16; key.key_name = "Shift_L"; break;
        case Qt::Key_Z: case Qt::Key_Y: case Qt::Key_C: case Qt::Key_X: case Qt::Key_V: case Qt::Key_D:
            // Qt's codes for Latin letters equal the Windows ones (Z is 90 in both), so Qt's key
            // can stand in when the native lookup found nothing.
            if (!key.virtual_key) key.virtual_key = event.key();
            break;
        default: break;
    }
    // With Control held the event's text is a control character, never a
    // letter name.
    if (!key.key_name.empty() && static_cast<unsigned char>(key.key_name[0]) < 0x20) key.key_name.clear();
    key.control = event.modifiers().testFlag(Qt::ControlModifier);
    key.shift = event.modifiers().testFlag(Qt::ShiftModifier);
    key.release = release;
    return key;
}

}  // namespace mirvalto
