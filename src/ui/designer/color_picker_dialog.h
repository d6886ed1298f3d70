#pragma once
// The program's one colour chooser: a modal window showing the colour as
// "#RRGGBB", as red/green/blue with sliders and as CMYK percentages, kept in
// step, with a palette of 25 colours. A view over `ColorPickerState`.
#include <array>
#include <optional>

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QWidget>

#include "core/designer/color_picker.h"

namespace mirvalto {

class ColorPickerDialog : public QDialog {
    Q_OBJECT
public:
    ColorPickerDialog(const std::optional<QString>& initial_hex, const QString& title, QWidget* owner);

    // "#RRGGBB" after "تأیید"; none after "انصراف" or the window's close button.
    const std::optional<QString>& chosen() const { return chosen_; }
    const color_picker::ColorPickerState& state() const { return state_; }

    QFrame* swatch = nullptr;
    QLineEdit* hex_entry = nullptr;
    std::array<QLineEdit*, 3> rgb_entries{};
    std::array<QSlider*, 3> rgb_sliders{};
    std::array<QLineEdit*, 4> cmyk_entries{};
    QPushButton* ok_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    std::array<QPushButton*, 25> palette_buttons{};

    // Return in the hex entry, a palette click, Return in a CMYK entry.
    void apply_hex_entry();
    void apply_cmyk_entries();

private:
    void show_state();
    std::optional<QString> chosen_;
    color_picker::ColorPickerState state_;
    bool updating_ = false;
};

// Opens the chooser over `parent`'s window and waits until it closes.
std::optional<QString> ask_color_hex(const std::optional<QString>& initial_hex = std::nullopt,
                                     const QString& title = QString::fromUtf8(color_picker::DEFAULT_TITLE),
                                     QWidget* parent = nullptr);

}  // namespace mirvalto
