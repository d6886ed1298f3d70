/*
 * Lets the user reconnect missing media by pointing at single files or at a folder. The relinker
 * holds the state, and the rows are only a view of it, found by item index. A click asks for a
 * path through the dialog functions, hands it to the relinker, and _refresh_status() then repaints
 * the rows and the status line from the relinker. The continue button and closing the window both
 * end in _finish(), which passes the chosen paths to the callback once.
 */
#include "ui/windows/offline_media_modal.h"

#include <filesystem>

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"
#include "ui/shell/file_dialogs.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

QString shaped(const std::string& text) { return qs(shape_text(text)); }
QString color(const char* role) { return ThemeManager::get_color(QString::fromLatin1(role)); }
// AlignAbsolute is needed because the content is laid out right to left, where Qt would otherwise
// mirror AlignRight to the left edge.
const Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;

// Replaces the label's whole style sheet, so the transparent background has to be given again with
// each new colour. A null label is ignored.
void paint_label(QLabel* label, const QString& text, const QString& colour) {
    if (!label) return;
    label->setText(text);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour));
}

}  // namespace

// The callers take an empty string as a cancelled choice, so functions supplied in place of these
// must return one when nothing is picked.
OfflineMediaModal::Dialogs OfflineMediaModal::native_dialogs() {
    Dialogs d;
    d.choose_file = [](QWidget* parent, const QString& title, const QString& start) {
        return ask_open_file_name(parent, title,
                                  {QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp)"),
                                   QStringLiteral("All (*)")},
                                  start);
    };
    d.choose_folder = [](QWidget* parent, const QString& title, const QString& start) {
        return ask_existing_directory(parent, title, start);
    };
    return d;
}

// The items are moved into the relinker, so the code below reads them from relinker_.offline() and
// must not use the parameter again.
OfflineMediaModal::OfflineMediaModal(QWidget* master, std::vector<project::MediaLinkStatus> offline_items,
                                     DoneCallback on_done, Dialogs dialogs)
    : windows::ModalWindow(master, std::string()), relinker_(std::move(offline_items)), _on_done(std::move(on_done)),
      dialogs_(std::move(dialogs)) {
    setObjectName(QStringLiteral("offline_media_modal"));
    setWindowTitle(shaped("پیدا کردن فایلهای گمشده"));
    windows::place_modal(this, master, QSize(680, 560), true, QSize(600, 460));
    setStyleSheet(QStringLiteral("QDialog#offline_media_modal { background-color: %1; }").arg(color("bg_secondary")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* shell = windows::filled_frame(this, QStringLiteral("relink_shell"), color("bg_card"), 16);
    outer->addWidget(shell);
    auto* shell_col = new QVBoxLayout(shell);
    shell_col->setContentsMargins(0, 0, 0, 0);
    shell_col->setSpacing(0);
    shell_col->addWidget(windows::accent_strip(shell, color("accent_primary"), 4));
    auto* content = new QWidget(shell);
    content->setLayoutDirection(Qt::RightToLeft);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(8);
    shell_col->addWidget(content, 1);

    col->addWidget(windows::plain_label(content, shaped("پیدا کردن فایلهای گمشده"), 18, true, color("text_primary"), RIGHT));
    auto* explain = windows::plain_label(
        content,
        shaped("عکسها داخل پروژه کپی نشدهاند؛ فقط مسیرشان ذخیره شده. یک فایل را پیدا کنید تا بقیه همنام در همان پوشه "
               "خودکار وصل شوند."),
        12, false, color("text_secondary"), RIGHT);
    explain->setWordWrap(true);
    explain->setMaximumWidth(620);
    col->addWidget(explain);
    status_label = windows::plain_label(content, QString(), 12, true, color("accent_primary"), RIGHT);
    status_label->setObjectName(QStringLiteral("relink_status"));
    col->addWidget(status_label);

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("relink_list"));
    // The list follows the width of the viewport, so the user scrolls only through its height as
    // long as the rows fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Selecting by object name keeps this colour and radius on the scroll area itself and off the
    // widgets inside it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#relink_list { background-color: %1; border-radius: 8px; }")
                              .arg(color("bg_secondary")));
    // Created without a parent because setWidget() below hands ownership to the scroll area.
    auto* list = new QWidget();
    list->setLayoutDirection(Qt::RightToLeft);
    list->setStyleSheet(QStringLiteral("background-color: %1;").arg(color("bg_secondary")));
    auto* list_col = new QVBoxLayout(list);
    list_col->setContentsMargins(8, 8, 8, 8);
    list_col->setSpacing(6);
    // Each item gets one row, stored under its index. Indexes must be unique: with a repeated one,
    // the later row would take the earlier one's place in _rows and only the later would be
    // repainted.
    for (const auto& item : relinker_.offline()) {
        auto* row = windows::filled_frame(list, QStringLiteral("relink_row_%1").arg(item.index), color("bg_card"), 10);
        auto* row_line = new QHBoxLayout(row);
        row_line->setContentsMargins(12, 8, 12, 8);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(windows::plain_label(row, shaped(item.display_name), 13, true, color("text_primary"), RIGHT));
        Row r;
        r.path_label = windows::plain_label(
            row, item.expected_path.empty() ? QStringLiteral("—") : qs(isolate_ltr(item.expected_path)), 11, false,
            color("text_secondary"), RIGHT);
        r.path_label->setWordWrap(true);
        r.path_label->setMaximumWidth(480);
        texts->addWidget(r.path_label);
        // Every row starts as missing. _show_links() changes the text and colour once the relinker
        // has a path for its index.
        r.state_label = windows::plain_label(row, shaped("گمشده"), 11, true, QString::fromLatin1(project::RELINK_MISSING_COLOUR), RIGHT);
        texts->addWidget(r.state_label);
        row_line->addLayout(texts, 1);
        shell::WidgetStyle look;
        look.width = 110;
        look.height = 32;
        r.locate_button = ThemeManager::create_button_secondary(row, shaped("پیدا کردن"), look);
        r.locate_button->setObjectName(QStringLiteral("relink_locate_%1").arg(item.index));
        // The click handler runs long after the loop, so it captures this plain number by value
        // and not the loop's item.
        const int index = item.index;
        connect(r.locate_button, &QPushButton::clicked, this, [this, index] { _relink_one(index); });
        row_line->addWidget(r.locate_button, 0, Qt::AlignVCenter);
        list_col->addWidget(row);
        _rows[item.index] = r;
    }
    // Takes up the leftover height, so a short list stays at the top and its rows do not spread
    // out.
    list_col->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    // The stretches on both sides centre the pair. In the right-to-left content the button added
    // first, continue, stands on the right.
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    shell::WidgetStyle primary;
    primary.width = 130;
    primary.height = 38;
    continue_button = ThemeManager::create_button_primary(content, shaped("ادامه"), primary);
    continue_button->setObjectName(QStringLiteral("relink_continue"));
    connect(continue_button, &QPushButton::clicked, this, [this] { _finish(); });
    buttons->addWidget(continue_button);
    shell::WidgetStyle secondary;
    secondary.width = 150;
    secondary.height = 38;
    folder_button = ThemeManager::create_button_secondary(content, shaped("پیدا کردن پوشه"), secondary);
    folder_button->setObjectName(QStringLiteral("relink_folder"));
    connect(folder_button, &QPushButton::clicked, this, [this] { _relink_folder(); });
    buttons->addWidget(folder_button);
    buttons->addStretch(1);
    col->addLayout(buttons);

    // Sets the opening status text. It needs status_label and the filled _rows, and no match has
    // been made yet, hence 0 and false.
    _refresh_status(0, false);
    present();
}

// Goes through all the overrides, not just the latest pick, because one choice can link several
// items. If the overrides hold 3 and 5, and only 5 was automatic, row 3 reads as linked, row 5 as
// linked automatically, and a row 8 is left as it was. An index without a row is skipped.
void OfflineMediaModal::_show_links() {
    for (const auto& [index, path] : relinker_.overrides()) {
        const auto it = _rows.find(index);
        if (it == _rows.end()) continue;
        // The try block sits inside the loop so that trouble with one row does not keep the others
        // from being updated.
        try {
            if (it->second.path_label) it->second.path_label->setText(qs(isolate_ltr(path)));
            paint_label(it->second.state_label,
                        shaped(relinker_.automatic(index) ? "وصل شد (خودکار)" : "وصل شد"),
                        QString::fromLatin1(project::RELINK_LINKED_COLOUR));
        } catch (...) {
        }
    }
}

// auto_linked counts only when after_match is true; otherwise the status text is asked for with 0.
// An empty status colour falls back to the theme's accent. Exceptions stop here, so a failed
// repaint does not disturb links already made.
void OfflineMediaModal::_refresh_status(int auto_linked, bool after_match) {
    try {
        _show_links();
        const std::string colour = relinker_.status_colour();
        paint_label(status_label, shaped(relinker_.status_text(after_match ? auto_linked : 0)),
                    colour.empty() ? color("accent_primary") : QString::fromStdString(colour));
    } catch (...) {
    }
}

// Asks for the file of one item, with its name in the dialog title and the folder suggested by the
// relinker as the start. Cancelling, or having no dialog function, gives an empty string and
// changes nothing.
void OfflineMediaModal::_relink_one(int index) {
    std::string name;
    for (const auto& s : relinker_.offline())
        if (s.index == index) name = s.display_name;
    const auto start = relinker_.start_dir_for(index);
    const QString file = dialogs_.choose_file
                             ? dialogs_.choose_file(this, shaped("پیدا کردن: " + name),
                                                    start ? qs(start->string()) : QString())
                             : QString();
    if (file.isEmpty()) return;
    // The relinker may connect other items too, so the returned count goes to the status line and
    // all linked rows are repainted.
    const int linked = relinker_.link_file(index, std::filesystem::path(file.toStdString()));
    _refresh_status(linked, true);
}

void OfflineMediaModal::_relink_folder() {
    const auto& last = relinker_.last_locate_dir();
    std::error_code ec;
    // The last folder is offered only if it still exists. The error_code overload does not throw,
    // and an unreadable path simply counts as no folder.
    const QString start = last && std::filesystem::is_directory(*last, ec) ? qs(last->string()) : QString();
    const QString folder = dialogs_.choose_folder
                               ? dialogs_.choose_folder(this, shaped("پوشهای که عکسها الان داخلش هستند"), start)
                               : QString();
    if (folder.isEmpty()) return;
    const int linked = relinker_.link_folder(std::filesystem::path(folder.toStdString()));
    _refresh_status(linked, true);
    // Must follow _refresh_status(), which writes to the same label and would replace this
    // message.
    if (linked == 0) paint_label(status_label, shaped(project::RELINK_NONE_FOUND), QString::fromLatin1(project::RELINK_MISSING_COLOUR));
}

// Can be reached from the continue button and from closeEvent(). The flag is set before anything
// else, so a second call returns at once and the callback cannot run twice.
void OfflineMediaModal::_finish() {
    if (finished_) return;
    finished_ = true;
    // The result and the callback are copied to locals, so the call below does not depend on
    // members of a window already set for deletion.
    const std::map<int, std::string> chosen = relinker_.overrides();
    DoneCallback done = _on_done;
    try {
        // The window is hidden before the callback runs, so it does not stand in front of whatever
        // the callback shows. A failure here must not keep the result from being delivered.
        setWindowModality(Qt::NonModal);
        hide();
    } catch (...) {
    }
    // Deletion is deferred because this runs inside a click or close event of the same window. It
    // comes before the check for a callback, so the window goes away even without one.
    deleteLater();
    if (!done) return;
    try {
        done(chosen);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا پس از مودال رسانه آفلاین", e);
    } catch (...) {
        app_logger().log_exception("خطا پس از مودال رسانه آفلاین", std::current_exception());
    }
}

// Closing the window counts as continuing: links made so far are delivered, not dropped, and the
// map is simply empty if there are none.
void OfflineMediaModal::closeEvent(QCloseEvent* event) {
    windows::ModalWindow::closeEvent(event);
    _finish();
}

}  // namespace mirvalto
