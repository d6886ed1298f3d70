#pragma once
// The program's dark look: Fusion with a dark palette, colours by role, size
// tables, and the standard themed widgets.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "core/wizard/theme_tables.h"

namespace mirvalto {

class ThemeManager {
public:
    ThemeManager() = delete;

    // "#RRGGBB" of a role; text_primary for an unknown role.
    static QString get_color(const QString& role);
    static QColor color(const QString& role) { return QColor(get_color(role)); }
    static int get_spacing(const QString& size);
    static int get_radius(const QString& size);
    static int get_font_size(const QString& size);

    // Fusion style and the dark palette on the whole application.
    static void apply_theme();

    // Buttons, frames and labels with the standard look; fields set in
    // `options` replace the defaults of the same name. Returned unplaced.
    static QPushButton* create_button_primary(QWidget* parent, const QString& text = QString(),
                                              const shell::WidgetStyle& options = {});
    static QPushButton* create_button_secondary(QWidget* parent, const QString& text = QString(),
                                                const shell::WidgetStyle& options = {});
    static QFrame* create_frame_panel(QWidget* parent, const shell::WidgetStyle& options = {});
    static QLabel* create_label_title(QWidget* parent, const QString& text = QString(),
                                      const shell::WidgetStyle& options = {});
    static QLabel* create_label_section(QWidget* parent, const QString& text = QString(),
                                        const shell::WidgetStyle& options = {});

    // Applies a style to existing widgets (the factories use these).
    static void style_button(QPushButton* button, const shell::WidgetStyle& style);
    static void style_frame(QFrame* frame, const shell::WidgetStyle& style);
    static void style_label(QLabel* label, const shell::WidgetStyle& style);
    // The font a style names ("Vazir" and "Tahoma" stand for the UI family).
    static QFont style_font(const shell::WidgetStyle& style);
};

}  // namespace mirvalto
