/*
 * Builds the help and support window in one pass and connects its buttons to support links and the
 * tutorial. The constructor fills the settings and the picture path first, because _create_ui()
 * reads both, and calls present() once the layout is complete. The QR picture, the account button
 * and the chat button all lead to _open_telegram(), while web support has its own handler. Opening
 * a link leaves this window up and a failure goes to the log, whereas the tutorial button closes
 * this window before it opens the next one.
 */
#include "ui/windows/help_support_modal.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include "core/help/support_qr.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/tutorial_modal.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace {

// Text shown on labels and buttons goes through shape_text() first. The account handle is the
// exception and is converted with qs() alone.
QString shaped(const std::string& s) { return qs(shape_text(s)); }
// Looked up at each call and never cached, so the window takes the colours the theme has at the
// moment it is built.
QString role(const char* name) { return ThemeManager::get_color(QString::fromLatin1(name)); }

// Fixed colours that do not follow the theme, unlike those from role(). The second one is used
// only for the chat button's hover state.
constexpr const char* TELEGRAM_BLUE = "#229ED9";
constexpr const char* TELEGRAM_BLUE_HOVER = "#1A7FB3";

// The QR holder's picture: a click opens the messenger, once there is a picture.
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Stays empty until _create_ui() sets it, which happens only when a picture was loaded. An
    // empty function tests false, so clicks on the placeholder text do nothing.
    std::function<void()> on_click;

protected:
    // Acts on release and only if the pointer is still inside the label, so pressing and dragging
    // off cancels the click. The base handler runs after the callback, which therefore must not
    // delete this label.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && on_click && rect().contains(e->position().toPoint())) on_click();
        QLabel::mouseReleaseEvent(e);
    }
};

}  // namespace

// master keeps the top-level window of m, not m itself, so a nested widget can be passed and the
// tutorial still gets the whole window as its parent. A null m gives a null master, and as a
// QPointer it also turns null when that window is destroyed.
HelpSupportModal::HelpSupportModal(QWidget* m, std::optional<std::filesystem::path> qr_path)
    : windows::ModalWindow(m, "مودال آموزش + پشتیبانی بسته شد"), master(m ? m->window() : nullptr),
      settings(help::support_settings_from_config()),
      qr_path_(qr_path ? std::move(*qr_path) : help::support_qr_path()) {
    // The style sheet below selects the dialog by this name. If the two differ, the background
    // colour is not applied.
    setObjectName(QStringLiteral("help_support_modal"));
    setWindowTitle(shaped("آموزش + پشتیبانی"));
    windows::place_modal(this, master, QSize(560, 680), false);
    setStyleSheet(QStringLiteral("QDialog#help_support_modal { background-color: %1; }").arg(role("bg_secondary")));
    // Derived once and reused for the deep link on every click. The web link is built from
    // settings at click time, so a later change to settings would reach that link but not this
    // name.
    account_name = help::telegram_account_name(settings);
    _create_ui();
    app_logger().info("مودال آموزش + پشتیبانی باز شد");
    present();
}

// Widgets get a parent inside this window or are added to its layouts, so Qt deletes them with it.
// The member pointers set here are plain references and must not be deleted by hand.
void HelpSupportModal::_create_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);

    auto* card = windows::filled_frame(this, QStringLiteral("help_card"), role("bg_card"), 18, role("bg_tertiary"));
    outer->addWidget(card);
    auto* card_col = new QVBoxLayout(card);
    // The strip keeps clear of the rounded corners.
    card_col->setContentsMargins(14, 1, 14, 0);
    card_col->setSpacing(0);
    card_col->addWidget(windows::accent_strip(card, role("accent_primary"), 4));

    auto* body = new QWidget(card);
    // Lets the card's own fill show through instead of a second background painted over it.
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(10, 18, 10, 18);
    col->setSpacing(0);
    card_col->addWidget(body, 1);

    col->addWidget(windows::plain_label(body, shaped("آموزش + پشتیبانی"), 22, true, role("text_primary")));
    col->addSpacing(4);
    auto* subtitle = windows::plain_label(body, shaped("سوال دارید؟ QR را اسکن کنید یا مستقیم در تلگرام پیام بدهید."),
                                          13, false, role("text_secondary"));
    subtitle->setWordWrap(true);
    col->addWidget(subtitle);
    col->addSpacing(14);

    // Messenger card.
    auto* tg = windows::filled_frame(body, QStringLiteral("telegram_card"), role("bg_secondary"), 14,
                                     role("border_default"));
    // The stretch gives this card the spare height of the window. The stretch at the end of its
    // own column then keeps its contents together at the top.
    col->addWidget(tg, 1);
    auto* tg_outer = new QVBoxLayout(tg);
    tg_outer->setContentsMargins(10, 1, 10, 0);
    tg_outer->setSpacing(0);
    tg_outer->addWidget(windows::accent_strip(tg, QString::fromLatin1(TELEGRAM_BLUE), 3));
    auto* tg_body = new QWidget(tg);
    tg_body->setAttribute(Qt::WA_TranslucentBackground);
    auto* tg_col = new QVBoxLayout(tg_body);
    tg_col->setContentsMargins(6, 14, 6, 14);
    tg_col->setSpacing(0);
    tg_outer->addWidget(tg_body, 1);

    tg_col->addWidget(windows::plain_label(tg_body, shaped("پشتیبانی تلگرام"), 16, true, role("text_primary")));
    tg_col->addSpacing(10);

    // White whatever the theme is, because scanners need a light quiet zone around the code. With
    // 10 px margins the holder needs QR_SIDE + 20 px each way.
    auto* holder = windows::filled_frame(tg_body, QStringLiteral("qr_holder"), QStringLiteral("#FFFFFF"), 16);
    auto* holder_col = new QVBoxLayout(holder);
    holder_col->setContentsMargins(10, 10, 10, 10);
    auto* qr = new ClickableLabel(holder);
    qr->setObjectName(QStringLiteral("qr_label"));
    // The fixed size keeps the layout the same whether a picture or the placeholder text is shown.
    qr->setFixedSize(help::QR_SIDE, help::QR_SIDE);
    qr->setAlignment(Qt::AlignCenter);
    qr->setTextFormat(Qt::PlainText);
    // The member is a plain QLabel pointer, so on_click can be set only through the local qr.
    qr_label = qr;
    holder_col->addWidget(qr);
    tg_col->addWidget(holder, 0, Qt::AlignHCenter);
    tg_col->addSpacing(10);
    // Must come after qr_label is set, since it writes into that label, and before the test below,
    // since it decides qr_available.
    _load_qr();
    if (qr_available) {
        qr->setCursor(Qt::PointingHandCursor);
        qr->on_click = [this] { _open_telegram(); };
    }

    windows::ButtonLook account_look{QStringLiteral("transparent"), role("bg_tertiary"), QString::fromLatin1(TELEGRAM_BLUE)};
    account_look.font_size = 14;
    account_look.width = 240;
    account_look.height = 32;
    // The handle as it stands, a Latin run: shown left to right whatever surrounds it.
    account_button = windows::colored_button(tg_body, qs(settings.handle), account_look);
    account_button->setObjectName(QStringLiteral("telegram_account"));
    account_button->setLayoutDirection(Qt::LeftToRight);
    tg_col->addWidget(account_button, 0, Qt::AlignHCenter);
    tg_col->addSpacing(8);

    windows::ButtonLook chat_look{QString::fromLatin1(TELEGRAM_BLUE), QString::fromLatin1(TELEGRAM_BLUE_HOVER)};
    chat_look.radius = 10;
    chat_look.height = 40;
    chat_button = windows::colored_button(tg_body, shaped("چت در تلگرام"), chat_look);
    chat_button->setObjectName(QStringLiteral("telegram_chat"));
    tg_col->addWidget(chat_button);
    tg_col->addStretch(1);

    // Actions row.
    col->addSpacing(14);
    auto* row = new QWidget(body);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Builds one small card in the given grid column and returns its button, so that the caller
    // can store and name it. It captures row and grid by reference and must not outlive this
    // function.
    auto action = [&](int column, const char* name, const QString& strip, const std::string& text,
                      const windows::ButtonLook& look) {
        auto* small = windows::filled_frame(row, QString::fromLatin1(name), role("bg_secondary"), 12,
                                            role("border_default"));
        auto* small_col = new QVBoxLayout(small);
        small_col->setContentsMargins(10, 1, 10, 10);
        small_col->setSpacing(10);
        small_col->addWidget(windows::accent_strip(small, strip, 3));
        auto* b = windows::colored_button(small, shaped(text), look);
        small_col->addWidget(b);
        grid->addWidget(small, 0, column);
        return b;
    };
    windows::ButtonLook primary{role("button_primary"), role("button_primary_hover")};
    primary.radius = 10;
    primary.height = 40;
    windows::ButtonLook secondary{role("button_secondary"), role("button_secondary_hover"), role("text_primary")};
    secondary.radius = 10;
    secondary.height = 40;
    tutorial_button = action(0, "tutorial_card", role("accent_primary"), "📚 مشاهده آموزش", primary);
    tutorial_button->setObjectName(QStringLiteral("open_tutorial"));
    web_button = action(1, "web_card", QStringLiteral("#78909C"), "پشتیبانی وبسایت", secondary);
    web_button->setObjectName(QStringLiteral("web_support"));
    col->addWidget(row);

    col->addSpacing(12);
    windows::ButtonLook close_look{role("button_secondary"), role("button_secondary_hover"), role("text_primary")};
    close_look.font_size = 12;
    close_look.width = 110;
    close_look.height = 36;
    close_look.border_color = role("border_default");
    close_button = windows::colored_button(body, shaped("بستن"), close_look);
    close_button->setObjectName(QStringLiteral("help_close"));
    col->addWidget(close_button, 0, Qt::AlignHCenter);

    // Passing this as the context makes Qt drop the connections when the window is destroyed, so
    // the lambdas cannot run on a dead object.
    connect(account_button, &QPushButton::clicked, this, [this] { _open_telegram(); });
    connect(chat_button, &QPushButton::clicked, this, [this] { _open_telegram(); });
    connect(tutorial_button, &QPushButton::clicked, this, [this] { _open_tutorial(); });
    connect(web_button, &QPushButton::clicked, this, [this] { _open_web_support(); });
    connect(close_button, &QPushButton::clicked, this, [this] { _on_close(); });
}

// A missing or unreadable picture does not stop the window: the problem is logged and a text takes
// the picture's place. Whether the image is null decides qr_available, not the found flag or the
// error text.
void HelpSupportModal::_load_qr() {
    const auto& path = qr_path_;
    const help::QrPicture picture = help::load_support_qr(path);
    if (!picture.found) app_logger().warning("فایل QR تلگرام یافت نشد: " + path.string());
    else if (!picture.error.empty()) app_logger().error("خطا در بارگذاری QR تلگرام: " + picture.error);
    qr_available = !picture.image.isNull();
    if (qr_available) {
        // Shown at its own size, as the label does not scale its contents. An image larger than
        // QR_SIDE would be clipped.
        qr_label->setPixmap(QPixmap::fromImage(picture.image));
        return;
    }
    qr_label->setText(shaped("QR در دسترس نیست"));
    qr_label->setFont(get_font(12));
    qr_label->setStyleSheet(QStringLiteral("QLabel { color: #607D8B; background: transparent; }"));
}

// The links are built inside the try block as well, so a standard exception from any step ends in
// the log and does not escape into Qt's event handling.
void HelpSupportModal::_open_telegram() {
    try {
        const std::string web = help::telegram_web_link(settings);
        const std::string deep = help::telegram_deep_link(account_name);
        app_logger().info("باز کردن پشتیبانی تلگرام: deep=" + deep + " fallback=" + web);
        help::open_telegram(help::link_opener(), app_logger(), deep, web);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در باز کردن تلگرام: ") + e.what());
        app_logger().log_exception("خطا در باز کردن تلگرام", e);
    }
}

void HelpSupportModal::_open_web_support() {
    try {
        const std::string address = help::web_support_address(settings);
        app_logger().info("باز کردن پشتیبانی وب: " + address);
        std::string error;
        // The opener reports failure by returning false with a text. Throwing that text sends it
        // to the same log line as real exceptions.
        if (!help::link_opener().open_in_browser(address, error)) throw std::runtime_error(error);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در باز کردن پشتیبانی وب: ") + e.what());
    }
}

void HelpSupportModal::_open_tutorial() {
    app_logger().info("باز کردن مودال آموزش از HelpSupportModal");
    // Copied to a local because _on_close() starts the end of this window. Nothing after that call
    // reads a member, and the pointer is null if the main window has gone.
    QPointer<QWidget> over = master;
    _on_close();
    try {
        new TutorialModal(over);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در باز کردن مودال آموزش: ") + e.what());
        app_logger().log_exception("خطا در باز کردن مودال آموزش", e);
    }
}

// Uses close(), so the button takes the same path as closing the window from its frame.
void HelpSupportModal::_on_close() { close(); }

}  // namespace mirvalto
