#include "ui/stages/image_selection/stage1_dialogs.h"

#include <QFileDialog>

#include "ui/shell/message_boxes.h"



namespace mirvalto {

Stage1Dialogs Stage1Dialogs::native() {
    Stage1Dialogs d;
    d.choose_files = [](QWidget* parent, const QString& title, const QStringList& filters) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filters.join(QStringLiteral(";;")));
    };
    d.choose_folder = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    d.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
        return mirvalto::ask_yes_no(title, text, parent);
    };
    return d;
}

}  // namespace mirvalto
