/*
 * Aligns Persian inputs and builds ready-styled widgets. Most factories merge a base style from
 * the shell tables with the caller's options, create the widget under the given parent and hand it
 * to a styling helper; the rest pass the options on to ThemeManager. Buttons also get their
 * command connected. The parent owns what is returned, as usual in Qt.
 */
#include "ui/shell/ui_helpers.h"

#include <QApplication>

#include <QAbstractItemView>
#include <QPalette>
#include <QTextOption>

#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/style_sheets.h"

namespace mirvalto {

// Qt keeps override cursors on a stack, so scopes may be nested: each destructor takes off one
// entry, and the normal cursor returns with the outermost. This is also why the class can't be
// copied, as a copy would pop an entry it never pushed.
BusyCursorScope::BusyCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursorScope::~BusyCursorScope() { QApplication::restoreOverrideCursor(); }

using shell::WidgetStyle;

// Any word other than "left" or "center" gives right alignment, so an unknown value falls back to
// the Persian default.
Qt::Alignment justify_alignment(const QString& justify) {
    if (justify == QLatin1String("left")) return Qt::AlignLeft | Qt::AlignAbsolute;
    if (justify == QLatin1String("center")) return Qt::AlignHCenter;
    return Qt::AlignRight | Qt::AlignAbsolute;
}

QLineEdit* style_persian_entry(QLineEdit* entry, const QString& justify) {
    if (entry) entry->setAlignment(justify_alignment(justify) | Qt::AlignVCenter);
    return entry;
}

namespace {
template <typename Edit>
void align_document(Edit* edit, const QString& justify) {
    // The document's current option is copied, changed and set back, so that its other settings,
    // such as wrapping and tab stops, are kept.
    QTextOption option = edit->document()->defaultTextOption();
    option.setAlignment(justify_alignment(justify));
    edit->document()->setDefaultTextOption(option);
}
}  // namespace

QTextEdit* style_persian_entry(QTextEdit* entry, const QString& justify) {
    if (entry) align_document(entry, justify);
    return entry;
}

QPlainTextEdit* style_persian_entry(QPlainTextEdit* entry, const QString& justify) {
    if (entry) align_document(entry, justify);
    return entry;
}

QComboBox* style_persian_option_menu(QComboBox* menu, std::optional<QFont> font, const QString& anchor) {
    if (!menu) return menu;
    // The font is set on the list view as well as on the box, so the drop-down entries match the
    // shown value.
    const QFont f = font ? *font : get_font(13);
    menu->setFont(f);
    if (menu->view()) menu->view()->setFont(f);
    // The shown value and the list entries start at the side of the anchor.
    if (anchor == QLatin1String("e")) {
        menu->setLayoutDirection(Qt::RightToLeft);
        if (menu->view()) menu->view()->setLayoutDirection(Qt::RightToLeft);
    } else if (anchor == QLatin1String("w")) {
        menu->setLayoutDirection(Qt::LeftToRight);
        if (menu->view()) menu->view()->setLayoutDirection(Qt::LeftToRight);
    }
    // Only an editable combo box has a line edit. An anchor other than "e" or "w" leaves the
    // layout direction as it was, but the line edit is still aligned right.
    if (QLineEdit* line = menu->lineEdit()) line->setAlignment(justify_alignment(anchor == "w" ? "left" : "right"));
    return menu;
}

namespace {
// An empty command makes no connection, since calling an empty std::function would throw on the
// first click. The button itself is the connection's context, so the command is dropped together
// with the button.
QPushButton* command_button(QPushButton* b, UIHelpers::Command command) {
    if (command) QObject::connect(b, &QPushButton::clicked, b, [command] { command(); });
    return b;
}

QPushButton* styled_button(QWidget* parent, const QString& text, const WidgetStyle& style) {
    auto* b = new QPushButton(text, parent);
    ThemeManager::style_button(b, style);
    return b;
}

QLabel* styled_label(QWidget* parent, const QString& text, const WidgetStyle& style) {
    auto* l = new QLabel(text, parent);
    ThemeManager::style_label(l, style);
    return l;
}

// Shared by the one-line and the multi-line input. `cls` is the Qt class name handed to the style
// sheet builder and must name the widget's real class, or a rule selecting by that class would not
// match it.
void style_edit(QWidget* edit, const WidgetStyle& s, const char* cls) {
    edit->setStyleSheet(QString::fromStdString(shell::entry_style_sheet(s, cls)));
    edit->setFont(ThemeManager::style_font(s));
    // The placeholder colour goes through the palette, which has a role of its own for it.
    if (s.placeholder_color) {
        QPalette p = edit->palette();
        p.setColor(QPalette::PlaceholderText, QColor(QString::fromStdString(*s.placeholder_color)));
        edit->setPalette(p);
    }
    // A side without a value in the style stays free, and the layout decides its size.
    if (s.width) edit->setFixedWidth(*s.width);
    if (s.height) edit->setFixedHeight(*s.height);
}
}  // namespace

QFrame* UIHelpers::create_card(QWidget* parent, const WidgetStyle& options) {
    auto* f = new QFrame(parent);
    ThemeManager::style_frame(f, WidgetStyle::merged(shell::card_style(), options));
    return f;
}

QFrame* UIHelpers::create_panel(QWidget* parent, const WidgetStyle& options) {
    return ThemeManager::create_frame_panel(parent, options);
}

QPushButton* UIHelpers::create_button_primary(QWidget* parent, const QString& text, Command command,
                                              const WidgetStyle& options) {
    return command_button(ThemeManager::create_button_primary(parent, text, options), std::move(command));
}
QPushButton* UIHelpers::create_button_secondary(QWidget* parent, const QString& text, Command command,
                                                const WidgetStyle& options) {
    return command_button(ThemeManager::create_button_secondary(parent, text, options), std::move(command));
}
// Success, warning and danger buttons are styled here from their base tables; the primary and
// secondary ones come from ThemeManager. All five end in command_button().
QPushButton* UIHelpers::create_button_success(QWidget* parent, const QString& text, Command command,
                                              const WidgetStyle& options) {
    return command_button(styled_button(parent, text, WidgetStyle::merged(shell::button_success_style(), options)),
                          std::move(command));
}
QPushButton* UIHelpers::create_button_warning(QWidget* parent, const QString& text, Command command,
                                              const WidgetStyle& options) {
    return command_button(styled_button(parent, text, WidgetStyle::merged(shell::button_warning_style(), options)),
                          std::move(command));
}
QPushButton* UIHelpers::create_button_danger(QWidget* parent, const QString& text, Command command,
                                             const WidgetStyle& options) {
    return command_button(styled_button(parent, text, WidgetStyle::merged(shell::button_danger_style(), options)),
                          std::move(command));
}

QLabel* UIHelpers::create_label_title(QWidget* parent, const QString& text, const WidgetStyle& options) {
    return ThemeManager::create_label_title(parent, text, options);
}
QLabel* UIHelpers::create_label_section(QWidget* parent, const QString& text, const WidgetStyle& options) {
    return ThemeManager::create_label_section(parent, text, options);
}
QLabel* UIHelpers::create_label_normal(QWidget* parent, const QString& text, const WidgetStyle& options) {
    return styled_label(parent, text, WidgetStyle::merged(shell::label_normal_style(), options));
}
QLabel* UIHelpers::create_label_secondary(QWidget* parent, const QString& text, const WidgetStyle& options) {
    return styled_label(parent, text, WidgetStyle::merged(shell::label_secondary_style(), options));
}

QLineEdit* UIHelpers::create_entry(QWidget* parent, const WidgetStyle& options) {
    auto* e = new QLineEdit(parent);
    style_edit(e, WidgetStyle::merged(shell::entry_style(), options), "QLineEdit");
    return e;
}

QPlainTextEdit* UIHelpers::create_textbox(QWidget* parent, const WidgetStyle& options) {
    auto* t = new QPlainTextEdit(parent);
    style_edit(t, WidgetStyle::merged(shell::textbox_style(), options), "QPlainTextEdit");
    return t;
}

QFrame* UIHelpers::create_separator(QWidget* parent, const QString& orientation) {
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("separator"));
    // The selector names the object, so the colour and the missing border apply to this frame
    // alone and don't spread to child widgets.
    f->setStyleSheet(
        QStringLiteral("QFrame#separator { background-color: %1; border: none; }").arg(ThemeManager::get_color("divider")));
    if (orientation == QLatin1String("horizontal")) f->setFixedHeight(1);
    else f->setFixedWidth(1);
    return f;
}

// Only looks up the spacing for a size word; the caller has to put the number into a layout.
int UIHelpers::apply_padding(const QString& size) { return ThemeManager::get_spacing(size); }

}  // namespace mirvalto
