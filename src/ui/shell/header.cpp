/*
 * Builds the header row and recolours its step labels. The constructor adds widgets in their
 * left-to-right order, then calls set_current_step(0) once the labels exist. Later calls change
 * only the label style sheets. The public pointers are to widgets that Qt deletes with the header,
 * so callers must not delete them.
 */
#include "ui/shell/header.h"

#include <QHBoxLayout>

#include "core/config/config.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "core/wizard/wizard_rules.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {
QString shaped(const std::string& s) { return QString::fromStdString(shape_text(s)); }
}  // namespace

WizardHeader::WizardHeader(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("wizard_header"));
    // With 16 px margins at the top and bottom, 48 px remain for the contents.
    setFixedHeight(80);
    setStyleSheet(QStringLiteral("QFrame#wizard_header { background-color: %1; border-radius: 15px; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 20, 16);
    row->setSpacing(0);

    title_label = new QLabel(QStringLiteral("Mirvalto"), this);
    title_label->setFont(get_font(28, FontWeight::Bold));
    title_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                   .arg(ThemeManager::get_color("text_primary")));
    row->addWidget(title_label);
    row->addSpacing(14);

    // Starts from the primary button style and overrides what the three header buttons share.
    shell::WidgetStyle style = shell::button_primary_style();
    style.corner_radius = 12;
    style.height = 30;
    style.font_size = 12;
    style.bold = true;
    style.border_width = 0;
    // Works on a copy of the shared style, so the width of one button does not carry over to the
    // next. Each call also appends to the row, which makes the order of the calls the order on
    // screen.
    auto header_button = [&](const std::string& text, int width, const char* name) {
        shell::WidgetStyle s = style;
        s.width = width;
        auto* b = new QPushButton(shaped(text), this);
        ThemeManager::style_button(b, s);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    version_button = header_button(std::string("نسخه ") + config::APP_VERSION, 110, "version_button");
    row->addSpacing(4);
    tutorial_button = header_button("📚 آموزش + پشتیبانی", 160, "tutorial_button");
    row->addSpacing(4);
    project_button = header_button("📁 پروژه", 100, "project_button");
    // Takes up the spare width and so pushes the step labels to the right edge.
    row->addStretch(1);

    progress_frame = new QFrame(this);
    progress_frame->setObjectName(QStringLiteral("progress_frame"));
    progress_frame->setStyleSheet(QStringLiteral("QFrame#progress_frame { background: transparent; }"));
    auto* steps = new QHBoxLayout(progress_frame);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(3);
    const QFont label_font = get_font(11);
    for (const auto& text : shell::step_label_texts()) {
        auto* l = new QLabel(shaped(text), progress_frame);
        l->setFixedSize(90, 28);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(label_font);
        steps->addWidget(l);
        // The position in this vector is the step index that set_current_step uses.
        stage_labels.push_back(l);
    }
    row->addWidget(progress_frame, 0, Qt::AlignVCenter);
    // Has to come after the loop: with no labels yet it would colour nothing.
    set_current_step(0);
}

// Restyles each label from its position relative to the current step. The index is only passed on
// for comparison and never used as a subscript here, so it cannot reach outside the vector.
void WizardHeader::set_current_step(int current_index) {
    for (int i = 0; i < static_cast<int>(stage_labels.size()); ++i) {
        const auto c = shell::step_label_colors(i, current_index, true);
        stage_labels[i]->setStyleSheet(
            QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 14px; }")
                .arg(QString::fromStdString(c.background), QString::fromStdString(c.text)));
    }
}

}  // namespace mirvalto
