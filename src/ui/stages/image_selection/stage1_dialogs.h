#pragma once
// The system dialogs step 1 asks: files to open, a folder, and the toolkit's
// own yes/no question. Held as replaceable functions so that a test can
// answer them without a native window.
#include <functional>

#include <QString>
#include <QStringList>
#include <QWidget>

namespace mirvalto {

struct Stage1Dialogs {
    // The chosen files in the order the dialog returns them; empty when cancelled.
    std::function<QStringList(QWidget* parent, const QString& title, const QStringList& filters)> choose_files;
    // The chosen folder; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title)> choose_folder;
    // True for yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_yes_no;

    // The toolkit's file, folder and message dialogs.
    static Stage1Dialogs native();
};

}  // namespace mirvalto
