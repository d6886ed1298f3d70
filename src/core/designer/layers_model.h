#pragma once
// The layers list: the template's decorations from the top-most to the
// bottom-most in drawing order, each with its number (its place in the list
// counted from 1, so the top row carries the highest) and the name of its
// kind, and the list's actions on one decoration. Fields are not layers; the
// field list shows them.
#include <string>
#include <vector>

#include "core/designer/editor_model.h"
#include "core/records/value.h"

namespace mirvalto::designer {

struct LayerRow {
    ElementId id = no_element;
    std::size_t number = 0;
    std::string name;
    bool operator==(const LayerRow&) const = default;
};

// The name shown for a decoration's kind. A product-image slot is named by
// the number after the last "_" of its id plus one ("عکس محصول 1" for
// main_image_0), not by its place among the slots; a kind the list does not
// know shows its key, "unknown" without one.
std::string layer_name(const Value& decoration);
// The rows, top-most first; empty without decorations.
std::vector<LayerRow> layer_rows(const DesignerDocument& document);
// The text shown when there are no decorations.
inline constexpr const char* NO_LAYERS_TEXT = "هیچ لایهای وجود ندارد";

// "انتخاب": the decoration becomes the selection and the select tool is chosen.
Redraw select_layer(DesignerEditor& editor, ElementId id);
// "▲" (+1, one place toward the top) and "▼" (-1). Nothing at the end of the
// list. A move is one undo step and keeps the selection.
Redraw move_layer(DesignerEditor& editor, ElementId id, int direction);
// "✕": the decoration is deleted at once (one undo step).
Redraw delete_layer(DesignerEditor& editor, ElementId id);

// Takes an undo snapshot under `action` when the document differs from the
// state the history stands at; true when it did. Every edit of the layers
// list and the properties panel ends with it, so each change is one step and
// a confirmation that changed nothing adds none.
bool commit_step(DesignerEditor& editor, const std::string& action);

}  // namespace mirvalto::designer
