/*
 * Walks the user through the blank separators of an image list, asking for one photo per separator
 * and writing it into the shared list at once. The positions are collected at construction;
 * `index_` then moves forward through them by choose_photo() or skip(), both by way of advance().
 * finished_filling is emitted once, either by advance() after the last position or by the finished
 * handler when the window is closed early, and `done_` keeps the two apart.
 */
#include "ui/windows/separator_photo_wizard.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/catalog/catalog_category_index.h"
#include "core/records/value_keys.h"
#include "ui/shell/file_dialogs.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

SeparatorPhotoWizard::SeparatorPhotoWizard(QWidget* master, std::shared_ptr<ImageList> images, Chooser chooser)
    : QDialog(master ? master->window() : nullptr), images_(std::move(images)), chooser_(std::move(chooser)) {
    // A null list leaves no positions, so count() is 0 and the choose and skip buttons return
    // without doing anything.
    if (images_) positions_ = list_blank_separator_positions(*images_);
    if (!chooser_)
        chooser_ = [](QWidget* parent) {
            return ask_open_file_name(parent, QStringLiteral("انتخاب عکس صفحه سفید"),
                                      {QStringLiteral("Image files (*.jpg *.jpeg *.png *.bmp *.gif *.tiff *.webp)"),
                                       QStringLiteral("All files (*.*)")});
        };
    setObjectName(QStringLiteral("separator_photo_wizard"));
    setWindowTitle(QStringLiteral("پر کردن صفحات سفید"));
    windows::place_modal(this, master, QSize(480, 360), false);
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; }").arg(ThemeManager::get_color("bg_secondary")));
    const QString text = ThemeManager::get_color("text_primary");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(14);
    title_label = windows::plain_label(this, QString(), 16, true, text);
    info_label = windows::plain_label(this, QString(), 14, false, text);
    info_label->setWordWrap(true);
    col->addWidget(title_label);
    col->addWidget(info_label, 1);
    auto* row = new QHBoxLayout;
    auto look = [](const char* fill, const char* hover) {
        windows::ButtonLook l{QString::fromLatin1(fill), QString::fromLatin1(hover)};
        l.height = 38;
        return l;
    };
    close_button = windows::colored_button(this, QStringLiteral("بستن"), look("#6C757D", "#5A6268"));
    skip_button = windows::colored_button(this, QStringLiteral("رد کردن"), look("#495057", "#3D4349"));
    choose_button = windows::colored_button(this, QStringLiteral("انتخاب عکس"), look("#0D7377", "#095C5F"));
    for (auto* b : {close_button, skip_button, choose_button}) row->addWidget(b);
    col->addLayout(row);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    connect(skip_button, &QPushButton::clicked, this, [this] { skip(); });
    connect(choose_button, &QPushButton::clicked, this, [this] { choose_photo(); });
    // Closing before the last position reports false; photos chosen up to then stay in the list.
    connect(this, &QDialog::finished, this, [this] {
        if (done_) return;
        done_ = true;
        emit finished_filling(false);
    });
    show_position();
}

void SeparatorPhotoWizard::show_position() {
    if (index_ >= count()) return;
    // index_ starts at 0 while the title counts from 1: index 2 of 5 positions reads as 3 of 5.
    title_label->setText(QStringLiteral("صفحه سفید %1 از %2").arg(index_ + 1).arg(count()));
    const ImageModel& sep = (*images_)[positions_[static_cast<std::size_t>(index_)]];
    // A separator without metadata and one whose name is only blanks both end up as an empty name,
    // shown as a dash.
    const std::string name = sep.metadata ? strip_blanks(text_at(*sep.metadata, META_START_NAME)) : std::string();
    info_label->setText(QStringLiteral("جداکننده قبل از دسته: %1\nیک عکس برای این صفحه انتخاب کنید.")
                            .arg(name.empty() ? QStringLiteral("—") : qs(name)));
}

// `filled` is passed on only from the last step. With two positions, a photo and then a skip
// report false; a skip and then a photo report true.
void SeparatorPhotoWizard::advance(bool filled) {
    ++index_;
    if (index_ < count()) {
        show_position();
        return;
    }
    // Must come before close(), which makes the dialog emit finished; the handler in the
    // constructor would otherwise report false first.
    done_ = true;
    close();
    emit finished_filling(filled);
}

void SeparatorPhotoWizard::choose_photo() {
    if (index_ >= count()) return;
    const QString file = chooser_(this);
    // A cancelled file dialog changes nothing: the same separator stays up and can be tried again
    // or skipped.
    if (file.isEmpty()) return;
    const std::size_t pos = positions_[static_cast<std::size_t>(index_)];
    // The list may have been replaced since: fill only what is still a separator.
    if (pos < images_->size() && is_category_separator((*images_)[pos]))
        fill_separator_image((*images_)[pos], file.toStdString());
    advance(true);
}

// Leaves the separator blank and goes on; there is no way back to it in this window.
void SeparatorPhotoWizard::skip() {
    if (index_ >= count()) return;
    advance(false);
}

}  // namespace mirvalto
