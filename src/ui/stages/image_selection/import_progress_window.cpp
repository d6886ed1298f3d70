/*
 * Shows how far a running job has come, as a bar and a text line in a modal window. After
 * construction, open_over makes it visible, update_progress is called as the work advances, and
 * enter_phase reuses the same window for the next part. The caller drives it; nothing here starts
 * or stops the work. Closing deletes the window, so a job that goes on must not use a stale
 * pointer.
 */
#include "ui/stages/image_selection/import_progress_window.h"

#include <algorithm>

#include <QVBoxLayout>

#include "core/input/image_intake.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"

namespace mirvalto {

namespace {
// The bar counts in thousandths, finer than whole percent: a ratio of 0.25 sets it to 250.
constexpr int BAR_STEPS = 1000;
}

// The stored total is at least 1, so a job of 0 items is kept as 1.
ImportProgressWindow::ImportProgressWindow(QWidget* main_window, int total)
    : QDialog(main_window), total_(std::max(total, 1)) {
    setObjectName(QStringLiteral("import_progress_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(intake_text::PROGRESS_TITLE));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(340, 150);
    setStyleSheet(QStringLiteral("QDialog#import_progress_window { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(10);
    const QString label_css =
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ThemeManager::get_color("text_primary"));
    message_label = new QLabel(QString::fromUtf8(intake_text::PROGRESS_TEXT), this);
    message_label->setFont(get_font(13, FontWeight::Bold));
    message_label->setAlignment(Qt::AlignCenter);
    message_label->setStyleSheet(label_css);
    col->addWidget(message_label);

    bar = new QProgressBar(this);
    bar->setRange(0, BAR_STEPS);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedSize(250, 14);
    col->addWidget(bar, 0, Qt::AlignHCenter);

    percent_label = new QLabel(QStringLiteral("0% (0/0)"), this);
    percent_label->setFont(get_font(12));
    percent_label->setAlignment(Qt::AlignCenter);
    percent_label->setStyleSheet(label_css);
    col->addWidget(percent_label);
}

void ImportProgressWindow::open_over(QWidget* main_window) {
    center_modal(this, main_window);
    show();
    raise();
    repaint();
}

void ImportProgressWindow::update_progress(int current, int total) {
    const ProgressDisplay d = progress_display(current, total);
    // The cast cuts off the fraction: a ratio of one third gives 333, so the bar does not run
    // ahead of the work.
    bar->setValue(static_cast<int>(d.ratio * BAR_STEPS));
    percent_label->setText(QString::fromStdString(d.text));
    // Drawn now rather than at the next turn of the event loop, which may be
    // busy with the next batch.
    if (isVisible()) repaint();
}

void ImportProgressWindow::enter_phase(const QString& title, const QString& text, int total) {
    setWindowTitle(title);
    message_label->setText(text);
    // The clamped value is also what update_progress receives, so an empty phase starts as 0 of 1
    // and not 0 of 0.
    total_ = std::max(total, 1);
    update_progress(0, total_);
}

}  // namespace mirvalto
