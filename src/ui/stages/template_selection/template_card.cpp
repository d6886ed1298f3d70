/*
 * Fills a frame supplied by the owner with one template record: a preview, the name, the
 * description, an optional fields button and a row of action buttons. The constructor stores the
 * record and runs build(), which calls build_preview() and keeps the created widgets in guarded
 * pointers. A click travels from a button's lambda through a copied callback to the owner.
 * set_selected() may be called repeatedly afterwards and restyles the frame, the select button and
 * its tooltip. The lambdas hold a plain pointer to this object, so it must stay at its address
 * while its buttons can be clicked.
 */
#include "core/imaging/image_processor.h"

#include "ui/shell/ui_helpers.h"
#include "ui/stages/template_selection/template_card.h"

#include <stdexcept>

#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

#include "core/logging/logger.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/style_sheets.h"
#include "core/templates/template_selection_rules.h"

namespace mirvalto {

namespace rules = template_selection;
using shell::WidgetStyle;

namespace {

QString label_sheet(const std::string& color) {
    return QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(qs(color));
}

// The card picture, read and scaled down once: the card keeps the result.
QPixmap load_thumbnail(const std::filesystem::path& path) {
    // A std::exception thrown in here is caught by build_preview(), which then shows a plain
    // colour with a caption.
    const QImage image = ImageProcessor::load_image_optimized(path.string(), 0, QSize(rules::THUMBNAIL_MAX_WIDTH,
                                                                                       rules::THUMBNAIL_MAX_HEIGHT));
    // QPixmap belongs to the GUI thread, so cards have to be built there.
    return QPixmap::fromImage(ImageProcessor::to_rgba(image));
}

}  // namespace

// The id is read from template_data, not from the moved-from parameter. That works because
// template_data is declared before template_id, and members are initialised in declaration order.
// The store is kept by reference and must outlive the card.
TemplateCard::TemplateCard(QFrame* c, Value record, std::filesystem::path source, const UiFonts& f,
                           const TemplateManager& store, Callbacks cb)
    : template_data(std::move(record)),
      template_id(rules::record_id(template_data)),
      source_path(std::move(source)),
      callbacks(std::move(cb)),
      card(c),
      fonts(f),
      template_manager(store) {
    build();
}

// Only the border varies between calls; corner radius and fill are fixed here. Once the frame has
// been destroyed, the guarded pointer is null and the call does nothing.
void TemplateCard::style_card(const std::string& border_color, int border_width) {
    if (!card) return;
    WidgetStyle s;
    s.corner_radius = 15;
    s.fg_color = shell::theme_color("bg_card");
    s.border_width = border_width;
    s.border_color = border_color;
    // setStyleSheet() replaces the previous sheet, so repeated selection changes do not pile up
    // rules.
    card->setStyleSheet(qs(shell::frame_style_sheet(s, card->objectName().toStdString())));
}

// Returns a child of the card in one of two states: holding the picture, or filled with the
// fallback colour and a caption. The early return marks the first; a missing path and a failed
// load both fall through to the second.
QFrame* TemplateCard::build_preview() {
    auto* frame = new QFrame(card);
    frame->setObjectName(QStringLiteral("template_preview"));
    frame->setMinimumHeight(150);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The name given to frame_style_sheet() repeats the object name set above, so the two must be
    // changed together.
    auto paint = [frame](const std::string& fill) {
        WidgetStyle s;
        s.corner_radius = 12;
        s.fg_color = fill;
        s.border_width = 0;
        frame->setStyleSheet(qs(shell::frame_style_sheet(s, "template_preview")));
    };
    paint(rules::preview_base_color(template_data));

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(frame);
    label->setObjectName(QStringLiteral("preview_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; }"));
    layout->addWidget(label);
    preview_label = label;

    if (const auto path = template_manager.get_preview_image_path(template_data)) {
        try {
            // If loading throws, this assignment does not happen and preview_image stays null.
            preview_image = load_thumbnail(*path);
            label->setPixmap(preview_image);
            return frame;
        } catch (const std::exception& e) {
            // A picture that cannot be read costs the card only its picture: the error is logged
            // and building goes on.
            app_logger().log_exception("خطا در بارگذاری تصویر پیشنمایش قالب " + template_id, e);
        }
    }
    // The same fill is used for the background and for choosing the caption colour, which keeps
    // the two matched.
    const std::string fill = rules::preview_fallback_color(template_data);
    paint(fill);
    label->setText(QStringLiteral("پیشنمایش قالب"));
    label->setFont(fonts.body);
    label->setStyleSheet(label_sheet(rules::readable_text_color(fill)));
    return frame;
}

// Runs once per card. The frame must arrive without a layout, because Qt does not let a second one
// be set on a widget. With a null frame nothing is built, and the widget pointers stay null.
void TemplateCard::build() {
    if (!card) return;
    // A name chosen by the caller is kept. This has to precede style_card(), which passes the
    // object name on to the style sheet.
    if (card->objectName().isEmpty()) card->setObjectName(QStringLiteral("template_card"));
    style_card(rules::card_look(false).border_color, 2);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* preview_box = new QVBoxLayout;
    preview_box->setContentsMargins(16, 12, 16, 12);
    preview_box->addWidget(build_preview());
    // The stretch of 1 gives the preview the spare height; the rows below it have no stretch.
    col->addLayout(preview_box, 1);

    const QString text_primary = ThemeManager::get_color("text_primary");
    auto* name = new QLabel(qs(rules::display_name(template_data)), card);
    name->setObjectName(QStringLiteral("template_name"));
    name->setFont(fonts.section);
    // AlignAbsolute keeps the text at the right: without it Qt swaps left and right in a
    // right-to-left layout.
    name->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    name->setStyleSheet(label_sheet(text_primary.toStdString()));
    // Room for the tails of the last letters, which reach past their advance.
    name->setContentsMargins(3, 0, 3, 0);
    name_label = name;
    col->addSpacing(6);
    auto* name_box = new QHBoxLayout;
    name_box->setContentsMargins(16, 0, 16, 0);
    name_box->addWidget(name);
    col->addLayout(name_box);
    col->addSpacing(2);

    const std::string description = rules::record_description(template_data);
    auto* desc = new QLabel(qs(description), card);
    desc->setObjectName(QStringLiteral("template_description"));
    desc->setFont(fonts.body);
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    desc->setStyleSheet(label_sheet(ThemeManager::get_color("text_secondary").toStdString()));
    desc->setContentsMargins(3, 0, 3, 0);
    // An empty description hides its label, but description_label still points to it and the gap
    // of 10 below remains.
    desc->setVisible(!description.empty());
    description_label = desc;
    auto* desc_box = new QHBoxLayout;
    desc_box->setContentsMargins(16, 0, 16, 0);
    desc_box->addWidget(desc);
    col->addLayout(desc_box);
    col->addSpacing(10);

    // A record without a field list gets no button, so fields_btn stays null and has to be checked
    // before use.
    if (rules::has_field_list(template_data)) {
        WidgetStyle s;
        s.width = 220;
        s.height = 36;
        auto* b = ThemeManager::create_button_secondary(card, QStringLiteral("مشاهده فیلدهای این قالب"), s);
        b->setObjectName(QStringLiteral("fields_btn"));
        b->setFont(fonts.body);
        // The button is also the context object, so the connection ends when the button is
        // destroyed.
        QObject::connect(b, &QPushButton::clicked, b, [this] {
            // Copies: the step may rebuild its cards (and drop this one) while
            // the callback runs.
            const auto callback = callbacks.on_view_fields;
            const Value record = template_data;
            if (callback) callback(record);
        });
        add_tooltip(b, QStringLiteral("مشاهده لیست فیلدهای متغیر این قالب"));
        fields_btn = b;
        col->addWidget(b, 0, Qt::AlignHCenter);
        col->addSpacing(10);
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 20);
    row->setSpacing(3);
    // This stretch and its twin at the end of the row keep the buttons centred between them.
    row->addStretch(1);

    WidgetStyle select_style;
    select_style.height = 40;
    select_style.font_size = 13;
    select_style.bold = true;
    select_btn = ThemeManager::create_button_primary(card, QString::fromUtf8(rules::SELECT_BUTTON_TEXT), select_style);
    select_btn->setObjectName(QStringLiteral("select_btn"));
    select_btn->setMinimumWidth(100);
    // The callback and the id are copied first, as for the fields button. The id is handed out by
    // reference, so a local copy keeps it valid even if the card is destroyed during the call.
    QObject::connect(select_btn, &QPushButton::clicked, select_btn, [this] {
        const auto callback = callbacks.on_select;
        const std::string id = template_id;
        if (callback) callback(id);
    });
    select_tooltip = add_tooltip(select_btn, QString::fromUtf8(rules::SELECT_TOOLTIP));
    row->addWidget(select_btn);

    // The two member pointers let one loop serve several buttons. For the edit row,
    // callbacks.*member reads callbacks.on_edit, and this->*(s.slot) stores the new button in
    // edit_btn.
    struct Small {
        const char* name;
        const char* text;
        const char* fill;
        const char* hover;
        const char* tooltip;
        IdCallback Callbacks::*callback;
        QPointer<QPushButton> TemplateCard::*slot;
    };
    const Small smalls[] = {
        {"edit_btn", "✏️", "button_warning", "button_warning_hover", "ویرایش قالب", &Callbacks::on_edit,
         &TemplateCard::edit_btn},
        {"duplicate_btn", "📄", "button_success", "button_success_hover", "کپی قالب با شناسه و نام جدید",
         &Callbacks::on_duplicate, &TemplateCard::duplicate_btn},
        {"delete_btn", "🗑️", "button_danger", "button_danger_hover", "حذف قالب", &Callbacks::on_delete,
         &TemplateCard::delete_btn},
    };
    for (const Small& s : smalls) {
        WidgetStyle st;
        st.width = 40;
        st.height = 40;
        st.font_size = 14;
        st.fg_color = shell::theme_color(s.fill);
        st.hover_color = shell::theme_color(s.hover);
        st.text_color = shell::theme_color("text_accent");
        auto* b = ThemeManager::create_button_secondary(card, QString::fromUtf8(s.text), st);
        b->setObjectName(QString::fromLatin1(s.name));
        // Copied out because the lambda outlives both s and the table, which are gone by the time
        // of a click.
        auto member = s.callback;
        QObject::connect(b, &QPushButton::clicked, b, [this, member] {
            const IdCallback callback = callbacks.*member;
            const std::string id = template_id;
            if (callback) callback(id);
        });
        add_tooltip(b, QString::fromUtf8(s.tooltip));
        this->*(s.slot) = b;
        row->addWidget(b);
    }
    row->addStretch(1);
    col->addLayout(row);
}

// Changes this card's look and flag only. No callback runs and no other card is touched, so the
// owner must unselect the previous card itself.
void TemplateCard::set_selected(bool selected) {
    const rules::CardLook look = rules::card_look(selected);
    style_card(look.border_color, look.border_width);
    if (select_btn) {
        // Height 40, font size 13 and bold repeat the values in build(), so the button keeps its
        // shape when the selection changes.
        WidgetStyle s = WidgetStyle::merged(shell::button_primary_style(), WidgetStyle{});
        s.height = 40;
        s.font_size = 13;
        s.bold = true;
        s.fg_color = look.button_fill;
        s.hover_color = look.button_hover;
        select_btn->setText(qs(look.button_text));
        // Has to come before the disabled rule, which is appended to whatever sheet the button
        // holds at that moment.
        ThemeManager::style_button(select_btn, s);
        // The chosen card's button stays green while it cannot be pressed.
        if (!look.button_enabled)
            select_btn->setStyleSheet(select_btn->styleSheet() +
                                      QStringLiteral(" QPushButton:disabled { background-color: %1; color: %2; }")
                                          .arg(qs(look.button_fill), ThemeManager::get_color("text_accent")));
        // A disabled QPushButton emits no clicked signal, so on_select cannot fire from it in that
        // state.
        select_btn->setEnabled(look.button_enabled);
    }
    if (select_tooltip) select_tooltip->text = qs(look.tooltip);
    is_selected = selected;
}

}  // namespace mirvalto
