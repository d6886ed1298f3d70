#pragma once
// The UI font of every widget: Vazir from the program's resources (made known
// to this process only), else Tahoma, else the system's own font.
#include <optional>

#include <QFont>
#include <QString>

namespace mirvalto {

enum class FontWeight { Normal, Bold };
enum class FontSlant { Roman, Italic };

// The family widgets use; the Vazir files are registered on the first call.
QString ui_font_family();

// A new font of the UI family (or `family` when given) at `size` pixels.
QFont get_font(int size = 13, FontWeight weight = FontWeight::Normal, std::optional<FontSlant> slant = std::nullopt,
               const QString& family = QString());

}  // namespace mirvalto
