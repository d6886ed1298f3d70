/*
 * Builds the labels and buttons shared by the designer's panels and gives two text widgets a
 * callback for a finished edit. Each event handler lets the Qt base class act first and then calls
 * a copy of the callback as its last step, so the callback may replace on_confirm.
 */
#include "ui/designer/designer_widgets.h"

#include <QKeyEvent>
#include <QPushButton>

#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

QLabel* designer_label(const QString& text, QWidget* parent, int size, bool bold, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    // AlignAbsolute stops Qt from mirroring left and right in a right-to-left layout.
    l->setAlignment(align | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(ThemeManager::get_color("text_primary")));
    return l;
}

QPushButton* designer_button(const QString& text, QWidget* parent, int width, int height, int font_size,
                             const std::string& fill, const std::string& hover) {
    auto* b = new QPushButton(text, parent);
    // Otherwise Return in an entry of the same dialog could also click this button.
    b->setAutoDefault(false);
    shell::WidgetStyle style{.corner_radius = 6, .font_size = font_size, .bold = false};
    if (width > 0) style.width = width;
    if (height > 0) style.height = height;
    // White text goes only with an explicit fill, and a fill without a hover colour keeps its
    // colour under the pointer.
    if (!fill.empty()) {
        style.fg_color = fill;
        style.hover_color = hover.empty() ? fill : hover;
        style.border_width = 0;
        style.text_color = "#FFFFFF";
    }
    ThemeManager::style_button(b, shell::WidgetStyle::merged(shell::button_secondary_style(), style));
    // Narrow buttons (25 px for an arrow) keep room for their text.
    b->setStyleSheet(b->styleSheet() + QStringLiteral(" QPushButton { padding: 0px 2px; }"));
    return b;
}

void ConfirmEntry::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Copied first: the handler may build the panel again and clear it.
    if (confirm_on_leave && on_confirm) {
        const auto confirm = on_confirm;
        confirm();
    }
}

void ConfirmEntry::keyPressEvent(QKeyEvent* e) {
    QLineEdit::keyPressEvent(e);
    // Key_Enter is the keypad's key, and Qt reports it separately from Key_Return.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && on_confirm) {
        const auto confirm = on_confirm;
        confirm();
    }
}

void ConfirmTextBox::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (on_confirm) {
        const auto confirm = on_confirm;
        confirm();
    }
}

}  // namespace mirvalto
