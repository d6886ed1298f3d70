#pragma once
// The start-up window: borderless, on top, with the progress of building the
// main window.
#include <optional>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

namespace mirvalto {

class SplashScreen {
public:
    explicit SplashScreen(QWidget* root);
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    void show();
    // `fraction` is kept inside 0..1; a message replaces the status text.
    void update_progress(double fraction, const std::optional<QString>& message = std::nullopt);
    // Safe to call more than once.
    void close();

    QPointer<QWidget> root;
    QPointer<QWidget> window;
    const int width = 420;
    const int height = 220;
    QPointer<QLabel> status_label;
    QPointer<QProgressBar> progress;
    double _current_progress = 0.0;

private:
    void center();
};

}  // namespace mirvalto
