#include "ui/platform/global_shortcuts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "ui/platform/key_mapping.h"

namespace mirvalto::platform {

namespace {

enum class Action { Copy, Paste, SelectAll };

template <typename Edit>
bool apply(Edit* e, Action a) {
    switch (a) {
        case Action::Copy: e->copy(); break;
        case Action::Paste: e->paste(); break;
        case Action::SelectAll: e->selectAll(); break;
    }
    return true;
}

bool act_on(QWidget* w, Action a) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return apply(e, a);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return apply(e, a);
    if (auto* e = qobject_cast<QTextEdit*>(w)) return apply(e, a);
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) return apply(c->lineEdit(), a);
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
        if (auto* e = s->findChild<QLineEdit*>()) return apply(e, a);
    }
    // Any other widget gets the Latin key of the same position, as if typed
    // in a Latin layout, and handles it itself.
    const int key = a == Action::Copy ? Qt::Key_C : (a == Action::Paste ? Qt::Key_V : Qt::Key_A);
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(w, &release);
    return press.isAccepted();
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(QObject* parent) : QObject(parent) {}

bool GlobalShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (handling_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    try {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier)) return false;
        // AltGr arrives as Control + Alt on some systems: that is typing.
        if (key->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) return false;
        // The event reaches the filter once per receiver on its way up; act
        // only for the widget that has the focus.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || watched != focus) return false;
        const KeyInfo info{QGuiApplication::platformName().toStdString(), key->nativeScanCode(),
                           key->nativeVirtualKey(), key->key()};
        const auto vk = windows_virtual_key(info);
        if (!vk) return false;
        Action action;
        if (*vk == VK_C) action = Action::Copy;
        else if (*vk == VK_V) action = Action::Paste;
        else if (*vk == VK_A) action = Action::SelectAll;
        else return false;
        handling_ = true;
        act_on(focus, action);
        handling_ = false;
        return true;  // consumed: the widget's own binding must not act again
    } catch (...) {
        handling_ = false;
        return false;
    }
}

GlobalShortcuts* _install_global_shortcuts() {
    if (!qApp) return nullptr;
    auto* handler = new GlobalShortcuts(qApp);
    qApp->installEventFilter(handler);
    return handler;
}

}  // namespace mirvalto::platform
