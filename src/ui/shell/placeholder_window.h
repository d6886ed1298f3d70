#pragma once
#include <QMainWindow>

namespace mirvalto {

// Stands in for the main window until the wizard shell is built.
class PlaceholderWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);
};

}  // namespace mirvalto
