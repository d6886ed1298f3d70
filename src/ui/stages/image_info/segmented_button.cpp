/*
 * Draws a row of checkable buttons in a rounded track and keeps one selection among them. values_,
 * buttons_ and the ids in group_ share one index, by which set(), get(), button() and the click
 * handler go between a value and its button. Clicks reach on_change; a selection made through
 * set() does not, because setChecked() emits no click.
 */
#include "ui/stages/image_info/segmented_button.h"

#include <QHBoxLayout>

#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"

namespace mirvalto {

// No segment is checked at the end, so a caller that needs a starting value calls set(). Values
// should be distinct: indexOf finds the first of two equal ones.
SegmentedButton::SegmentedButton(QWidget* parent, const QStringList& values, bool right_to_left, int height)
    : QFrame(parent), values_(values) {
    setLayoutDirection(right_to_left ? Qt::RightToLeft : Qt::LeftToRight);
    setFixedHeight(height);
    setFrameShape(QFrame::NoFrame);
    // The rounded track lives in a box of its own, so that callers may name
    // this widget as they like without losing its look.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* track = new QFrame(this);
    track->setObjectName(QStringLiteral("segment_track"));
    track->setStyleSheet(QStringLiteral("QFrame#segment_track { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(ThemeManager::get_color("bg_secondary"), ThemeManager::get_color("border_default")));
    outer->addWidget(track);
    auto* row = new QHBoxLayout(track);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    group_.setExclusive(true);
    for (int i = 0; i < values_.size(); ++i) {
        auto* b = new QPushButton(values_[i], track);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(get_font(14, FontWeight::Bold));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The id is given explicitly; without it the group would assign negative ids, which could
        // not index values_.
        group_.addButton(b, i);
        buttons_.push_back(b);
        row->addWidget(b);
    }
    // on_change is looked up at each click, so it may be set after construction or left empty.
    // Clicking the segment already selected calls it again with the same value.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (on_change && id >= 0 && id < values_.size()) on_change(values_[id]);
    });
    // Comes after the loop because restyle() walks buttons_.
    restyle();
}

void SegmentedButton::set(const QString& value) {
    const int i = static_cast<int>(values_.indexOf(value));
    if (i < 0) return;
    buttons_[static_cast<std::size_t>(i)]->setChecked(true);
}

QString SegmentedButton::get() const {
    // checkedId() is -1 while nothing is checked, which gives the empty string.
    const int id = group_.checkedId();
    return id >= 0 && id < values_.size() ? values_[id] : QString();
}

QPushButton* SegmentedButton::button(const QString& value) const {
    const int i = static_cast<int>(values_.indexOf(value));
    return i < 0 ? nullptr : buttons_[static_cast<std::size_t>(i)];
}

// The selected segment in the primary colour, the others as plain text.
void SegmentedButton::restyle() {
    // :hover and :checked weigh the same, so the later rule wins; the last one gives the selected
    // segment a hover colour of its own.
    const QString sheet = QStringLiteral(
                              "QPushButton { background: transparent; color: %1; border: none; border-radius: 6px;"
                              " padding: 0 12px; }"
                              "QPushButton:hover { background: %2; }"
                              "QPushButton:checked { background: %3; color: %4; }"
                              "QPushButton:checked:hover { background: %5; }")
                              .arg(ThemeManager::get_color("text_secondary"), ThemeManager::get_color("bg_hover"),
                                   ThemeManager::get_color("button_primary"), ThemeManager::get_color("text_accent"),
                                   ThemeManager::get_color("button_primary_hover"));
    for (QPushButton* b : buttons_) b->setStyleSheet(sheet);
}

}  // namespace mirvalto
