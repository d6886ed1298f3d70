#pragma once
// The order-form settings window ("ماژول: فرم سفارش محصول"): one card per
// setting over the stored record; the save checks the entries
// (validateOrderForm, core/orderform/order_form_settings.h), stores the
// record whole and closes, or shows the first failure and changes nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/orderform/order_form_settings.h"
#include "core/records/catalog_config.h"

namespace mirvalto {

class OrderFormSettingsWindow : public QDialog {
    Q_OBJECT
public:
    struct Screen {
        QPointer<QComboBox> position_menu;
        QPointer<QLineEdit> after_page_entry;
        QPointer<QComboBox> products_menu;
        QPointer<QLineEdit> pages_entry;
        QPointer<QCheckBox> show_images_check;
        QPointer<QComboBox> field_menu;
        QPointer<QLineEdit> items_entry;
        QPointer<QLineEdit> col_entries[3];
        QPointer<QPushButton> save_btn;
        QPointer<QPushButton> close_btn;
    };

    // `catalog_config`: where the record is stored (null: nothing is stored
    // and no message shown). `template_field_ids`: the chosen template's
    // fields for the field menu. `on_saved` runs after a save closed the window.
    OrderFormSettingsWindow(QWidget* master, std::shared_ptr<CatalogConfig> catalog_config,
                            const std::vector<std::string>& template_field_ids, std::function<void()> on_saved = {});

    const Screen& screen() const { return screen_; }
    // The controls as they stand.
    OrderFormEntries entries() const;
    // The save: true when it went through (the window is then closed).
    bool save();

private:
    void update_visibility();

    Screen screen_;
    std::shared_ptr<CatalogConfig> catalog_config_;
    std::function<void()> on_saved_;
};

// Opens the window over `master` (application-modal, centred, deleted when closed).
OrderFormSettingsWindow* open_order_form_settings(QWidget* master, std::shared_ptr<CatalogConfig> catalog_config,
                                                  const std::vector<std::string>& template_field_ids,
                                                  std::function<void()> on_saved = {});

}  // namespace mirvalto
