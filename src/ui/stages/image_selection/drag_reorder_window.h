#pragma once
// The small window shown while the grid is rebuilt after a photo was dragged
// to a new place: it grabs all input so that nothing starts on a half-built
// grid.
#include <QDialog>
#include <QProgressBar>

namespace mirvalto {

class DragReorderWindow : public QDialog {
    Q_OBJECT
public:
    explicit DragReorderWindow(QWidget* main_window);
    // Shows it in the middle of the screen, on top, and draws it at once.
    void open_centered();

    QProgressBar* bar = nullptr;
};

}  // namespace mirvalto
