#pragma once
// The main window's header: the title and its three buttons at the left, the
// five step labels at the right.
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace mirvalto {

class WizardHeader : public QFrame {
    Q_OBJECT
public:
    explicit WizardHeader(QWidget* parent);

    QLabel* title_label = nullptr;
    QPushButton* version_button = nullptr;
    QPushButton* tutorial_button = nullptr;
    QPushButton* project_button = nullptr;
    QFrame* progress_frame = nullptr;
    std::vector<QLabel*> stage_labels;

    // Colours the step labels: done, current, later.
    void set_current_step(int current_index);
};

}  // namespace mirvalto
