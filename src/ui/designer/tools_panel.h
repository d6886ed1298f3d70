#pragma once
// The designer's tools bar: the narrow column at the left of the window.
// Its buttons choose the canvas's tool, add a product-image slot at the
// page centre, switch the grid, snapping and rulers, and remove every
// guide. It keeps no part of the template; it acts through the window's
// canvas and editor, and shows their state (the chosen tool, the options
// that are on) in its colours.
#include <map>
#include <string>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "core/designer/editor_model.h"

namespace mirvalto {

class TemplateBuilderModal;

class ToolsPanel : public QFrame {
    Q_OBJECT
public:
    ToolsPanel(QWidget* parent, TemplateBuilderModal* modal);

    // Highlights the button of `tool` without telling the canvas.
    void sync_tool_ui(designer::Tool tool);
    // Highlights and switches the canvas to `tool`.
    void _set_tool(designer::Tool tool);
    // The toggle buttons follow the canvas's options.
    void sync_toggles();

    designer::Tool current_tool = designer::Tool::Select;
    std::map<designer::Tool, QPushButton*> tool_buttons;
    QPushButton* add_slot_btn = nullptr;
    QPushButton* grid_btn = nullptr;
    QPushButton* snap_btn = nullptr;
    QPushButton* rulers_btn = nullptr;
    QPushButton* clear_guides_btn = nullptr;

private:
    QPushButton* entry(QWidget* area, const QString& glyph, int glyph_size, bool bold, const QString& caption);
    void paint(QPushButton* button, const char* fill, const char* hover);

    TemplateBuilderModal* modal_;
};

}  // namespace mirvalto
