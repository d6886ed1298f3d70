#pragma once
// Right alignment of Persian entries and option menus, and the themed widget
// factories built on ThemeManager.
#include <functional>
#include <optional>
#include <string>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "core/wizard/theme_tables.h"

namespace mirvalto {

// Core texts are UTF-8; widgets take QString.
inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// `justify`: "right" (default), "left" or "center". Only alignment changes.
QLineEdit* style_persian_entry(QLineEdit* entry, const QString& justify = QStringLiteral("right"));
QTextEdit* style_persian_entry(QTextEdit* entry, const QString& justify = QStringLiteral("right"));
QPlainTextEdit* style_persian_entry(QPlainTextEdit* entry, const QString& justify = QStringLiteral("right"));

// The font (the UI font at 13 by default) for the shown value and the
// drop-down list; `anchor` "e" puts the value at the right side, "w" left.
QComboBox* style_persian_option_menu(QComboBox* menu, std::optional<QFont> font = std::nullopt,
                                     const QString& anchor = QStringLiteral("e"));

// The alignment flags of a justify word, absolute so that right stays right
// whatever the widget's direction.
Qt::Alignment justify_alignment(const QString& justify);

// The wait cursor while work runs on the UI thread (reading a workbook,
// opening a package); restored when the scope ends.
class BusyCursorScope {
public:
    BusyCursorScope();
    ~BusyCursorScope();
    BusyCursorScope(const BusyCursorScope&) = delete;
    BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

class UIHelpers {
public:
    UIHelpers() = delete;
    using Command = std::function<void()>;

    static QFrame* create_card(QWidget* parent, const shell::WidgetStyle& options = {});
    static QFrame* create_panel(QWidget* parent, const shell::WidgetStyle& options = {});
    static QPushButton* create_button_primary(QWidget* parent, const QString& text, Command command = {},
                                              const shell::WidgetStyle& options = {});
    static QPushButton* create_button_secondary(QWidget* parent, const QString& text, Command command = {},
                                                const shell::WidgetStyle& options = {});
    static QPushButton* create_button_success(QWidget* parent, const QString& text, Command command = {},
                                              const shell::WidgetStyle& options = {});
    static QPushButton* create_button_warning(QWidget* parent, const QString& text, Command command = {},
                                              const shell::WidgetStyle& options = {});
    static QPushButton* create_button_danger(QWidget* parent, const QString& text, Command command = {},
                                             const shell::WidgetStyle& options = {});
    static QLabel* create_label_title(QWidget* parent, const QString& text, const shell::WidgetStyle& options = {});
    static QLabel* create_label_section(QWidget* parent, const QString& text, const shell::WidgetStyle& options = {});
    static QLabel* create_label_normal(QWidget* parent, const QString& text, const shell::WidgetStyle& options = {});
    static QLabel* create_label_secondary(QWidget* parent, const QString& text,
                                          const shell::WidgetStyle& options = {});
    static QLineEdit* create_entry(QWidget* parent, const shell::WidgetStyle& options = {});
    static QPlainTextEdit* create_textbox(QWidget* parent, const shell::WidgetStyle& options = {});
    // "horizontal": 1 px high; any other orientation: 1 px wide.
    static QFrame* create_separator(QWidget* parent, const QString& orientation = QStringLiteral("horizontal"));
    static int apply_padding(const QString& size = QStringLiteral("md"));
};

}  // namespace mirvalto
