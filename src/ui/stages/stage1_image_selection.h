#pragma once
// Wizard step 1: the product photos of the catalogue.
#include <memory>

#include <QListWidget>
#include <QPointer>

#include "records/image_model.h"
#include "shell/stage_base.h"

namespace mirvalto {

class Stage1ImageSelection : public StageBase {
    Q_OBJECT
public:
    Stage1ImageSelection(QWidget* parent_frame, AppContext& app_context);

    void create_ui() override;
    // False, after a warning, while the list is empty.
    bool validate() override;
    // `images`: the list's records in order (sharing their metadata).
    StageData get_data() override;
    void cleanup() override;

    // A new project: the context's new empty list becomes this step's list.
    void reset_project_state();
    // Adds records for these files at the end of the list.
    void add_image_paths(const QStringList& paths);
    // Shows the list again after `images` changed.
    void refresh_list();

    // The step's own list; the same object the context held when it was taken.
    std::shared_ptr<ImageList> images;
    QPointer<QListWidget> image_list_widget;

private:
    void take_context_list();
    void choose_images();
    void open_projects();
};

}  // namespace mirvalto
