/*
 * Builds a rounded card that stacks a title, a count and a detail line in one column. The
 * constructor does all the work: it turns the given texts into labels through card_text and reads
 * the colours from the theme at that moment. A later change of texts or theme has to go through
 * the public label pointers or a new card.
 */
#include "ui/stages/image_selection/bulk_card.h"

#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"

namespace mirvalto {

namespace {

QLabel* card_text(QWidget* parent, const std::string& text, const QFont& font, const QString& colour) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setFont(font);
    // AlignAbsolute keeps the text at the right edge; without it Qt mirrors AlignRight to the left
    // in a right-to-left layout.
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(colour));
    return l;
}

}  // namespace

BulkCard::BulkCard(QWidget* parent, const BulkCardTexts& texts) : QFrame(parent) {
    setObjectName(QStringLiteral("bulk_card"));
    setStyleSheet(QStringLiteral("QFrame#bulk_card { background-color: %1; border: 1px solid %2; border-radius: 16px; }")
                      .arg(ThemeManager::get_color("bg_card"), ThemeManager::get_color("border_default")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 22);
    col->setSpacing(10);
    const QString text = ThemeManager::get_color("text_primary");
    title_label = card_text(this, texts.title, get_font(18, FontWeight::Bold), text);
    count_label = card_text(this, texts.count, get_font(22, FontWeight::Bold), ThemeManager::get_color("accent_primary"));
    detail_label = card_text(this, isolate_latin_runs(texts.detail), get_font(13), text);
    detail_label->setWordWrap(true);
    detail_label->setMaximumWidth(640);
    col->addWidget(title_label);
    col->addWidget(count_label);
    col->addWidget(detail_label, 0, Qt::AlignRight | Qt::AlignAbsolute);
}

}  // namespace mirvalto
