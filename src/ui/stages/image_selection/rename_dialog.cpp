/*
 * Asks for a new name in a modal window and hands the typed text to a function supplied by the
 * caller, which decides whether it is acceptable. Return in the field and the apply button both
 * lead to apply(), which either shows the refusal and stays open or accepts and closes. Cancelling
 * goes through reject() and does not call the function. The window is not blocking: open_over
 * returns at once, and the dialog deletes itself when it closes.
 */
#include "ui/stages/image_selection/rename_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/input/image_grid.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {
// AlignAbsolute stops Qt from mirroring the right alignment in a right-to-left layout.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
}

RenameDialog::RenameDialog(QWidget* parent, const QString& initial_text, Apply apply_fn)
    : QDialog(parent), apply_(std::move(apply_fn)) {
    setObjectName(QStringLiteral("rename_dialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(grid_text::RENAME_TITLE));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(420, 260);
    setStyleSheet(QStringLiteral("QDialog#rename_dialog { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);

    auto* prompt = new QLabel(QString::fromUtf8(grid_text::RENAME_PROMPT), this);
    prompt->setFont(get_font(16, FontWeight::Bold));
    prompt->setAlignment(RIGHT);
    prompt->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ThemeManager::get_color("text_primary")));
    col->addWidget(prompt);

    entry = UIHelpers::create_entry(this, shell::WidgetStyle{.height = 36});
    entry->setObjectName(QStringLiteral("rename_entry"));
    entry->setFont(get_font(13));
    entry->setText(initial_text);
    style_persian_entry(entry, QStringLiteral("left"));
    connect(entry, &QLineEdit::returnPressed, this, [this] { apply(); });
    col->addWidget(entry);

    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame { background-color: #505050; border: none; }"));
    col->addWidget(line);

    auto* help = new QLabel(QString::fromStdString(isolate_latin_runs(grid_text::RENAME_HELP)), this);
    help->setFont(get_font(12));
    help->setWordWrap(true);
    help->setFixedWidth(360);
    help->setAlignment(RIGHT);
    help->setStyleSheet(QStringLiteral("QLabel { color: #9E9E9E; background: transparent; }"));
    col->addWidget(help, 0, Qt::AlignHCenter);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    cancel_button = ThemeManager::create_button_secondary(
        this, QString::fromUtf8(grid_text::RENAME_CANCEL),
        shell::WidgetStyle{.fg_color = "#B0BEC5", .hover_color = "#90A4AE", .text_color = "#1F2227", .font_size = 12,
                           .bold = true, .height = 34});
    cancel_button->setObjectName(QStringLiteral("rename_cancel"));
    // Return in the field already runs apply() through returnPressed. An auto-default button would
    // be clicked by the same key press as well, which could cancel the dialog or apply twice; so
    // both buttons switch it off.
    cancel_button->setAutoDefault(false);
    connect(cancel_button, &QPushButton::clicked, this, [this] { reject(); });
    apply_button = ThemeManager::create_button_primary(this, QString::fromUtf8(grid_text::RENAME_APPLY),
                                                       shell::WidgetStyle{.font_size = 12, .bold = true, .height = 34});
    apply_button->setObjectName(QStringLiteral("rename_apply"));
    apply_button->setAutoDefault(false);
    connect(apply_button, &QPushButton::clicked, this, [this] { apply(); });
    for (QPushButton* b : {cancel_button, apply_button}) {
        // Expanding width together with an equal stretch of 1 gives both buttons the same share of
        // the row, whatever the length of their texts.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    col->addLayout(buttons);
}

void RenameDialog::open_over(QWidget* main_window) {
    center_modal(this, main_window);
    show();
    raise();
    activateWindow();
    // Focus and selection come after show(), so that typing replaces the old name straight away.
    entry->setFocus();
    entry->selectAll();
}

// The text is passed on exactly as typed, even when empty; trimming or checking it is up to the
// function. A returned message means refusal: it is shown as a warning and the typed text stays
// for correction. Without a function, any text is accepted.
void RenameDialog::apply() {
    const std::optional<QString> refused = apply_ ? apply_(entry->text()) : std::nullopt;
    if (refused) {
        show_warning(*refused, QStringLiteral("توجه"), this);
        return;
    }
    accept();
}

}  // namespace mirvalto
