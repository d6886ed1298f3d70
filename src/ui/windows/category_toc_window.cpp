/*
 * Shows a computed table of contents as editable text and copies it to the clipboard. The
 * constructor and refresh_numbers() take the same path: compute, store in toc_, report to the
 * callback, then redraw through show_toc(). The two copy actions read from different places:
 * copy_all() takes the text box with the user's edits, copy_summary() takes the computed entries.
 * Both go through put_on_clipboard(), which checks the result.
 */
#include "ui/windows/category_toc_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/logging/logger.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

// Computing happens inside the constructor, so a slow compute function delays the window's
// appearance.
CategoryTocWindow::CategoryTocWindow(QWidget* master, std::function<CategoryToc()> compute,
                                     std::function<void(const CategoryToc&)> on_computed)
    : QDialog(master ? master->window() : nullptr), compute_(std::move(compute)), on_computed_(std::move(on_computed)) {
    setObjectName(QStringLiteral("category_toc_window"));
    setWindowTitle(QStringLiteral("نتایج فهرستبندی"));
    windows::place_modal(this, master, QSize(560, 560), false);
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; }").arg(ThemeManager::get_color("bg_secondary")));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    header_label = windows::plain_label(this, QString(), 14, false, ThemeManager::get_color("text_primary"),
                                        Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    header_label->setWordWrap(true);
    col->addWidget(header_label);
    // Left editable on purpose of the copy step: what the user changes here is what copy_all()
    // takes.
    text_box = new QPlainTextEdit(this);
    text_box->setObjectName(QStringLiteral("category_toc_text"));
    text_box->setFont(get_font(13));
    text_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    style_persian_entry(text_box);
    col->addWidget(text_box, 1);
    status_label = windows::plain_label(this, QString(), 13, false, QStringLiteral("#2E7D32"),
                                        Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    col->addWidget(status_label);

    auto* row = new QHBoxLayout;
    // The buttons share one height and differ only in their colours.
    auto look = [](const char* fill, const char* hover) {
        windows::ButtonLook l{QString::fromLatin1(fill), QString::fromLatin1(hover)};
        l.height = 38;
        return l;
    };
    close_button = windows::colored_button(this, QStringLiteral("بستن"), look("#6C757D", "#5A6268"));
    refresh_button = windows::colored_button(this, QStringLiteral("بروزرسانی شمارهها"),
                                             look("#495057", "#3D4349"));
    summary_button = windows::colored_button(this, QStringLiteral("کپی خلاصه"), look("#2E86AB", "#1B6E8F"));
    copy_all_button = windows::colored_button(this, QStringLiteral("کپی همه"), look("#0D7377", "#095C5F"));
    for (auto* b : {close_button, refresh_button, summary_button, copy_all_button}) row->addWidget(b);
    col->addLayout(row);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    connect(refresh_button, &QPushButton::clicked, this, [this] { refresh_numbers(); });
    connect(summary_button, &QPushButton::clicked, this, [this] { copy_summary(); });
    connect(copy_all_button, &QPushButton::clicked, this, [this] { copy_all(); });

    // Needs the widgets above, because show_toc() writes into them. Without a compute function
    // toc_ keeps its default value, and that is what gets reported and shown.
    if (compute_) toc_ = compute_();
    if (on_computed_) on_computed_(toc_);
    show_toc();
}

// Replaces the whole text, so edits made in the box are lost whenever this runs.
void CategoryTocWindow::show_toc() {
    header_label->setText(
        QStringLiteral("%1 دسته | کل صفحات: %2\nاین متن را کپی کنید و در فتوشاپ برای طراحی صفحه فهرست استفاده کنید.")
            .arg(toc_.entries.size())
            .arg(toc_.total_pages));
    text_box->setPlainText(qs(toc_.text));
}

// The log message names the action that failed, while the user sees the same error box for either
// copy button. Callers set their success line only when this returns true.
bool CategoryTocWindow::put_on_clipboard(const QString& text, const char* log_message) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard) {
        clipboard->setText(text);
        // QClipboard::setText() returns nothing, so the text is read back to learn whether it
        // arrived.
        if (clipboard->text() == text) return true;
    }
    app_logger().error(std::string(log_message) + ": the clipboard did not take the text");
    show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), QStringLiteral("کپی در کلیپبورد انجام نشد."), this);
    return false;
}

void CategoryTocWindow::copy_all() {
    QString text = text_box->toPlainText();
    // Drops a single closing line break and no more: a box ending in two of them still copies with
    // one.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // After a failed copy the status line keeps its earlier text; the error box has already told
    // the user.
    if (put_on_clipboard(text, "خطا در کپی فهرست")) status_label->setText(QStringLiteral("کل فهرست در کلیپبورد کپی شد."));
}

// Built from toc_.entries, so edits typed into the text box do not appear in the summary.
void CategoryTocWindow::copy_summary() {
    if (put_on_clipboard(qs(category_toc_summary(toc_.entries)), "خطا در کپی خلاصه فهرست"))
        status_label->setText(QStringLiteral("خلاصه فتوشاپ کپی شد (نام + شماره صفحه شروع)."));
}

// The only way to new numbers after opening. It discards the user's edits in the box, as
// show_toc() overwrites them, and reports the new result just as the constructor does.
void CategoryTocWindow::refresh_numbers() {
    if (compute_) toc_ = compute_();
    if (on_computed_) on_computed_(toc_);
    show_toc();
    status_label->setText(QStringLiteral("شماره صفحات از روی وضعیت فعلی بروزرسانی شد."));
}

}  // namespace mirvalto
