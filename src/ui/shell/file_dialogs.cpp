/*
 * Sets up Qt's Persian texts and runs its file dialogs. Each ask function builds a dialog on the
 * stack, passes it to prepare_file_dialog, sets mode and filters and blocks in exec(); a cancelled
 * dialog becomes an empty value or nullopt.
 */
#include "ui/shell/file_dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/logging/logger.h"

namespace mirvalto {

bool install_toolkit_translations() {
    // Set before any translator is installed: the toolkit would otherwise
    // turn the whole application right to left on seeing a Persian
    // translation, the main window's left-to-right row of steps included.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // Stays null until a load succeeds: later calls then return true at once, while after a
    // failure the next call tries again.
    static QTranslator* translator = nullptr;
    if (translator) return true;
    // Owned by the application object, which must therefore exist before this is called.
    auto* t = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Looks for qt_fa_IR first and then for shorter names such as qt_fa.
    if (!t->load(QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        delete t;
        app_logger().warning("ترجمه فارسی پنجره های Qt پیدا نشد: " + folder.toStdString());
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

// Called straight after construction, because Qt wants the choice against the native dialog made
// before other properties are set. A native dialog would follow neither the layout direction nor
// the loaded texts.
void prepare_file_dialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLayoutDirection(Qt::RightToLeft);
}

namespace {

QString run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
}

}  // namespace

QStringList ask_open_file_names(QWidget* parent, const QString& title, const QStringList& filters) {
    QFileDialog dialog(parent, title);
    prepare_file_dialog(dialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString ask_open_file_name(QWidget* parent, const QString& title, const QStringList& filters, const QString& start_dir) {
    QFileDialog dialog(parent, title);
    prepare_file_dialog(dialog);
    // Without a start folder the choice is left to Qt.
    if (!start_dir.isEmpty()) dialog.setDirectory(start_dir);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    return run(dialog);
}

QString ask_existing_directory(QWidget* parent, const QString& title, const QString& start_dir) {
    QFileDialog dialog(parent, title);
    prepare_file_dialog(dialog);
    if (!start_dir.isEmpty()) dialog.setDirectory(start_dir);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, set just above.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return run(dialog);
}

std::optional<QString> ask_save_file_name(QWidget* parent, const QString& title, const QString& initial_name,
                                          const QString& default_suffix, const QStringList& filters) {
    QFileDialog dialog(parent, title);
    prepare_file_dialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    dialog.setNameFilters(filters);
    // Puts the suggested name into the name field.
    dialog.selectFile(initial_name);
    const QString path = run(dialog);
    // run() gives an empty string for a cancelled dialog; here that becomes nullopt, so a returned
    // path is never empty.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace mirvalto
