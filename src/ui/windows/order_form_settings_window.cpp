/*
 * Builds a right-to-left settings dialog and turns its controls back into an order-form record.
 * The constructor passes the stored record, if there is one, and the template's field ids through
 * order_form_entries and fills the controls from the result; after that the widgets alone hold the
 * edited state. save() reads them back through entries() as plain text, has validateOrderForm
 * judge the whole set, and replaces the record in the shared catalog config only when it passes.
 * Menu texts double as the stored values, so the same constants fill the menus and are compared in
 * update_visibility().
 */
#include "ui/windows/order_form_settings_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/logging/logger.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/ui_font.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace {

constexpr const char* DARK = "#111111";
constexpr const char* CARD = "#1a1a1a";

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString entry_style() {
    return QStringLiteral(
        "QLineEdit, QComboBox { background: #222222; color: #FFFFFF; border: 1px solid #3a3a3a; border-radius: 6px;"
        " padding: 4px 8px; min-height: 24px; }"
        "QLineEdit:focus, QComboBox:focus { border-color: #4a90d9; }"
        "QComboBox QAbstractItemView { background: #222222; color: #FFFFFF; selection-background-color: #3a6ea5; }"
        "QCheckBox { color: #FFFFFF; spacing: 8px; }");
}

// The text goes in as it is stored and no validator is attached, so the user may type anything,
// letters in a number field included; the check waits for save().
QLineEdit* entry(QWidget* parent, const QString& placeholder, int width, const std::string& text) {
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    e->setFixedWidth(width);
    e->setFont(get_font(13));
    e->setAlignment(Qt::AlignRight);
    e->setLayoutDirection(Qt::RightToLeft);
    e->setText(qs(text));
    return e;
}

// A `current` that is not among the items, such as a field id the template no longer has, selects
// the first item instead. With items A, B and current B, findText gives 1; with current C it gives
// -1 and index 0 is used. The match is exact and case-sensitive, and a later save stores whatever
// is then selected.
QComboBox* menu(QWidget* parent, const std::vector<std::string>& items, const std::string& current) {
    auto* m = new QComboBox(parent);
    m->setFixedWidth(200);
    m->setFont(get_font(13));
    m->setLayoutDirection(Qt::RightToLeft);
    for (const auto& item : items) m->addItem(qs(item));
    const int at = m->findText(qs(current));
    m->setCurrentIndex(at >= 0 ? at : 0);
    return m;
}

}  // namespace

// The catalog config is shared with the caller, not copied, so a record stored by save() is seen
// by the other holders of the same pointer.
OrderFormSettingsWindow::OrderFormSettingsWindow(QWidget* master, std::shared_ptr<CatalogConfig> catalog_config,
                                                 const std::vector<std::string>& template_field_ids,
                                                 std::function<void()> on_saved)
    : QDialog(master), catalog_config_(std::move(catalog_config)), on_saved_(std::move(on_saved)) {
    setObjectName(QStringLiteral("order_form_settings_window"));
    setWindowTitle(QStringLiteral("ماژول: فرم سفارش محصول"));
    setLayoutDirection(Qt::RightToLeft);
    // The window's own background is tied to its object name so that it does not spill onto the
    // child widgets, while the entry rules name widget classes and reach the fields in the cards.
    setStyleSheet(QStringLiteral("QDialog#order_form_settings_window { background: #0b0b0b; }") + entry_style());

    // A null config and a config without a record both end as an empty optional, so
    // order_form_entries has one case to deal with. This is a copy: editing the form leaves the
    // stored record alone until save().
    const std::optional<OrderFormConfig> stored =
        catalog_config_ ? catalog_config_->order_form_config : std::optional<OrderFormConfig>{};
    const OrderFormEntries initial = order_form_entries(stored, template_field_ids);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    QFrame* dark = windows::filled_frame(this, QStringLiteral("order_form_dark"), DARK, 12);
    outer->addWidget(dark);
    auto* dark_col = new QVBoxLayout(dark);
    dark_col->setContentsMargins(10, 10, 10, 10);
    dark_col->setSpacing(10);

    auto* scroll = new QScrollArea(dark);
    // The body follows the width of the viewport and scrolls only downwards. The horizontal bar is
    // off, so a card's contents must fit the window's width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; }").arg(DARK));
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("order_form_body"));
    body->setStyleSheet(QStringLiteral("QWidget#order_form_body { background: %1; }").arg(DARK));
    scroll->setWidget(body);
    dark_col->addWidget(scroll, 1);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(windows::plain_label(body, QStringLiteral("فرم سفارش محصول"), 18, true, QStringLiteral("#FFFFFF")));

    // One card: the label on the right (the reading start), its controls after it.
    auto card = [&](const QString& label) {
        QFrame* c = windows::filled_frame(body, QStringLiteral("order_form_card"), CARD, 8);
        auto* row = new QHBoxLayout(c);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        QLabel* l = windows::plain_label(c, label, 13, false, QStringLiteral("#FFFFFF"), Qt::AlignRight | Qt::AlignVCenter);
        // Labels shorter than 150 px still take that much room, which lines up the controls of the
        // different cards.
        l->setMinimumWidth(150);
        row->addWidget(l);
        auto* holder = new QHBoxLayout;
        holder->setSpacing(8);
        row->addLayout(holder, 1);
        // The column has no side margins, so this wrapping layout gives the card its 10 px on each
        // side without indenting the heading above the cards.
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(10, 0, 10, 0);
        wrap->addWidget(c);
        col->addLayout(wrap);
        // Callers need both: the frame is the parent of the controls, the layout is where they are
        // placed.
        return std::make_pair(c, holder);
    };

    {
        auto [c, h] = card(QStringLiteral("موقعیت قرارگیری:"));
        // These constants are shown to the user and also returned by entries() as the value. A
        // changed wording therefore changes what is validated and stored, and an older stored text
        // would fall back to the first item.
        screen_.position_menu = menu(c, {ORDER_FORM_POSITION_START, ORDER_FORM_POSITION_END, ORDER_FORM_POSITION_AFTER},
                                     initial.position);
        // Always built, even when another position is chosen; update_visibility() decides whether
        // it is seen.
        screen_.after_page_entry = entry(c, QStringLiteral("1"), 80, initial.after_page);
        h->addWidget(screen_.position_menu);
        h->addWidget(screen_.after_page_entry);
        h->addStretch(1);
    }
    {
        auto [c, h] = card(QStringLiteral("انتخاب محصولات:"));
        screen_.products_menu = menu(c, {ORDER_FORM_PRODUCTS_ALL, ORDER_FORM_PRODUCTS_SPECIFIC}, initial.products);
        screen_.pages_entry = entry(c, QStringLiteral("مثال: 1,2,4,5"), 200, initial.specific_pages);
        h->addWidget(screen_.products_menu);
        h->addWidget(screen_.pages_entry);
        h->addStretch(1);
    }
    {
        auto [c, h] = card(QStringLiteral("نمایش عکس محصولات:"));
        screen_.show_images_check = new QCheckBox(QStringLiteral("بله"), c);
        screen_.show_images_check->setFont(get_font(13));
        screen_.show_images_check->setChecked(initial.show_images);
        h->addWidget(screen_.show_images_check);
        h->addStretch(1);
    }
    {
        auto [c, h] = card(QStringLiteral("فیلد متغیر (کد/اسم محصول):"));
        // The choices come from the template given to the constructor, so a stored field that is
        // missing from this list is shown as the first choice.
        screen_.field_menu = menu(c, order_form_field_menu(template_field_ids), initial.product_field);
        h->addWidget(screen_.field_menu);
        h->addStretch(1);
    }
    {
        auto [c, h] = card(QStringLiteral("تعداد محصول در هر صفحه:"));
        // The 5 to 30 in the label beside this field is only a hint for the reader; the field does
        // not enforce it while typing.
        screen_.items_entry = entry(c, QStringLiteral("10"), 100, initial.items_per_page);
        h->addWidget(screen_.items_entry);
        h->addWidget(windows::plain_label(c, QStringLiteral("(حداقل: 5، حداکثر: 30)"), 11, false,
                                          QStringLiteral("#9a9a9a"), Qt::AlignRight | Qt::AlignVCenter));
        h->addStretch(1);
    }
    {
        auto [c, h] = card(QStringLiteral("نام ستونها:"));
        // A placeholder shows only while the field is empty and is never read as its text: an
        // empty stored header stays an empty string in entries(), even though a title appears in
        // the field.
        const QString placeholders[3] = {QStringLiteral("عکس"), QStringLiteral("نام محصول"), QStringLiteral("تعداد")};
        const std::string values[3] = {initial.col1_header, initial.col2_header, initial.col3_header};
        // Left to right: the picture, name and quantity titles.
        auto* titles = new QHBoxLayout;
        titles->setDirection(QBoxLayout::LeftToRight);
        titles->setSpacing(8);
        for (int i = 0; i < 3; ++i) {
            // Slot i belongs to column i + 1: entries() reads slot 0 as col1_header and slot 2 as
            // col3_header. The two arrays above must keep this order.
            screen_.col_entries[i] = entry(c, placeholders[i], 120, values[i]);
            titles->addWidget(screen_.col_entries[i]);
        }
        h->addLayout(titles);
        h->addStretch(1);
    }
    col->addStretch(1);

    // The buttons belong to the outer column and not to the scrolled body, so they stay in view
    // however far the cards are scrolled.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    windows::ButtonLook save_look(QStringLiteral("#28a745"), QStringLiteral("#218838"));
    save_look.height = 36;
    screen_.save_btn = windows::colored_button(dark, QStringLiteral("💾 ذخیره"), save_look);
    windows::ButtonLook close_look(QStringLiteral("#3a3a3a"), QStringLiteral("#4a4a4a"));
    close_look.height = 36;
    screen_.close_btn = windows::colored_button(dark, QStringLiteral("❌ بستن"), close_look);
    buttons->addWidget(screen_.save_btn, 1);
    buttons->addWidget(screen_.close_btn, 1);
    dark_col->addLayout(buttons);

    connect(screen_.save_btn, &QPushButton::clicked, this, [this] { save(); });
    // Closing this way drops the edits without asking, and on_saved is not called.
    connect(screen_.close_btn, &QPushButton::clicked, this, &QDialog::close);
    // Connected after the menus got their first selection, so filling them did not trigger these
    // handlers; the direct call below sets the starting visibility.
    connect(screen_.position_menu, &QComboBox::currentIndexChanged, this, [this] { update_visibility(); });
    connect(screen_.products_menu, &QComboBox::currentIndexChanged, this, [this] { update_visibility(); });
    update_visibility();
}

// Hides the fields without clearing them. A page list typed under the specific-products choice
// survives a switch to all products and is there again after switching back.
void OrderFormSettingsWindow::update_visibility() {
    screen_.after_page_entry->setVisible(screen_.position_menu->currentText() == qs(ORDER_FORM_POSITION_AFTER));
    screen_.pages_entry->setVisible(screen_.products_menu->currentText() == qs(ORDER_FORM_PRODUCTS_SPECIFIC));
}

// Reads hidden fields too and neither trims nor converts anything: numbers and page lists leave
// here as typed, and making sense of them is left to validateOrderForm.
OrderFormEntries OrderFormSettingsWindow::entries() const {
    OrderFormEntries e;
    e.position = screen_.position_menu->currentText().toStdString();
    e.after_page = screen_.after_page_entry->text().toStdString();
    e.products = screen_.products_menu->currentText().toStdString();
    e.specific_pages = screen_.pages_entry->text().toStdString();
    e.show_images = screen_.show_images_check->isChecked();
    e.product_field = screen_.field_menu->currentText().toStdString();
    e.items_per_page = screen_.items_entry->text().toStdString();
    e.col1_header = screen_.col_entries[0]->text().toStdString();
    e.col2_header = screen_.col_entries[1]->text().toStdString();
    e.col3_header = screen_.col_entries[2]->text().toStdString();
    return e;
}

bool OrderFormSettingsWindow::save() {
    // The check comes before any write, so a refused form leaves the stored record as it was and
    // the window open with the user's text still in it.
    const OrderFormValidation v = validateOrderForm(entries());
    if (!v.ok()) {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), qs(v.error), this);
        return false;
    }
    // `v.config` is read only past the ok() test above. Without a catalog config the window still
    // closes and the callback still runs.
    if (catalog_config_) {
        // Replaced whole: a run reading the old record keeps its own copy.
        catalog_config_->order_form_config = *v.config;
        app_logger().info("✅ تنظیمات فرم سفارش محصول ذخیره شد");
        show_message_box(MessageBoxKind::Information, QStringLiteral("موفق"),
                         QStringLiteral("تنظیمات فرم سفارش محصول با موفقیت ذخیره شد.\nبرای اعمال تغییرات، PDF را دوباره تولید کنید."),
                         this);
    }
    // Copied to the stack first, because close() may start the window's deletion and the callback
    // can run code that ends its life. Nothing after close() touches a member.
    auto done = on_saved_;
    close();
    if (done) done();
    return true;
}

// Returns at once, since it uses show() and not exec(); the caller learns of a save through
// `on_saved`. The window deletes itself when closed, so the returned pointer must not be kept
// beyond that.
OrderFormSettingsWindow* open_order_form_settings(QWidget* master, std::shared_ptr<CatalogConfig> catalog_config,
                                                  const std::vector<std::string>& template_field_ids,
                                                  std::function<void()> on_saved) {
    auto* window = new OrderFormSettingsWindow(master, std::move(catalog_config), template_field_ids, std::move(on_saved));
    // Placed before show(), so the window first appears at its final size and position, and
    // because Qt applies modality when a window is shown.
    windows::place_modal(window, master, QSize(700, 750), true);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace mirvalto
