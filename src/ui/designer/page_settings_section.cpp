/*
 * Shows the page's size, orientation, colour and background image as controls and writes each
 * change back to the document. rebuild() reads the "page" block and creates a whole new body,
 * because some rows exist only for a custom size or when an image is set. Every handler calls a
 * setter on the editor and hands its result to modal_->apply(). The handlers don't add or remove
 * rows themselves, so a choice that changes the layout is seen at the next rebuild().
 */
#include "ui/designer/page_settings_section.h"

#include <filesystem>

#include <functional>

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QGridLayout>
#include <QImageReader>
#include <QVBoxLayout>

#include "core/designer/page_settings.h"
#include "core/logging/logger.h"
#include "core/templates/template_manager.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/designer_widgets.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

QLabel* row_label(const QString& text, QWidget* parent, int size = 12) { return designer_label(text, parent, size); }

// Selects the entry equal to current, or the first one if none matches: an orientation of
// "sideways" would show "portrait". The selection is made before the caller connects its handler,
// so building a menu writes nothing to the document.
QComboBox* menu(QWidget* parent, const QStringList& items, const QString& current) {
    auto* m = new QComboBox(parent);
    m->setFont(get_font(12));
    m->addItems(items);
    const int i = m->findText(current);
    m->setCurrentIndex(i >= 0 ? i : 0);
    return m;
}

}  // namespace

// The column layout has to be installed before rebuild(), which adds the body through layout().
PageSettingsSection::PageSettingsSection(QWidget* parent, TemplateBuilderModal* modal) : QFrame(parent), modal_(modal) {
    setObjectName(QStringLiteral("page_settings_frame"));
    setStyleSheet(QStringLiteral("QFrame#page_settings_frame { background-color: %1; border-radius: 8px; }")
                      .arg(ThemeManager::get_color("bg_tertiary")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    rebuild();
}

// Replaces the body and all its controls, so widget pointers held from before the call must be
// fetched again.
void PageSettingsSection::rebuild() {
    if (body_) {
        // Leaving a focused entry while it is destroyed must not write its text.
        for (auto* e : body_->findChildren<ConfirmEntry*>()) e->on_confirm = nullptr;
        // A hidden widget takes no room in the layout, so the new body gets the place at once.
        // Deletion waits for the event loop because the call may come from a signal of a control
        // inside the old body.
        body_->hide();
        body_->deleteLater();
    }
    // These controls are created only under some conditions, so they are cleared here rather than
    // left pointing into the old body. confirm_custom_size() relies on the null to tell that there
    // are no size entries.
    size_menu = nullptr;
    width_mm = height_mm = nullptr;
    remove_image_btn = nullptr;
    fit_menu = nullptr;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* grid = new QGridLayout(body_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    // Labels stand at the right (column 1), controls at their left.
    auto* heading = row_label(QStringLiteral("تنظیمات صفحه"), body_, 14);
    heading->setFont(get_font(14, FontWeight::Bold));
    grid->addWidget(heading, 0, 0, 1, 2);

    // A document without a page block is read as an empty object, so the controls below can still
    // be built, each key being asked for with a fallback.
    const Value* page_ptr = modal_->editor().document().find_block("page");
    const Value page = page_ptr ? *page_ptr : Value::object();
    auto text = [&](const char* key, const char* fallback) {
        return QString::fromStdString(designer::page_text(page, key, fallback));
    };

    QStringList sizes;
    for (const auto& s : designer::page_size_names()) sizes << QString::fromStdString(s);
    const QString current_size = text("size", "A4");
    size_menu = menu(body_, sizes, current_size);
    size_menu->setObjectName(QStringLiteral("size_menu"));
    grid->addWidget(row_label(QStringLiteral("اندازه:"), body_), 1, 1);
    grid->addWidget(size_menu, 1, 0);
    connect(size_menu, &QComboBox::currentTextChanged, this, [this](const QString& v) {
        modal_->apply(modal_->editor().set_page_setting("size", v.toStdString()));
    });

    // Rows 0 and 1 are taken by the heading and the size; from here each present row advances the
    // counter. Orientation lands in row 3 with a custom size and in row 2 without one.
    int row = 2;
    // The test uses the size stored in the document, not the menu, so picking "Custom" brings up
    // the entries only when rebuild() runs next.
    if (current_size == QStringLiteral("Custom")) {
        const auto [w, h] = designer::custom_size_entry_texts(page);
        auto* box = new QWidget(body_);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        auto make = [&](const std::string& value, const char* name) {
            auto* e = new ConfirmEntry(QString::fromStdString(value), box);
            e->setObjectName(QString::fromLatin1(name));
            e->setFont(get_font(11));
            e->setFixedWidth(80);
            e->setLayoutDirection(Qt::LeftToRight);
            // Both entries share one handler, so confirming either sends width and height
            // together. It captures only this, as the locals that make uses are gone by the time
            // it runs.
            e->on_confirm = [this] { confirm_custom_size(); };
            return e;
        };
        width_mm = make(w, "width_mm");
        height_mm = make(h, "height_mm");
        // Height is added first so that, read from the right, the line gives the width label and
        // entry before those for the height.
        line->addWidget(height_mm);
        line->addWidget(row_label(QStringLiteral("ارتفاع (mm):"), box, 11));
        line->addWidget(width_mm);
        line->addWidget(row_label(QStringLiteral("عرض (mm):"), box, 11));
        grid->addWidget(box, row++, 0, 1, 2);
    }

    orientation_menu = menu(body_, {QStringLiteral("portrait"), QStringLiteral("landscape")}, text("orientation", "portrait"));
    orientation_menu->setObjectName(QStringLiteral("orientation_menu"));
    // The label uses row and the control row++, in that order, which puts both on the same line;
    // swapping the two calls would split them.
    grid->addWidget(row_label(QStringLiteral("جهت:"), body_), row, 1);
    grid->addWidget(orientation_menu, row++, 0);
    connect(orientation_menu, &QComboBox::currentTextChanged, this, [this](const QString& v) {
        modal_->apply(modal_->editor().set_page_setting("orientation", v.toStdString()));
    });

    auto* colour_box = new QWidget(body_);
    auto* colour_line = new QHBoxLayout(colour_box);
    colour_line->setContentsMargins(0, 0, 0, 0);
    auto* ce = new ConfirmEntry(text("background_color", "#FFFFFF"), colour_box);
    ce->setObjectName(QStringLiteral("page_color_entry"));
    ce->setPlaceholderText(QStringLiteral("#FFFFFF"));
    ce->setLayoutDirection(Qt::LeftToRight);
    ce->on_confirm = [this] { confirm_color(); };
    color_entry = ce;
    color_btn = new QPushButton(QStringLiteral("🎨"), colour_box);
    color_btn->setObjectName(QStringLiteral("page_color_btn"));
    color_btn->setFixedSize(40, 28);
    // Inside a QDialog push buttons are auto-default, and Enter typed in an entry could then press
    // this one and open the colour picker.
    color_btn->setAutoDefault(false);
    colour_line->addWidget(color_btn);
    colour_line->addWidget(ce, 1);
    grid->addWidget(row_label(QStringLiteral("رنگ پسزمینه:"), body_), row, 1);
    grid->addWidget(colour_box, row++, 0);
    connect(color_btn, &QPushButton::clicked, this, [this] {
        // No result from the picker leaves both the entry and the document as they were. Otherwise
        // the entry takes the picked text too, so a later confirm_color() compares that text and
        // not the old one.
        if (auto c = modal_->pick_color(color_entry->text(), this)) {
            color_entry->setText(*c);
            modal_->apply(modal_->editor().set_page_setting("background_color", c->toStdString()));
        }
    });

    const std::string image = designer::page_text(page, "background_image", "");
    auto* image_box = new QWidget(body_);
    auto* image_line = new QHBoxLayout(image_box);
    image_line->setContentsMargins(0, 0, 0, 0);
    // Only the file name is shown, for example "bg.png" for "/img/bg.png"; the document holds the
    // path.
    image_label = new QLabel(image.empty() ? QStringLiteral("هیچ عکسی انتخاب نشده")
                                           : QString::fromStdString(std::filesystem::path(image).filename().string()),
                             image_box);
    image_label->setObjectName(QStringLiteral("background_label"));
    image_label->setFont(get_font(10));
    image_label->setWordWrap(true);
    image_label->setMaximumWidth(200);
    image_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                   .arg(ThemeManager::get_color("text_secondary")));
    choose_image_btn = new QPushButton(QStringLiteral("انتخاب"), image_box);
    choose_image_btn->setFixedSize(70, 28);
    choose_image_btn->setAutoDefault(false);
    connect(choose_image_btn, &QPushButton::clicked, this, [this] { choose_background_image(); });
    // With no image there is nothing to remove, so the pointer stays null.
    if (!image.empty()) {
        remove_image_btn = new QPushButton(QStringLiteral("حذف"), image_box);
        remove_image_btn->setFixedSize(60, 28);
        remove_image_btn->setAutoDefault(false);
        ThemeManager::style_button(remove_image_btn,
                                   shell::WidgetStyle{.fg_color = "#F44336", .hover_color = "#D32F2F", .font_size = 12,
                                                      .width = 60, .height = 28});
        connect(remove_image_btn, &QPushButton::clicked, this,
                [this] { modal_->apply(modal_->editor().remove_background_image()); });
        image_line->addWidget(remove_image_btn);
    }
    image_line->addWidget(choose_image_btn);
    image_line->addWidget(image_label, 1);
    grid->addWidget(row_label(QStringLiteral("پسزمینه عکس:"), body_), row, 1);
    grid->addWidget(image_box, row++, 0);

    // Fit and position apply only to an image, so both rows are left out without one.
    if (!image.empty()) {
        QStringList fits;
        for (const char* f : designer::BACKGROUND_FITS) fits << QString::fromLatin1(f);
        fit_menu = menu(body_, fits, text("background_image_fit", "cover"));
        fit_menu->setObjectName(QStringLiteral("fit_menu"));
        grid->addWidget(row_label(QStringLiteral("حالت نمایش عکس:"), body_), row, 1);
        grid->addWidget(fit_menu, row++, 0);
        connect(fit_menu, &QComboBox::currentTextChanged, this, [this](const QString& v) {
            modal_->apply(modal_->editor().set_page_setting("background_image_fit", v.toStdString()));
        });
        auto* pos_box = new QWidget(body_);
        auto* pos_grid = new QGridLayout(pos_box);
        pos_grid->setContentsMargins(0, 0, 0, 0);
        pos_grid->setSpacing(2);
        // The two arrays run in parallel, row by row through a 3 by 3 grid, and must keep the same
        // order. Index 5 gives "→" and "center_right", placed at row 5 / 3 = 1 and column 5 % 3 =
        // 2.
        const char* arrows[] = {"↖", "↑", "↗", "←", "○", "→", "↙", "↓", "↘"};
        const char* values[] = {"top_left",    "top_center", "top_right",     "center_left", "center",
                                "center_right", "bottom_left", "bottom_center", "bottom_right"};
        for (int i = 0; i < 9; ++i) {
            auto* b = new QPushButton(QString::fromUtf8(arrows[i]), pos_box);
            b->setFixedSize(30, 30);
            b->setFont(get_font(12));
            b->setAutoDefault(false);
            // Each button's handler keeps its own copy of the value, since i has moved on by the
            // time of a click.
            const std::string v = values[i];
            connect(b, &QPushButton::clicked, this,
                    [this, v] { modal_->apply(modal_->editor().set_page_setting("background_image_position", v)); });
            pos_grid->addWidget(b, i / 3, i % 3);
        }
        grid->addWidget(row_label(QStringLiteral("موقعیت عکس:"), body_), row, 1);
        grid->addWidget(pos_box, row++, 0, Qt::AlignLeft);
    }
}

// Passes both texts on as typed; nothing is parsed or checked for range here. The entries exist
// only while the body was built for a custom size, hence the null test.
void PageSettingsSection::confirm_custom_size() {
    if (!width_mm || !height_mm) return;
    bool written = false;
    modal_->apply(modal_->editor().set_custom_size(width_mm->text().toStdString(), height_mm->text().toStdString(), &written));
}

// The comparison is on the exact text, so "#ffffff" typed over "#FFFFFF" counts as a change. Its
// fallback must stay the same as the one that fills the entry in rebuild(): then an untouched
// entry on a page with no colour of its own compares equal and adds none.
void PageSettingsSection::confirm_color() {
    if (!color_entry) return;
    const std::string typed = color_entry->text().toStdString();
    const Value* page = modal_->editor().document().find_block("page");
    // Leaving the entry without a change writes nothing.
    if (page && designer::page_text(*page, "background_color", "#FFFFFF") == typed) return;
    modal_->apply(modal_->editor().set_page_setting("background_color", typed));
}

void PageSettingsSection::choose_background_image() {
    // The chooser is a replaceable callable on the modal. When it is not set, the empty path ends
    // the call just as a cancelled choice does.
    const QString path = modal_->choose_background_image ? modal_->choose_background_image(this) : QString();
    if (path.isEmpty()) return;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The image is decoded in full just to prove that it opens; the pixels are dropped and only
    // the path goes to the document. A file that fails is logged with the reader's error, reported
    // to the user by name, and leaves the current background unchanged.
    const QImage test = reader.read();
    if (test.isNull()) {
        app_logger().error("خطا در انتخاب عکس پسزمینه: " + reader.errorString().toStdString());
        // The characters 0x2066 and 0x2069 open and close a left-to-right isolate, which keeps a
        // Latin file name and its extension in order inside the right-to-left message.
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در انتخاب عکس:\nاین فایل به صورت تصویر باز نشد: ") + QChar(0x2066) +
                             QFileInfo(path).fileName() + QChar(0x2069),
                         modal_);
        return;
    }
    // The path is made absolute so that it doesn't depend on the working directory of the moment.
    modal_->apply(modal_->editor().set_background_image(QFileInfo(path).absoluteFilePath().toStdString()));
}

}  // namespace mirvalto
