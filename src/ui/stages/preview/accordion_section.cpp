/*
 * Builds a section with a clickable header above a body that starts closed. The header's click
 * toggles the section, and set_expanded shows or hides the body and reports the change by a
 * signal. Until a panel is placed in the body, a placeholder note fills it; the section watches
 * its own body through an event filter and hides the note when another widget arrives. Whoever
 * adds the panel therefore need not deal with the note.
 */
#include "ui/stages/preview/accordion_section.h"

#include <QChildEvent>
#include <QEvent>

#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

AccordionSection::AccordionSection(QWidget* parent, const QString& key, const QString& title,
                                   const QString& placeholder)
    : QFrame(parent), key_(key) {
    // The key becomes part of the object names and of the style selector below, so it should hold
    // only characters that a style sheet accepts in an id, and be unique among sections that are
    // looked up by name.
    setObjectName(QStringLiteral("section_") + key);
    setStyleSheet(QStringLiteral("QFrame#section_%1 { background: %2; border-radius: 12px; }")
                      .arg(key, ThemeManager::get_color("bg_secondary")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 6, 4, 6);
    col->setSpacing(4);

    header_ = new QPushButton(title, this);
    header_->setObjectName(QStringLiteral("section_header_") + key);
    header_->setFixedHeight(38);
    header_->setFont(get_font(13, FontWeight::Bold));
    header_->setLayoutDirection(Qt::RightToLeft);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding: 0 12px; background: %1; color: %2;"
                                          " border: none; border-radius: 10px; }"
                                          "QPushButton:hover { background: %3; }"
                                          "QPushButton:disabled { color: %4; }")
                               .arg(ThemeManager::get_color("bg_tertiary"), ThemeManager::get_color("text_primary"),
                                    ThemeManager::get_color("border_default"), ThemeManager::get_color("text_secondary")));
    col->addWidget(header_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("section_body_") + key);
    body_->setLayoutDirection(Qt::RightToLeft);
    layout_ = new QVBoxLayout(body_);
    layout_->setContentsMargins(6, 4, 6, 4);
    layout_->setSpacing(6);
    placeholder_ = new QLabel(placeholder, body_);
    placeholder_->setObjectName(QStringLiteral("section_placeholder_") + key);
    placeholder_->setWordWrap(true);
    placeholder_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    placeholder_->setFont(get_font(12));
    placeholder_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                    .arg(ThemeManager::get_color("text_secondary")));
    layout_->addWidget(placeholder_);
    // Installed after the note was added, so the note's own arrival is not reported to the filter.
    body_->installEventFilter(this);
    col->addWidget(body_);
    // Hidden directly rather than through set_expanded, so building a section does not emit
    // expanded_changed.
    body_->hide();

    connect(header_, &QPushButton::clicked, this, [this] { toggle(); });
}

void AccordionSection::set_expanded(bool expanded) {
    // Asking for the present state does nothing, so listeners hear of real changes only, and a
    // listener that sets the same state again does not cause a loop.
    if (expanded == this->expanded()) return;
    body_->setVisible(expanded);
    emit expanded_changed(expanded);
}

bool AccordionSection::eventFilter(QObject* watched, QEvent* event) {
    // The note gives way once the section's own panel arrives.
    if (watched == body_ && event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        // Qt sends ChildAdded as soon as the parent is set, when the child may still be under
        // construction; so it is only compared and asked whether it is a widget. Layouts and other
        // plain objects leave the note in place. The note is hidden, not deleted, and nothing here
        // shows it again if the panel is removed.
        if (child != placeholder_ && child->isWidgetType()) placeholder_->hide();
    }
    // The event is passed on to the base class and not swallowed, so the body still handles it as
    // usual.
    return QFrame::eventFilter(watched, event);
}

}  // namespace mirvalto
