// A template record from outside (a store file or a package) opened in the
// designer and edited: loading, the field normaliser, guides, clipboard,
// undo and redo, page settings, the properties panel's rows and edits, the
// layers list's moves, the canvas's pointer gestures and its drawing at two
// zooms, and the checks before saving must not crash or loop on any record.
// Inputs are capped at 1 MiB and 64 levels of nesting,
// as the readers of records cap them.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <QImage>

#include "core/designer/canvas_display.h"
#include "core/designer/editor_model.h"
#include "core/designer/layers_model.h"
#include "core/designer/property_model.h"
#include "core/designer/page_settings.h"
#include "core/designer/template_saving.h"

using namespace mirvalto;
using namespace mirvalto::designer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    Value record;
    try {
        record = Value::parse(std::string(reinterpret_cast<const char*>(data), size),
                              [](int depth, Value::parse_event_t, Value&) {
                                  if (depth > 64) throw std::runtime_error("too deep");
                                  return true;
                              });
    } catch (const std::exception&) {
        return 0;
    }
    if (!record.is_object()) return 0;
    try {
        ManualClock clock;
        DesignerEditor editor{DesignerDocument(record), clock};
        clock.advance(std::chrono::milliseconds(100));
        editor.tick();
        for (ElementId id : std::vector<ElementId>(editor.document().decoration_ids())) {
            editor.select(id);
            editor.copy_selected();
            editor.paste();
            editor.duplicate_selected();
            editor.nudge(1, 1);
        }
        if (!editor.document().field_ids().empty()) {
            editor.select(editor.document().field_ids().front());
            editor.duplicate_selected();
            editor.delete_fields_like(editor.document().field_ids().front());
        }
        // Every row of the first elements' panels, with plain, odd and offered values.
        std::vector<ElementId> elements(editor.document().decoration_ids());
        elements.insert(elements.end(), editor.document().field_ids().begin(), editor.document().field_ids().end());
        if (elements.size() > 8) elements.resize(8);
        for (ElementId id : elements) {
            if (!editor.document().kind_of(id)) continue;
            editor.select(id);
            const PropertyModel model = property_model(editor.document(), id);
            for (const PropertyRow& row : model.rows) {
                std::vector<std::string> values = {"12", "-3,5", "", "۱۲۰", "1:2"};
                for (const auto& c : row.choices) values.push_back(c.word);
                for (const auto& b : row.buttons) values.push_back(b.value);
                for (const auto& v : values) edit_property(editor, id, row.key, v);
                edit_property(editor, id, row.key, "0.5", EditMode::Live);
                finish_live_edit(editor, id, row.key);
            }
        }
        for (const LayerRow& row : layer_rows(editor.document())) {
            move_layer(editor, row.id, +1);
            move_layer(editor, row.id, -1);
        }
        editor.find_item_at({10, 10});
        // The canvas: a few gestures, then the page drawn into a small view.
        CanvasResources resources;
        QImage view(240, 180, QImage::Format_RGB32);
        for (double zoom : {1.0, 3.0}) {
            editor.set_zoom(zoom);
            for (const auto& [x, y] : {std::pair{60.0, 60.0}, {300.0, 10.0}, {10.0, 300.0}, {150.0, 150.0}}) {
                PointerInput in;
                in.view_x = x;
                in.view_y = y;
                editor.on_pointer(in);
                in.action = PointerAction::Move;
                in.view_x += 37;
                in.view_y += 23;
                editor.on_pointer(in);
                in.action = PointerAction::Release;
                editor.on_pointer(in);
            }
            const DisplayList list = build_canvas_display(editor, CanvasView{view.size(), QPoint(0, 0)}, resources);
            view.fill(0);
            render_canvas(view, QPoint(0, 0), list);
        }
        editor.set_page_setting("size", "Custom");
        editor.set_custom_size("100", "50");
        editor.set_page_setting("size", "A3");
        apply_image_position(editor.document());
        editor.clear_guides();
        while (editor.undo().any()) {
        }
        while (editor.redo().any()) {
        }
        const Value collected = editor.collect();
        (void)validate_for_save(collected, true, [](const std::string&) { return false; });
        (void)collected.dump(2);
    } catch (const std::invalid_argument&) {
        // A record that is no object is refused on loading.
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written back; the save reports it.
    }
    return 0;
}
