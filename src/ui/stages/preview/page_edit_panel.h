#pragma once
// Step 4's side-panel sections "جابهجایی صفحات", "افزودن تصویر جدید" and
// "جایگزینی عکس", and the delete button's action: the page-sequence edits of
// core/editing/page_edits with their file dialogs, the insert-type window and
// the toolkit's message boxes.
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "core/editing/page_edits.h"
#include "ui/stages/preview/preview_edit_host.h"

namespace mirvalto {

class PageEditPanel : public QObject {
    Q_OBJECT
public:
    explicit PageEditPanel(PreviewEditHost& host, QObject* parent = nullptr);

    void build_reorder_section(QWidget* container);
    void build_insert_section(QWidget* container);
    void build_replace_section(QWidget* container);

    // Up disabled on the first display page, down on the last.
    void update_nav_buttons();

    void move_current_page(int direction);
    // Also the page list's row arrows, with the row's display page.
    void reorder_page(int index, int direction);
    void insert_image(InsertPosition position);
    void delete_current_page();
    void replace_current_image();
    // The photo slot whose photo "replace" puts a new one in place of (the
    // slot menu's choice); 0 by default.
    void set_replace_slot(int slot) { replace_slot_ = slot; }

    // The type window: true full page, false in the template, none cancelled.
    std::optional<bool> show_insert_type_modal();

    // Tests answer the dialogs through these; by default the real ones open.
    std::function<QString(const QString& title)> choose_file;
    std::function<std::optional<bool>()> choose_insert_type;

    struct Widgets {
        QPointer<QPushButton> move_up_btn, move_down_btn;
        QPointer<QPushButton> insert_first, insert_before, insert_after, insert_last;
        QPointer<QPushButton> replace_btn;
    };
    const Widgets& widgets() const { return w_; }

private:
    QWidget* dialog_parent() const;
    void finish(const PageEditResult& r);

    PreviewEditHost& host_;
    Widgets w_;
    QPointer<QWidget> anchor_;
    int replace_slot_ = 0;
};

// The filters both file dialogs offer, in order.
QStringList image_file_filters();

}  // namespace mirvalto
