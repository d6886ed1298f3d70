/*
 * Finds one font family for the whole UI and builds fonts from it. The search runs once per
 * process, on the first call of ui_font_family(), and get_font() uses its result unless the caller
 * names a family.
 */
#include "ui/shell/ui_font.h"

#include <mutex>

#include <QFontDatabase>
#include <QGuiApplication>

#include "core/fonts/font_utils.h"
#include "core/logging/logger.h"

namespace mirvalto {

namespace {

QString register_vazir() {
    QString family;
    for (bool bold : {false, true}) {
        const auto path = get_vazir_font_path(bold);
        if (!path) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path->string()));
        if (id < 0) {
            app_logger().warning("فونت وزیر بارگذاری نشد: " + path->string());
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // Only the regular file names the family; the bold one is registered so that setBold() can
        // find it.
        if (!bold && !families.isEmpty()) family = families.first();
    }
    return family;
}

QString resolve_family() {
    // The font database needs a QGuiApplication, and the first answer is kept for good, so the
    // application object must exist before the first call.
    if (!qGuiApp) return QString::fromUtf8(FALLBACK_FONT_FAMILY);
    const QString vazir = register_vazir();
    if (!vazir.isEmpty()) return vazir;
    const QString tahoma = QString::fromUtf8(FALLBACK_FONT_FAMILY);
    if (QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)) return tahoma;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

QString ui_font_family() {
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] { family = resolve_family(); });
    return family;
}

QFont get_font(int size, FontWeight weight, std::optional<FontSlant> slant, const QString& family) {
    QFont font(family.isEmpty() ? ui_font_family() : family);
    font.setPixelSize(size > 0 ? size : 13);
    font.setBold(weight == FontWeight::Bold);
    if (slant) font.setItalic(*slant == FontSlant::Italic);
    return font;
}

}  // namespace mirvalto
