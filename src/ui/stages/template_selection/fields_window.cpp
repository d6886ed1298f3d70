/*
 * Shows the fields of one template record as a read-only, scrolling list of cards in a modal
 * window. The title and the rows come from the template_selection rules and are read once, in the
 * constructor, so a later change to the record does not appear in an open window. The header, the
 * note and the close button stay in place while the cards scroll between them.
 */
#include "ui/stages/template_selection/fields_window.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "core/templates/template_selection_rules.h"

namespace mirvalto {

namespace rules = template_selection;

namespace {

// Common base for the texts here: wrapped and held to the right edge whatever the layout
// direction. Callers that want centred text set the alignment again afterwards.
QLabel* text_label(QWidget* parent, const QString& text, const QFont& font, const QString& color) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(color));
    return l;
}

// Rows are light so that the slate position line reads on them.
constexpr const char* ROW_FILL = "#ECEFF1";
// The text colours are fixed like the fill, not taken from the theme: a theme with light text
// would be unreadable on these light cards. Change them together with ROW_FILL.
constexpr const char* ROW_TITLE = "#263238";
constexpr const char* ROW_NOTE = "#757575";
constexpr const char* ROW_POSITION = "#37474F";

}  // namespace

TemplateFieldsWindow::TemplateFieldsWindow(QWidget* owner, const Value& record, const UiFonts&)
    : QDialog(owner) {
    setObjectName(QStringLiteral("fields_window"));
    // Places below are given from the left, whatever the application's direction.
    setLayoutDirection(Qt::LeftToRight);
    // Closing deletes the window, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(qs(rules::fields_window_title(record)));
    setFixedSize(420, 420);
    setStyleSheet(QStringLiteral("QDialog#fields_window { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    const QString primary = ThemeManager::get_color("text_primary");
    const QString secondary = ThemeManager::get_color("text_secondary");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 15, 0, 15);
    col->setSpacing(0);

    auto* header = text_label(this, QStringLiteral("فیلدهای این قالب"), get_font(18, FontWeight::Bold), primary);
    header->setAlignment(Qt::AlignCenter);
    col->addWidget(header);
    col->addSpacing(5);
    auto* note = text_label(this, QStringLiteral("ترتیب نمایش فیلدها در مراحل بعدی بر اساس همین لیست است."),
                            get_font(12), secondary);
    note->setAlignment(Qt::AlignCenter);
    col->addWidget(note);
    col->addSpacing(10);

    list = new QScrollArea(this);
    list->setObjectName(QStringLiteral("fields_list"));
    // Lets the inner widget follow the width of the visible area, so the labels wrap to fit. With
    // the horizontal bar switched off below, text wider than that could not be reached.
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumWidth(360);
    list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget(list);
    inner->setObjectName(QStringLiteral("fields_inner"));
    inner->setStyleSheet(QStringLiteral("QWidget#fields_inner { background: transparent; }"));
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(5);

    const auto field_rows = rules::field_rows(record);
    // A record without fields gets one centred message; the loop below then has nothing to add.
    if (field_rows.empty()) {
        rows->addSpacing(20);
        auto* none = text_label(inner, QStringLiteral("این قالب فیلدی ندارد."), get_font(13), secondary);
        none->setObjectName(QStringLiteral("no_fields_label"));
        none->setAlignment(Qt::AlignCenter);
        rows->addWidget(none);
        rows->addSpacing(20);
    }
    for (const auto& r : field_rows) {
        auto* frame = new QFrame(inner);
        frame->setObjectName(QStringLiteral("field_row"));
        // The selector names the frame because QLabel is itself a QFrame: a plain QFrame rule
        // would also apply to the labels inside the card.
        frame->setStyleSheet(QStringLiteral("QFrame#field_row { background-color: %1; border-radius: 10px; }")
                                 .arg(QString::fromLatin1(ROW_FILL)));
        auto* fc = new QVBoxLayout(frame);
        fc->setContentsMargins(12, 8, 12, 8);
        fc->setSpacing(2);
        auto* title = text_label(frame, qs(r.title), get_font(13, FontWeight::Bold), QString::fromLatin1(ROW_TITLE));
        title->setObjectName(QStringLiteral("field_title"));
        fc->addWidget(title);
        // An empty description adds no label, which would otherwise leave a blank line in the
        // card. Such a card holds two labels, title and position, instead of three.
        if (!r.description.empty())
            fc->addWidget(text_label(frame, qs(r.description), get_font(12), QString::fromLatin1(ROW_NOTE)));
        auto* pos = text_label(frame, qs(r.position), get_font(11), QString::fromLatin1(ROW_POSITION));
        pos->setObjectName(QStringLiteral("field_position"));
        fc->addWidget(pos);
        rows->addWidget(frame);
    }
    // Takes up the spare height, so a short list stays at the top with its cards at their natural
    // size.
    rows->addStretch(1);
    // The inner widget needs its layout before it is handed over, or Qt would not show it
    // properly. The scroll area owns it from here on.
    list->setWidget(inner);
    auto* list_box = new QHBoxLayout;
    // The outer column has no side margins, so the list gets its own: 420 less 15 on each side
    // leaves 390, above the minimum of 360.
    list_box->setContentsMargins(15, 10, 15, 10);
    list_box->addWidget(list);
    // The stretch of 1 gives the list all the height that the header, note and button leave.
    col->addLayout(list_box, 1);

    close_btn = ThemeManager::create_button_secondary(this, QStringLiteral("بستن"), shell::WidgetStyle{.width = 120});
    close_btn->setObjectName(QStringLiteral("close_btn"));
    // Keeps QDialog from choosing this as its default button, which Enter would press.
    close_btn->setAutoDefault(false);
    close_btn->setFixedHeight(36);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
    col->addWidget(close_btn, 0, Qt::AlignHCenter);
}

}  // namespace mirvalto
