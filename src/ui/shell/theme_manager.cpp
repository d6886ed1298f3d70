/*
 * Connects the toolkit-free theme tables with Qt widgets. apply_theme() sets the style and palette
 * of the whole application; the create functions lay the caller's options over a standard style
 * and hand the result to the matching style function, which sets sheet, font and fixed sizes.
 * Fonts go in as widget fonts, so a caller can still replace one with setFont() afterwards, as the
 * navigation bar does.
 */
#include "ui/shell/theme_manager.h"

#include <atomic>
#include <stdexcept>

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "core/logging/logger.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/style_sheets.h"

namespace mirvalto {

using shell::WidgetStyle;

QString ThemeManager::get_color(const QString& role) {
    return QString::fromStdString(shell::theme_color(role.toStdString()));
}
int ThemeManager::get_spacing(const QString& size) { return shell::theme_spacing(size.toStdString()); }
int ThemeManager::get_radius(const QString& size) { return shell::theme_radius(size.toStdString()); }
int ThemeManager::get_font_size(const QString& size) { return shell::theme_font_size(size.toStdString()); }

// Needs an existing application object. Without one it throws to its own handler, so the caller
// sees only a log entry and start-up goes on without the theme.
void ThemeManager::apply_theme() {
    try {
        if (!qApp) throw std::runtime_error("no application object");
        // The style has to come before the palette, because changing the application style can
        // reset the colours. QApplication takes ownership of the style; if Fusion can't be made,
        // the current style stays and still gets the palette.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
        QPalette p;
        const QColor text = color("text_primary");
        const QColor disabled = color("text_secondary");
        p.setColor(QPalette::Window, color("bg_main"));
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, color("bg_tertiary"));
        p.setColor(QPalette::AlternateBase, color("bg_secondary"));
        p.setColor(QPalette::ToolTipBase, QColor("#2B2B2B"));
        p.setColor(QPalette::ToolTipText, QColor("#FFFFFF"));
        p.setColor(QPalette::PlaceholderText, disabled);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, color("button_secondary"));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, color("text_accent"));
        p.setColor(QPalette::Highlight, color("accent_primary"));
        p.setColor(QPalette::HighlightedText, color("text_accent"));
        p.setColor(QPalette::Link, color("accent_primary"));
        p.setColor(QPalette::Light, color("bg_hover"));
        p.setColor(QPalette::Midlight, color("border_default"));
        p.setColor(QPalette::Mid, color("bg_tertiary"));
        p.setColor(QPalette::Dark, color("bg_main"));
        p.setColor(QPalette::Shadow, color("shadow"));
        // setColor() without a group writes the active, inactive and disabled colours alike, so
        // the disabled ones must be set after the calls above or they would be overwritten.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, disabled);
        QApplication::setPalette(p);
        app_logger().info("✅ Theme حرفهای اعمال شد");
    } catch (const std::exception& e) {
        app_logger().log_exception("❌ خطا در اعمال theme", e);
    }
}

// A style with no font fields gives the UI family at size 14 in normal weight.
QFont ThemeManager::style_font(const WidgetStyle& s) {
    const QString family = s.font_family ? QString::fromStdString(*s.font_family) : QString();
    // Tahoma is missing on most systems and Vazir is the UI family itself, so
    // both resolve through the UI font; any other family is asked for by name.
    const bool ui_family = family.isEmpty() || family == QLatin1String("Vazir") || family == QLatin1String("Tahoma");
    return get_font(s.font_size.value_or(14), s.bold.value_or(false) ? FontWeight::Bold : FontWeight::Normal,
                    std::nullopt, ui_family ? QString() : family);
}

// Width and height are fixed only when the style sets them; otherwise the layout decides. The same
// height also caps the corner radius in the sheet, so a later change of height should come through
// the style, not through setFixedHeight() alone.
void ThemeManager::style_button(QPushButton* button, const WidgetStyle& s) {
    button->setStyleSheet(QString::fromStdString(shell::button_style_sheet(s)));
    button->setFont(style_font(s));
    button->setCursor(Qt::PointingHandCursor);
    if (s.width) button->setFixedWidth(*s.width);
    if (s.height) button->setFixedHeight(*s.height);
}

// The sheet selects the frame by object name, so a nameless frame first gets a unique one:
// themed_frame_1, then themed_frame_2. A name the caller has set is kept. Set it before this call,
// since renaming the frame afterwards leaves a sheet that no longer matches it.
void ThemeManager::style_frame(QFrame* frame, const WidgetStyle& s) {
    static std::atomic<int> counter{0};
    if (frame->objectName().isEmpty()) frame->setObjectName(QStringLiteral("themed_frame_%1").arg(++counter));
    frame->setStyleSheet(QString::fromStdString(shell::frame_style_sheet(s, frame->objectName().toStdString())));
    if (s.width) frame->setFixedWidth(*s.width);
    if (s.height) frame->setFixedHeight(*s.height);
}

void ThemeManager::style_label(QLabel* label, const WidgetStyle& s) {
    label->setStyleSheet(QString::fromStdString(shell::label_style_sheet(s)));
    label->setFont(style_font(s));
    if (s.width) label->setFixedWidth(*s.width);
    if (s.height) label->setFixedHeight(*s.height);
}

// Only the fields set in `options` override the standard style: a caller that passes just a height
// of 42 keeps the standard colours. The text is used as it comes, so callers shape it first where
// needed. With a null parent the caller owns the button until it is placed.
QPushButton* ThemeManager::create_button_primary(QWidget* parent, const QString& text, const WidgetStyle& options) {
    auto* b = new QPushButton(text, parent);
    style_button(b, WidgetStyle::merged(shell::button_primary_style(), options));
    return b;
}

QPushButton* ThemeManager::create_button_secondary(QWidget* parent, const QString& text, const WidgetStyle& options) {
    auto* b = new QPushButton(text, parent);
    style_button(b, WidgetStyle::merged(shell::button_secondary_style(), options));
    return b;
}

// An object name can't be passed in, so a panel made here always carries a generated themed_frame_
// name, and its sheet depends on that name.
QFrame* ThemeManager::create_frame_panel(QWidget* parent, const WidgetStyle& options) {
    auto* f = new QFrame(parent);
    style_frame(f, WidgetStyle::merged(shell::frame_panel_style(), options));
    return f;
}

QLabel* ThemeManager::create_label_title(QWidget* parent, const QString& text, const WidgetStyle& options) {
    auto* l = new QLabel(text, parent);
    style_label(l, WidgetStyle::merged(shell::label_title_style(), options));
    return l;
}

QLabel* ThemeManager::create_label_section(QWidget* parent, const QString& text, const WidgetStyle& options) {
    auto* l = new QLabel(text, parent);
    style_label(l, WidgetStyle::merged(shell::label_section_style(), options));
    return l;
}

}  // namespace mirvalto
