#pragma once
// Pieces the main window's other windows share: how they sit over the main
// window, and their labels, frames and buttons in the given colours.
#include <optional>
#include <string>

#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QString>

#include "core/wizard/theme_tables.h"

namespace mirvalto {
class AppLogger;
}

namespace mirvalto::windows {

// A window of the main window: owned by and transient to `master`'s window;
// closing it (its button or the title bar) logs `closed_message` once.
class ModalWindow : public QDialog {
    Q_OBJECT
public:
    ModalWindow(QWidget* master, std::string closed_message, AppLogger* log = nullptr);
    // Shows the window in front with the keyboard focus.
    void present();

protected:
    void closeEvent(QCloseEvent* event) override;
    AppLogger& log() const { return *log_; }

private:
    std::string closed_message_;
    AppLogger* log_;
    bool closed_logged_ = false;
};

// Modal for the whole application (the input grab), owned by and transient
// to `master`'s window, deleted when closed, `size` centred on the screen.
// `resizable` false fixes the size; otherwise `minimum` holds.
void place_modal(QDialog* dialog, QWidget* master, QSize size, bool resizable,
                 std::optional<QSize> minimum = std::nullopt);

// The screen `master` is on (the primary one without a master).
QRect screen_area(const QWidget* master);

// A label whose text is never read as rich text.
QLabel* plain_label(QWidget* parent, const QString& text, int size, bool bold, const QString& color,
                    Qt::Alignment align = Qt::AlignCenter);

// A frame filled with `fill`, with its corner radius and border (no border
// when `border_color` is empty). Its children keep their own look.
QFrame* filled_frame(QWidget* parent, const QString& name, const QString& fill, int radius,
                     const QString& border_color = QString(), int border_width = 1);

// A strip of `height` pixels in `color` along the top of a card.
QFrame* accent_strip(QWidget* parent, const QString& color, int height);

// A push button in the given colours; `width` or `height` 0 leaves that free.
struct ButtonLook {
    ButtonLook(QString fill_color, QString hover_color, QString text = QStringLiteral("#FFFFFF"))
        : fill(std::move(fill_color)), hover(std::move(hover_color)), text_color(std::move(text)) {}
    QString fill;
    QString hover;
    QString text_color;
    int radius = 8;
    int font_size = 13;
    bool bold = true;
    int width = 0;
    int height = 0;
    QString border_color;  // empty: no border
};
QPushButton* colored_button(QWidget* parent, const QString& text, const ButtonLook& look);

}  // namespace mirvalto::windows
