#include "ui/designer/designer_widgets.h"

#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

QLabel* designer_label(const QString& text, QWidget* parent, int size, bool bold, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    l->setAlignment(align | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(ThemeManager::get_color("text_primary")));
    return l;
}

}  // namespace mirvalto
