#include "ui/stages/preview/panel_widgets.h"

#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

QVBoxLayout* section_column(QWidget* container) {
    if (auto* existing = qobject_cast<QVBoxLayout*>(container->layout())) return existing;
    auto* col = new QVBoxLayout(container);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    return col;
}

QLabel* panel_label(QWidget* parent, const QString& text, int size, bool bold, const QString& color) {
    auto* label = new QLabel(text, parent);
    label->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(color.isEmpty() ? ThemeManager::get_color("text_primary") : color));
    return label;
}

}  // namespace mirvalto
