#pragma once
// The window an import shows while it runs: first the checks of the files,
// then the building of the grid's thumbnails. It grabs all input but has no
// buttons; closing it by hand leaves the import running.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QString>

namespace mirvalto {

class ImportProgressWindow : public QDialog {
    Q_OBJECT
public:
    // Made hidden; `open_over` shows it.
    ImportProgressWindow(QWidget* main_window, int total);

    // Shows it centred on the main window and draws it at once.
    void open_over(QWidget* main_window);
    // Bar and "<p>% (<current>/<total>)"; drawn at once.
    void update_progress(int current, int total);
    // The thumbnails phase: new title and text, the bar back at 0 of `total`.
    void enter_phase(const QString& title, const QString& text, int total);

    int total() const { return total_; }

    QLabel* message_label = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* percent_label = nullptr;

private:
    int total_ = 1;
};

}  // namespace mirvalto
