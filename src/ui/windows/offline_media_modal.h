#pragma once
// The relink window: shown while a package opens when some of its images
// were found neither where they were saved nor as embedded copies. The user
// points to one file (the other missing files of a name in that folder
// follow) or to a whole folder; the chosen paths go to `on_done` once, after
// the window is gone, however it was left. The matching is MediaRelinker's.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "core/project/media_relink.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

class OfflineMediaModal : public windows::ModalWindow {
    Q_OBJECT
public:
    using DoneCallback = std::function<void(const std::map<int, std::string>&)>;
    // The file and folder dialogs (title, start folder; empty when cancelled);
    // tests put their own answers here.
    struct Dialogs {
        std::function<QString(QWidget*, const QString& title, const QString& start_dir)> choose_file;
        std::function<QString(QWidget*, const QString& title, const QString& start_dir)> choose_folder;
    };
    struct Row {
        QPointer<QLabel> path_label;
        QPointer<QLabel> state_label;
        QPointer<QPushButton> locate_button;
    };

    OfflineMediaModal(QWidget* master, std::vector<project::MediaLinkStatus> offline_items, DoneCallback on_done,
                      Dialogs dialogs = native_dialogs());
    static Dialogs native_dialogs();

    void _relink_one(int index);
    void _relink_folder();
    // Copies the choices, closes the window, then calls on_done once.
    void _finish();

    const project::MediaRelinker& relinker() const { return relinker_; }
    const std::map<int, Row>& rows() const { return _rows; }
    QPointer<QLabel> status_label;
    QPointer<QPushButton> continue_button, folder_button;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _refresh_status(int auto_linked, bool after_match);
    void _show_links();

    project::MediaRelinker relinker_;
    DoneCallback _on_done;
    Dialogs dialogs_;
    std::map<int, Row> _rows;
    bool finished_ = false;
};

}  // namespace mirvalto
