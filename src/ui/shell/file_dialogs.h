#pragma once
// The toolkit's own file dialogs (never the desktop's), laid out right to
// left, and the toolkit's Persian translation that makes their buttons,
// labels and columns speak Persian.
#include <optional>

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace mirvalto {

// Loads Qt's own Persian texts (Debian's qt6-translations-l10n) into the
// application, keeping the main window's left-to-right layout: only the
// windows that ask for it run right to left. False when the texts are not
// installed (logged).
bool install_toolkit_translations();

// A file dialog of the toolkit's own, right to left, owned by `parent`.
// The caller sets its mode and runs it.
void prepare_file_dialog(QFileDialog& dialog);

// The chosen files in the dialog's order; empty when cancelled.
QStringList ask_open_file_names(QWidget* parent, const QString& title, const QStringList& filters);
// The chosen file; empty when cancelled. The dialog starts in `start_dir`
// when one is given.
QString ask_open_file_name(QWidget* parent, const QString& title, const QStringList& filters,
                           const QString& start_dir = QString());
// The chosen folder; empty when cancelled.
QString ask_existing_directory(QWidget* parent, const QString& title, const QString& start_dir = QString());
// The chosen path to save to, with `default_suffix` added when the name has none.
std::optional<QString> ask_save_file_name(QWidget* parent, const QString& title, const QString& initial_name,
                                          const QString& default_suffix, const QStringList& filters);

}  // namespace mirvalto
