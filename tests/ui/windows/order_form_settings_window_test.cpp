// The order-form settings window: what its save stores, what it refuses and
// how, and the pictures of it at both screen sizes for a person to look at.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>

#include "ui/shell/message_boxes.h"
#include "ui/shell/ui_test_util.h"
#include "ui/windows/order_form_settings_window.h"

using namespace mirvalto;

namespace {

// Records the message boxes raised during its lifetime and answers each with yes, so that no box
// waits for a person. The hook captures this, so the object has to stay where it was built; the
// destructor puts the previous hook back, which keeps the recorder from being called after it is
// gone.
struct Boxes {
    std::vector<ShownMessageBox> shown;
    MessageBoxHook previous;
    Boxes() {
        previous = set_message_box_hook([this](const ShownMessageBox& b) -> std::optional<bool> {
            shown.push_back(b);
            return true;
        });
    }
    ~Boxes() { set_message_box_hook(previous); }
};

}  // namespace

TEST(OrderFormSettingsWindow, ABadEntryIsRefusedWithItsMessageAndNothingIsStored) {
    auto root = std::make_unique<QMainWindow>();
    auto config = std::make_shared<CatalogConfig>();
    Boxes boxes;
    int saved = 0;
    // The QPointer turns null when the window is deleted, which is how the test later tells a
    // deleted window from one that is merely hidden.
    QPointer<OrderFormSettingsWindow> w =
        open_order_form_settings(root.get(), config, {"code", "name"}, [&] { ++saved; });
    test::spin(20);
    // This reference points into the window, so it must not be used after the successful save
    // below, which ends with the window deleted.
    const auto& s = w->screen();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ماژول: فرم سفارش محصول"));
    EXPECT_EQ(w->size(), QSize(700, 750));
    EXPECT_EQ(s.field_menu->currentText(), QStringLiteral("code"));
    EXPECT_FALSE(s.after_page_entry->isVisible());  // only with "after"
    EXPECT_FALSE(s.pages_entry->isVisible());

    // A Persian digit four, one below the lower limit of 5 that the message names.
    s.items_entry->setText(QStringLiteral("۴"));
    EXPECT_FALSE(w->save());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, MessageBoxKind::Critical);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("خطا"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("تعداد محصول در هر صفحه باید بین 5 تا 30 باشد."));
    // A refused save leaves the record unset as a whole; it does not store the entries that were
    // good.
    EXPECT_FALSE(config->order_form_config);
    EXPECT_TRUE(w);  // still open
    EXPECT_EQ(saved, 0);

    s.items_entry->setText(QStringLiteral("12"));
    s.position_menu->setCurrentText(QStringLiteral("بعد از صفحه..."));
    EXPECT_TRUE(s.after_page_entry->isVisible());
    // With 12 now in the items entry the only bad value is the page number, so the message has to
    // be the one about the page, whose lowest value is 1.
    s.after_page_entry->setText(QStringLiteral("0"));
    EXPECT_FALSE(w->save());
    EXPECT_EQ(boxes.shown.back().text, QStringLiteral("شماره صفحه باید حداقل 1 باشد."));
    EXPECT_FALSE(config->order_form_config);

    // A good save stores the record, says so and closes the window.
    s.after_page_entry->setText(QStringLiteral("۳"));
    s.products_menu->setCurrentText(QStringLiteral("صفحات خاص"));
    // The space after the first comma is deliberate: the list still has to come out as 1, 2 and 4.
    // In the same way the Persian digit typed as the page number has to be stored as the integer
    // 3.
    s.pages_entry->setText(QStringLiteral("1, 2,4"));
    s.field_menu->setCurrentText(QStringLiteral("name"));
    EXPECT_TRUE(w->save());
    ASSERT_TRUE(config->order_form_config);
    const OrderFormConfig& c = *config->order_form_config;
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.position, OrderFormPosition::After);
    EXPECT_EQ(c.after_page, 3);
    EXPECT_EQ(c.specific_pages, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(c.product_field, "name");
    EXPECT_EQ(c.items_per_page, 12);
    EXPECT_EQ(boxes.shown.back().kind, MessageBoxKind::Information);
    EXPECT_EQ(boxes.shown.back().title, QStringLiteral("موفق"));
    EXPECT_EQ(boxes.shown.back().text,
              QStringLiteral("تنظیمات فرم سفارش محصول با موفقیت ذخیره شد.\nبرای اعمال تغییرات، PDF را دوباره تولید کنید."));
    EXPECT_EQ(saved, 1);
    // The event loop gets a turn before the pointer is checked, so that a deferred deletion has
    // been carried out.
    test::spin(20);
    EXPECT_FALSE(w);  // closed and deleted

    // Reopened over the saved record.
    QPointer<OrderFormSettingsWindow> again = open_order_form_settings(root.get(), config, {"code", "name"});
    test::spin(20);
    // The entries are filled from the stored numbers and not from what was typed: "1, 2,4" comes
    // back as "1,2,4" and the Persian three as "3".
    EXPECT_EQ(again->screen().pages_entry->text(), QStringLiteral("1,2,4"));
    EXPECT_EQ(again->screen().after_page_entry->text(), QStringLiteral("3"));
    EXPECT_TRUE(again->screen().pages_entry->isVisible());
    // Closing without saving changes nothing.
    again->screen().items_entry->setText(QStringLiteral("20"));
    again->screen().close_btn->click();
    test::spin(20);
    EXPECT_FALSE(again);
    // Still the 12 of the earlier save and not the 20 just typed.
    EXPECT_EQ(config->order_form_config->items_per_page, 12);
}

TEST(OrderFormSettingsWindow, WithoutCatalogueSettingsNothingIsStoredOrSaid) {
    auto root = std::make_unique<QMainWindow>();
    Boxes boxes;
    // A null configuration together with an empty field list: the menu then holds a single
    // placeholder entry instead of being empty.
    QPointer<OrderFormSettingsWindow> w = open_order_form_settings(root.get(), nullptr, {});
    test::spin(20);
    EXPECT_EQ(w->screen().field_menu->count(), 1);
    EXPECT_EQ(w->screen().field_menu->currentText(), QStringLiteral("(فیلدی موجود نیست)"));
    // Save reports success even though there is no configuration to write to, and it raises no
    // box, neither an error nor the usual confirmation.
    EXPECT_TRUE(w->save());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(OrderFormSettingsWindow, Screenshots) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    auto root = std::make_unique<QMainWindow>();
    root->resize(QGuiApplication::primaryScreen()->availableGeometry().size());
    root->show();
    auto config = std::make_shared<CatalogConfig>();
    OrderFormConfig stored;
    stored.enabled = true;
    // After and Specific are chosen together because the page number and page list entries are
    // visible only with these choices; this way the picture shows both.
    stored.position = OrderFormPosition::After;
    stored.after_page = 4;
    stored.products_type = OrderFormProducts::Specific;
    stored.specific_pages = std::vector<int>{1, 2, 4, 5};
    config->order_form_config = stored;
    auto* w = open_order_form_settings(root.get(), config, {"product_code", "product_name", "price"});
    test::spin(300);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The screen size becomes part of the file name, so runs at different sizes keep their
    // pictures side by side: 1366 by 768 gives order_form_settings_1366x768.png.
    const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    w->grab().save(out.filePath(QStringLiteral("order_form_settings_") + size + ".png"));
    // Window id 0 stands for the whole screen, so this second picture shows where the window sits
    // over the main window, which grabbing the widget alone cannot.
    QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(QStringLiteral("order_form_settings_screen_") + size + ".png"));
    w->close();
}
