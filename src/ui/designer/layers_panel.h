#pragma once
// The designer's layers list: the template's decorations from the top-most
// to the bottom-most, each row with its number and kind, and buttons to move
// it one place up or down, select it, or delete it. It keeps nothing of its
// own: every refresh builds the rows again from the engine.
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/designer/designer_document.h"

namespace mirvalto {

class TemplateBuilderModal;

class LayersPanel : public QFrame {
    Q_OBJECT
public:
    LayersPanel(QWidget* parent, TemplateBuilderModal* modal);
    void refresh();

    struct Row {
        designer::ElementId id = designer::no_element;
        QLabel* label = nullptr;
        QPushButton* up = nullptr;
        QPushButton* down = nullptr;
        QPushButton* select = nullptr;
        QPushButton* remove = nullptr;
    };
    // The rows of the last refresh, top-most first.
    std::vector<Row> rows;
    QLabel* empty_label = nullptr;
    QWidget* list = nullptr;

private:
    TemplateBuilderModal* modal_;
    QVBoxLayout* list_layout_ = nullptr;
};

}  // namespace mirvalto
