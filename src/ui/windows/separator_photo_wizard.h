#pragma once
// Giving the blank category separators their photos, one after another.
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "core/records/image_model.h"

namespace mirvalto {

class SeparatorPhotoWizard : public QDialog {
    Q_OBJECT
public:
    // `images` is the catalogue's list; its blank separators are taken once,
    // now. `chooser` asks for a photo file (empty: cancelled).
    using Chooser = std::function<QString(QWidget* parent)>;
    SeparatorPhotoWizard(QWidget* master, std::shared_ptr<ImageList> images, Chooser chooser = {});

    int count() const { return static_cast<int>(positions_.size()); }
    int position() const { return index_; }

    void choose_photo();
    void skip();

    QLabel* title_label = nullptr;
    QLabel* info_label = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* skip_button = nullptr;
    QPushButton* choose_button = nullptr;

signals:
    // The window has closed; `all_filled` when the last position got a photo.
    void finished_filling(bool all_filled);

private:
    void show_position();
    void advance(bool filled);

    std::shared_ptr<ImageList> images_;
    std::vector<std::size_t> positions_;
    Chooser chooser_;
    int index_ = 0;
    bool done_ = false;
};

}  // namespace mirvalto
