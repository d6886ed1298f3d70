/*
 * Collects category names one at a time and hands the finished list to a callback. Each typed name
 * goes through add_category() into the draft, which accepts it or returns a reason for refusing
 * it. show_draft() then copies the draft's prompt and list into the widgets, so the draft is the
 * single source of what is shown. finish() passes the names on and closes the window only if no
 * errors come back.
 */
#include "ui/windows/category_index_wizard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/text/text_utils.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace {
// The dialog is laid out right to left, where a plain AlignRight would be mirrored to the left;
// AlignAbsolute prevents that.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// A null master gives a dialog without a parent; otherwise the parent is the master's top-level
// window. The draft starts with no match field, and add_category() sets it before each name. The
// page counts serve only the introduction text.
CategoryIndexWizard::CategoryIndexWizard(QWidget* master, ImageList products, int total_pages, int images_per_page,
                                         std::vector<MatchFieldOption> fields, Finish on_finish)
    : QDialog(master ? master->window() : nullptr), draft_(std::move(products), std::nullopt),
      fields_(std::move(fields)), finish_(std::move(on_finish)) {
    setObjectName(QStringLiteral("category_index_wizard"));
    setWindowTitle(QStringLiteral("فهرستبندی دستهها"));
    windows::place_modal(this, master, QSize(520, 520), false);
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; }").arg(ThemeManager::get_color("bg_secondary")));
    const QString text = ThemeManager::get_color("text_primary");

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    auto* intro = windows::plain_label(
        this,
        QStringLiteral("تعداد صفحات فعلی: %1\nمحصول در هر صفحه: %2\nنام اولین محصول هر دسته را وارد کنید. وقتی تمام شد «تموم شد» را بزنید.")
            .arg(total_pages)
            .arg(images_per_page),
        14, false, text, RIGHT);
    intro->setWordWrap(true);
    col->addWidget(intro);

    auto* match_row = new QHBoxLayout;
    match_row->addWidget(windows::plain_label(this, QStringLiteral("تطبیق با:"), 13, false, text, RIGHT));
    field_menu = new QComboBox(this);
    field_menu->setObjectName(QStringLiteral("category_match_field"));
    field_menu->setFixedWidth(280);
    // Menu rows are added in the order of fields_, and chosen_field() depends on that: neither may
    // be sorted or filtered alone.
    for (const auto& f : fields_) field_menu->addItem(qs(f.label));
    style_persian_option_menu(field_menu, get_font(12));
    match_row->addWidget(field_menu);
    match_row->addStretch(1);
    col->addLayout(match_row);

    // Created empty; show_draft() at the end of the constructor supplies the first prompt.
    prompt_label = windows::plain_label(this, QString(), 16, true, text, RIGHT);
    col->addWidget(prompt_label);
    name_entry = new QLineEdit(this);
    name_entry->setObjectName(QStringLiteral("category_name_entry"));
    name_entry->setFont(get_font(13));
    style_persian_entry(name_entry);
    col->addWidget(name_entry);
    // Enter in the entry does the same as the add button, so names can be typed one after another.
    connect(name_entry, &QLineEdit::returnPressed, this, [this] { add_category(); });

    list_box = new QPlainTextEdit(this);
    list_box->setObjectName(QStringLiteral("category_list"));
    list_box->setReadOnly(true);
    list_box->setFixedHeight(160);
    list_box->setFont(get_font(13));
    style_persian_entry(list_box);
    col->addWidget(list_box);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout;
    windows::ButtonLook grey(QStringLiteral("#6C757D"), QStringLiteral("#5A6268"));
    grey.height = 38;
    windows::ButtonLook teal(QStringLiteral("#0D7377"), QStringLiteral("#095C5F"));
    teal.height = 38;
    windows::ButtonLook primary(ThemeManager::get_color("button_primary"), ThemeManager::get_color("button_primary_hover"));
    primary.height = 38;
    finish_button = windows::colored_button(this, QStringLiteral("تموم شد"), primary);
    add_button = windows::colored_button(this, QStringLiteral("افزودن دسته"), teal);
    cancel_button = windows::colored_button(this, QStringLiteral("انصراف"), grey);
    // Right to left: cancel stands at the right end, "done" at the left.
    buttons->addWidget(cancel_button);
    buttons->addWidget(add_button);
    buttons->addWidget(finish_button);
    col->addLayout(buttons);
    // Cancelling just closes: the finish callback is not called and applied() is not emitted.
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::close);
    connect(add_button, &QPushButton::clicked, this, [this] { add_category(); });
    connect(finish_button, &QPushButton::clicked, this, [this] { finish(); });

    show_draft();
    name_entry->setFocus();
}

// Turns the menu row into the id at the same position in fields_. With three fields, row 2 gives
// the third id, while -1, Qt's value for no current row, gives no field.
std::optional<std::string> CategoryIndexWizard::chosen_field() const {
    const int i = field_menu->currentIndex();
    if (i < 0 || i >= static_cast<int>(fields_.size())) return std::nullopt;
    return fields_[static_cast<std::size_t>(i)].field_id;
}

void CategoryIndexWizard::show_draft() {
    prompt_label->setText(qs(draft_.prompt()));
    list_box->setPlainText(qs(draft_.list_text()));
}

// The field is passed to the draft before every name, so the user may switch it between two names.
// On refusal the typed text stays in the entry to be corrected, and the list is not redrawn.
void CategoryIndexWizard::add_category() {
    draft_.set_field(chosen_field());
    const std::string typed = name_entry->text().toStdString();
    if (const auto refused = draft_.add(typed)) {
        // A missing name is a warning; a name that finds no product, an error.
        const bool empty = strip_blanks(typed).empty();
        show_message_box(empty ? MessageBoxKind::Warning : MessageBoxKind::Critical,
                         empty ? QStringLiteral("هشدار") : QStringLiteral("خطا"), qs(*refused), this);
        return;
    }
    name_entry->clear();
    show_draft();
}

// Uses only names already in the draft; text still standing in the entry is not taken along.
void CategoryIndexWizard::finish() {
    if (draft_.names().empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"),
                         QStringLiteral("حداقل یک دسته اضافه کنید یا انصراف دهید."), this);
        return;
    }
    // One field goes with the whole list, namely the one chosen now, whatever was chosen while
    // adding. Without a callback the result counts as free of errors.
    const std::vector<std::string> errors = finish_ ? finish_(draft_.names(), chosen_field()) : std::vector<std::string>{};
    // Errors are shown one per line and the window stays open with its draft, so the user can go
    // on and try again.
    if (!errors.empty()) {
        QStringList lines;
        for (const auto& e : errors) lines << qs(e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), lines.join(QLatin1Char('\n')), this);
        return;
    }
    // Directly connected slots run inside the emit, so closing first means they do not run while
    // this dialog is still open.
    close();
    emit applied();
}

}  // namespace mirvalto
