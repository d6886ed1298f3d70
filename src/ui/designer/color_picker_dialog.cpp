/*
 * Shows a modal colour chooser in which sliders, RGB, HEX and CMYK entries and a palette all edit
 * one colour held in state_. An edit is first written to state_, and show_state then copies the
 * result back to the controls, with updating_ raised so that this refresh is not taken for user
 * input. OK stores the result in chosen_ and Cancel clears it. ask_color_hex runs the dialog and
 * returns that value.
 */
#include "ui/designer/color_picker_dialog.h"
#include "ui/designer/designer_widgets.h"

#include <memory>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/shell/dialogs.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

QLabel* plain_label(const QString& text, QWidget* parent, Qt::Alignment align) {
    return designer_label(text, parent, 12, false, align);
}

QLineEdit* centred_entry(QWidget* parent, int width) {
    auto* e = new QLineEdit(parent);
    e->setFont(get_font(12, FontWeight::Bold));
    e->setAlignment(Qt::AlignCenter);
    e->setFixedWidth(width);
    // Set on the entry itself, so "#" and digits keep their order whatever direction the
    // surrounding layout has.
    e->setLayoutDirection(Qt::LeftToRight);
    return e;
}

}  // namespace

// Builds the controls from top to bottom, connects them, and fills them last through show_state. A
// missing initial colour is passed on as an empty optional, leaving the starting colour to state_.
ColorPickerDialog::ColorPickerDialog(const std::optional<QString>& initial_hex, const QString& title, QWidget* owner)
    : QDialog(owner),
      state_(initial_hex ? std::optional<std::string>(initial_hex->toStdString()) : std::nullopt) {
    setObjectName(QStringLiteral("color_picker"));
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    resize(440, 520);
    // Selecting by object name keeps the background on the dialog itself; a bare QDialog or
    // QWidget rule could also reach child widgets.
    setStyleSheet(QStringLiteral("QDialog#color_picker { background-color: %1; }").arg(ThemeManager::get_color("bg_main")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* scroll = new QScrollArea(this);
    // Lets the panel fill the width of the viewport; scroll bars appear only when the dialog is
    // too small for its content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    auto* panel = new QFrame(scroll);
    panel->setObjectName(QStringLiteral("color_panel"));
    panel->setStyleSheet(QStringLiteral("QFrame#color_panel { background-color: %1; border-radius: 16px; }")
                             .arg(ThemeManager::get_color("bg_secondary")));
    scroll->setWidget(panel);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(0);

    col->addSpacing(6);
    swatch = new QFrame(panel);
    swatch->setObjectName(QStringLiteral("swatch"));
    swatch->setFixedHeight(70);
    col->addWidget(swatch);
    col->addSpacing(10 + 4);

    auto* hex_row = new QHBoxLayout;
    hex_row->addStretch(1);
    hex_entry = centred_entry(panel, 130);
    hex_entry->setObjectName(QStringLiteral("hex_entry"));
    hex_row->addWidget(hex_entry);
    hex_row->addSpacing(8);
    auto* hex_label = plain_label(QStringLiteral("HEX"), panel, Qt::AlignRight);
    hex_label->setFixedWidth(50);
    hex_row->addWidget(hex_label);
    col->addLayout(hex_row);
    col->addSpacing(8 + 4);

    const char* letters[] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 2, 0, 2);
        auto* l = plain_label(QString::fromLatin1(letters[i]), panel, Qt::AlignRight);
        l->setFixedWidth(20);
        row->addWidget(l);
        row->addSpacing(4);
        rgb_entries[i] = centred_entry(panel, 50);
        row->addWidget(rgb_entries[i]);
        row->addSpacing(6);
        rgb_sliders[i] = new QSlider(Qt::Horizontal, panel);
        rgb_sliders[i]->setRange(0, 255);
        row->addWidget(rgb_sliders[i], 1);
        col->addLayout(row);
        // valueChanged also fires when show_state calls setValue, hence the updating_ check. All
        // three sliders are read on every move because set_rgb takes the whole colour.
        connect(rgb_sliders[i], &QSlider::valueChanged, this, [this](int) {
            if (updating_) return;
            state_.set_rgb(rgb_sliders[0]->value(), rgb_sliders[1]->value(), rgb_sliders[2]->value());
            show_state();
        });
        // textEdited fires for typing but not for setText, so a refresh does not come back through
        // here. When set_rgb_texts returns false, nothing is redrawn and the half-typed text stays
        // as it is.
        connect(rgb_entries[i], &QLineEdit::textEdited, this, [this](const QString&) {
            if (updating_) return;
            if (state_.set_rgb_texts(rgb_entries[0]->text().toStdString(), rgb_entries[1]->text().toStdString(),
                                     rgb_entries[2]->text().toStdString()))
                show_state();
        });
    }
    col->addSpacing(8 + 8);

    auto* cmyk_row = new QHBoxLayout;
    const char* cmyk_labels[] = {"C%", "M%", "Y%", "K%"};
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QVBoxLayout;
        cell->addWidget(plain_label(QString::fromLatin1(cmyk_labels[i]), panel, Qt::AlignHCenter), 0, Qt::AlignHCenter);
        cmyk_entries[i] = centred_entry(panel, 60);
        cell->addWidget(cmyk_entries[i], 0, Qt::AlignHCenter);
        cmyk_row->addLayout(cell, 1);
        // CMYK text is applied on Enter only, unlike the RGB entries, which act on each keystroke.
        // show_state rewrites all four entries, so applying after each key would replace the text
        // under the cursor.
        connect(cmyk_entries[i], &QLineEdit::returnPressed, this, [this] { apply_cmyk_entries(); });
    }
    col->addLayout(cmyk_row);
    col->addSpacing(4 + 10);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 0);
    buttons->setSpacing(12);
    ok_btn = new QPushButton(QStringLiteral("تأیید"), panel);
    ok_btn->setFont(get_font(12, FontWeight::Bold));
    ok_btn->setFixedHeight(34);
    // Push buttons in a QDialog are auto-default, so Enter in an entry would press one. Turning
    // this off on OK, Cancel and the palette buttons leaves Enter free to apply the HEX and CMYK
    // entries.
    ok_btn->setAutoDefault(false);
    // Designated initialisers must follow the order in which WidgetStyle declares its fields; the
    // fields left out stay empty.
    ThemeManager::style_button(ok_btn, shell::WidgetStyle{.fg_color = ThemeManager::get_color("button_primary").toStdString(),
                                                          .font_size = 12, .bold = true, .height = 34});
    cancel_btn = new QPushButton(QStringLiteral("انصراف"), panel);
    cancel_btn->setAutoDefault(false);
    ThemeManager::style_button(cancel_btn, shell::WidgetStyle{.fg_color = "#B0BEC5", .hover_color = "#90A4AE",
                                                              .text_color = "#263238", .font_size = 12, .height = 34});
    buttons->addWidget(ok_btn, 1);
    buttons->addWidget(cancel_btn, 1);
    col->addLayout(buttons);
    col->addSpacing(6);

    col->addWidget(plain_label(QStringLiteral("پالت رنگها"), panel, Qt::AlignLeft));
    col->addSpacing(4);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // Each palette colour gets a slot in palette_buttons at the same index, so that array must be
    // at least as long as the palette.
    for (std::size_t i = 0; i < color_picker::palette().size(); ++i) {
        const QString c = QString::fromLatin1(color_picker::palette()[i]);
        auto* b = new QPushButton(panel);
        // mid(1) drops the first character, so a colour written "#FF0000" gives the name
        // palette_FF0000.
        b->setObjectName(QStringLiteral("palette_") + c.mid(1));
        b->setFixedHeight(22);
        b->setMinimumWidth(26);
        b->setAutoDefault(false);
        b->setToolTip(c);
        // The single arg() call fills both places marked %1, so hovering changes the border and
        // keeps the fill.
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #555; border-radius: 6px; }"
                                        "QPushButton:hover { background-color: %1; border: 1px solid #FFF; }")
                             .arg(c));
        // A click takes the same path as typing the colour and pressing Enter. The colour is
        // captured by value because the loop variable is gone by the time of the click.
        connect(b, &QPushButton::clicked, this, [this, c] {
            hex_entry->setText(c);
            apply_hex_entry();
        });
        palette_buttons[i] = b;
        // Fills row by row: division gives the row and the remainder the column, so index
        // PALETTE_COLUMNS starts the second row.
        grid->addWidget(b, static_cast<int>(i) / color_picker::PALETTE_COLUMNS,
                        static_cast<int>(i) % color_picker::PALETTE_COLUMNS);
    }
    col->addLayout(grid);
    col->addSpacing(4);
    col->addStretch(1);

    connect(hex_entry, &QLineEdit::returnPressed, this, [this] { apply_hex_entry(); });
    connect(ok_btn, &QPushButton::clicked, this, [this] {
        // Stored before accept(), which ends the exec() that ask_color_hex is waiting in. The
        // result comes from state_, so HEX or CMYK text not yet confirmed with Enter is not part
        // of it.
        chosen_ = QString::fromStdString(state_.result());
        accept();
    });
    connect(cancel_btn, &QPushButton::clicked, this, [this] {
        chosen_.reset();
        reject();
    });
    // Has to come last, because show_state touches the sliders, the entries and the swatch, which
    // must all exist by then.
    show_state();
}

// When apply_hex returns false, nothing is refreshed and the typed text stays for the user to
// correct.
void ColorPickerDialog::apply_hex_entry() {
    if (state_.apply_hex(hex_entry->text().toStdString())) show_state();
}

// Passes the four texts together in C, M, Y, K order, the order of the labels above the entries.
void ColorPickerDialog::apply_cmyk_entries() {
    std::array<std::string, 4> texts;
    for (int i = 0; i < 4; ++i) texts[i] = cmyk_entries[i]->text().toStdString();
    if (state_.apply_cmyk(texts)) show_state();
}

void ColorPickerDialog::show_state() {
    // setValue emits valueChanged at once. Without this flag, going from 0,0,0 to 255,128,64 would
    // trigger the slider handler after the first slider moved, and it would store 255,0,0 in
    // state_.
    updating_ = true;
    const auto& rgb = state_.rgb();
    // Copies the three channels out before any control is touched, so the loop works from fixed
    // values.
    const int v[3] = {rgb.r, rgb.g, rgb.b};
    for (int i = 0; i < 3; ++i) {
        rgb_sliders[i]->setValue(v[i]);
        // The entry being typed in keeps the text as typed.
        if (!rgb_entries[i]->hasFocus()) rgb_entries[i]->setText(QString::number(v[i]));
    }
    // Written even while it has the focus, so the HEX text takes its normal form once Enter
    // applies it.
    hex_entry->setText(QString::fromStdString(state_.hex_text()));
    const auto cmyk = state_.cmyk_texts();
    for (int i = 0; i < 4; ++i) cmyk_entries[i]->setText(QString::fromStdString(cmyk[i]));
    swatch->setStyleSheet(QStringLiteral("QFrame#swatch { background-color: %1; border-radius: 12px; border: 1px solid #555; }")
                              .arg(QString::fromStdString(state_.hex_text())));
    updating_ = false;
}

std::optional<QString> ask_color_hex(const std::optional<QString>& initial_hex, const QString& title, QWidget* parent) {
    // Without a parent a hidden main window owns the chooser for its lifetime.
    std::unique_ptr<QMainWindow> hidden;
    // The owner is the top-level window around `parent`, while the centring below uses `parent`
    // itself.
    QWidget* owner = parent ? parent->window() : nullptr;
    if (!owner) {
        hidden = std::make_unique<QMainWindow>();
        owner = hidden.get();
    }
    // Declared after `hidden`, so it is destroyed first. In the other order the owner would delete
    // this stack object as its child.
    ColorPickerDialog dialog(initial_hex, title, owner);
    dialog.adjustSize();
    // Replaces the size adjustSize worked out; the content scrolls if it needs more room.
    dialog.resize(440, 520);
    center_modal(&dialog, parent ? QPointer<QWidget>(parent) : QPointer<QWidget>());
    dialog.exec();
    return dialog.chosen();
}

}  // namespace mirvalto
