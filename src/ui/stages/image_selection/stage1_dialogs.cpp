/*
 * Fills a set of replaceable dialog functions with ones that forward to the shell's real dialogs.
 */
#include "ui/stages/image_selection/stage1_dialogs.h"

#include "ui/shell/file_dialogs.h"
#include "ui/shell/message_boxes.h"

namespace mirvalto {

Stage1Dialogs Stage1Dialogs::native() {
    Stage1Dialogs d;
    d.choose_files = [](QWidget* parent, const QString& title, const QStringList& filters) {
        return ask_open_file_names(parent, title, filters);
    };
    d.choose_folder = [](QWidget* parent, const QString& title) {
        return ask_existing_directory(parent, title);
    };
    d.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
        // The argument order changes here, with the parent last. The namespace is needed because
        // the member ask_yes_no hides the free function.
        return mirvalto::ask_yes_no(title, text, parent);
    };
    return d;
}

}  // namespace mirvalto
