#pragma once
// The tutorial window: the sections of the tutorial data as an accordion of
// rows, each opening to its description and a button that plays its video in
// the browser.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "core/help/tutorial_data.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

class TutorialAccordionItem : public QFrame {
    Q_OBJECT
public:
    using ToggleCallback = std::function<void(int index, bool open)>;
    // `index` is the row's place in the sorted list, from 0.
    TutorialAccordionItem(QWidget* parent, help::TutorialSection section_data, int index,
                          ToggleCallback on_toggle_callback);

    help::TutorialSection section_data;
    int index;
    bool is_expanded = false;

    QLabel* number_label = nullptr;
    QLabel* title_label = nullptr;
    QLabel* arrow_label = nullptr;
    // Present only while the row is open.
    QWidget* content = nullptr;
    QPushButton* video_button = nullptr;

    void toggle();
    void _play_video();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_content();
    ToggleCallback on_toggle_;
};

class TutorialModal : public windows::ModalWindow {
    Q_OBJECT
public:
    // Builds and shows the window over `master` and returns at once; the
    // window is modal and deletes itself when closed. `candidates` replaces
    // the places the data is looked for (tests).
    explicit TutorialModal(QWidget* master,
                           std::optional<std::vector<std::filesystem::path>> candidates = std::nullopt);

    help::LoadedTutorials tutorials;
    QScrollArea* list = nullptr;
    std::vector<TutorialAccordionItem*> items;
    QLabel* empty_label = nullptr;
    QPushButton* close_button = nullptr;  // none when there are no sections

    void _on_item_toggle(int index, bool open);
    void _on_close();

private:
    void _create_ui();
};

}  // namespace mirvalto
