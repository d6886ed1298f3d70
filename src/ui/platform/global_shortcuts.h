#pragma once
// Control + C, V and A by the key's position, in every keyboard layout: copy,
// paste and select all in the focused widget, once per key press.
#include <QObject>

namespace mirvalto::platform {

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    explicit GlobalShortcuts(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handling_ = false;
};

// Installs one handler for the whole application (owned by it).
GlobalShortcuts* _install_global_shortcuts();

}  // namespace mirvalto::platform
