#pragma once
// Small widgets every designer panel and dialog uses alike.
#include <functional>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace mirvalto {

// A caption in the UI font on a transparent ground, in the theme's text
// colour; right-aligned (the leading edge) unless told otherwise.
QLabel* designer_label(const QString& text, QWidget* parent, int size, bool bold = false,
                       Qt::Alignment align = Qt::AlignRight);

// A small button of a designer panel: the theme's secondary button, or the
// given fill with white text; 0 leaves a side free.
QPushButton* designer_button(const QString& text, QWidget* parent, int width, int height, int font_size,
                             const std::string& fill = {}, const std::string& hover = {});

// An entry that reports Return and, unless told otherwise, leaving it. A
// panel that is built again clears `on_confirm` first, so the entry being
// destroyed never writes its text.
class ConfirmEntry : public QLineEdit {
public:
    explicit ConfirmEntry(const QString& text, QWidget* parent = nullptr, bool confirm_on_leave = true)
        : QLineEdit(text, parent), confirm_on_leave(confirm_on_leave) {}
    std::function<void()> on_confirm;
    bool confirm_on_leave;

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// A multi-line text box that reports leaving it.
class ConfirmTextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void()> on_confirm;

protected:
    void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace mirvalto
