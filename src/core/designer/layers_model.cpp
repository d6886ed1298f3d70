/*
 * Turns the template's decorations into rows for display and carries out the row actions on a
 * DesignerEditor. Rows are rebuilt from the document on each call, so nothing is cached here. An
 * action first checks that the id still names a decoration, then changes the editor or its
 * document and returns the redraw flags the caller must act on. A restack is recorded through
 * commit_step, which compares the document with the current history entry.
 */
#include "core/designer/layers_model.h"

#include <cctype>

#include "core/designer/entry_number.h"
#include "core/designer/record_values.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

namespace {

// The slot number of an id's last "_" part: a whole number (sign and any
// decimal digits allowed, blanks around ignored) plus one.
std::optional<long long> slot_number(const std::string& id) {
    const std::size_t cut = id.rfind('_');
    const std::string part = strip_blanks(cut == std::string::npos ? id : id.substr(cut + 1));
    const auto n = parse_entry_number(part, false);
    // The bound keeps the cast below in range for long long.
    if (!n || std::trunc(*n) != *n || std::fabs(*n) > 1e15) return std::nullopt;
    // A whole number written as such: no point, no exponent.
    for (char c : to_latin_digits(part))
        if (c == '.' || c == 'e' || c == 'E') return std::nullopt;
    // Ids count from 0 and names from 1, so "main_image_2" gives 3.
    return static_cast<long long>(*n) + 1;
}

}  // namespace

std::string layer_name(const Value& d) {
    const Value* type = value_at(d, "type");
    if (!type) return "unknown";
    if (!type->is_string()) return type->dump();
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "rect") return "مستطیل";
    if (kind == "ellipse") return "بیضی";
    if (kind == "line") return "خط";
    if (kind == "polygon") return "چندضلعی";
    if (kind == "image") return "تصویر";
    if (kind == "logo") return "لوگو";
    if (kind == "field") return "فیلد متنی";
    if (kind == "paragraph") return "پاراگراف";
    // An id without a usable number falls back to the plain name.
    if (kind == "main_image") {
        const std::string id = text_at(d, "id");
        if (!id.empty())
            if (const auto n = slot_number(id)) return "عکس محصول " + std::to_string(*n);
        return "عکس محصول";
    }
    return kind;
}

std::vector<LayerRow> layer_rows(const DesignerDocument& document) {
    std::vector<LayerRow> rows;
    const Value& list = document.decorations();
    // The test reads i before lowering it, so the unsigned index never wraps and an empty list
    // gives no rows. Three decorations are numbered 3, 2, 1.
    for (std::size_t i = list.size(); i-- > 0;) rows.push_back({document.decoration_at(i), i + 1, layer_name(list[i])});
    return rows;
}

bool commit_step(DesignerEditor& editor, const std::string& action) {
    const auto& history = editor.history();
    const long at = history.current_index();
    // With no entry yet the index is -1, and the snapshot is taken without comparing.
    if (at >= 0 && static_cast<std::size_t>(at) < history.entries().size()) {
        const DocumentSnapshot& current = *history.entries()[static_cast<std::size_t>(at)].state;
        const DesignerDocument& doc = editor.document();
        // Ids are compared too, because config alone cannot tell when two decorations with equal
        // values have changed places.
        if (current.config == doc.record()["config"] && current.decoration_ids == doc.decoration_ids() &&
            current.field_ids == doc.field_ids())
            return false;
    }
    editor.save_state(action);
    return true;
}

Redraw select_layer(DesignerEditor& editor, ElementId id) {
    if (editor.document().kind_of(id) != ElementKind::Decoration) return {};
    Redraw r = editor.select(id);
    r |= editor.set_tool(Tool::Select);
    return r;
}

Redraw move_layer(DesignerEditor& editor, ElementId id, int direction) {
    if (editor.document().kind_of(id) != ElementKind::Decoration) return {};
    // A refused move leaves before commit_step. A direction of 0 counts as down.
    if (!editor.document().restack(id, direction > 0 ? 1 : -1)) return {};
    commit_step(editor, "reorder");
    return redraw_of(RedrawCanvas | RedrawLayers);
}

Redraw delete_layer(DesignerEditor& editor, ElementId id) {
    if (editor.document().kind_of(id) != ElementKind::Decoration) return {};
    // Recording the step is left to delete_element; only the layers redraw is added.
    return editor.delete_element(id) | redraw_of(RedrawLayers);
}

}  // namespace mirvalto::designer
