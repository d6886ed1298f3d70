/*
 * Derives a file name, a count of missing images and two result messages from its arguments alone;
 * only count_missing_images looks at the disk.
 */
#include "core/project/project_rules.h"

#include <filesystem>
#include <system_error>

#include <QList>
#include <QString>

#include "core/catalog/catalog_category_index.h"

namespace mirvalto::project {

std::string project_file_base_name(const std::string& catalog_name) {
    QString out;
    const QString name = QString::fromStdString(catalog_name);
    // Walks whole code points, not UTF-16 units, so a letter outside the basic plane is judged
    // once instead of as two surrogate halves.
    for (const uint code : name.toUcs4()) {
        const char32_t c = code;
        const bool keep = QChar::isLetterOrNumber(c) || c == U'-' || c == U'_' || c == U' ';
        if (keep) out.append(QString::fromUcs4(&c, 1));
        else out.append(QLatin1Char('_'));
    }
    while (out.startsWith(QLatin1Char(' '))) out.remove(0, 1);
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
    // " Spring/24 " gives "Spring_24". Only an empty or all-space name reaches the default, since
    // "///" gives "___".
    return out.isEmpty() ? std::string(DEFAULT_PROJECT_BASE_NAME) : out.toStdString();
}

int count_missing_images(const ImageList& images) {
    int n = 0;
    for (const auto& img : images) {
        if (is_structural_image(img) || img.path.empty()) continue;
        std::error_code ec;
        // This overload does not throw. It answers false when the status cannot be read, so such a
        // file counts as missing.
        if (!std::filesystem::exists(img.path, ec)) ++n;
    }
    return n;
}

std::string save_success_text(const std::string& saved_path) {
    std::string text = "پروژه با موفقیت ذخیره شد.\n";
    text += std::filesystem::path(saved_path).filename().string();
    return text;
}

std::string open_success_text(const std::vector<std::string>& warnings, int missing_images) {
    std::string text = "پروژه باز شد. از مرحله ۱ ادامه دهید.";
    for (const auto& w : warnings) {
        text += '\n';
        text += w;
    }
    if (missing_images > 0) {
        text += '\n';
        text += std::to_string(missing_images);
        text += " فایل تصویری پیدا نشد؛ از منوی پروژه لینک کنید.";
    }
    return text;
}

}  // namespace mirvalto::project
