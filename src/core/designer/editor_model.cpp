/*
 * Applies the designer's edits to one document and answers each call with the window parts to
 * redraw. A key press goes from on_key through recognise_command to an operation, which acts on
 * the document, the selection or the clipboard. Operations that form an undo step call save_state
 * after the change; field-list and page-setting edits leave the history alone. Guides exist both
 * in guides_ and in the record, so they must be synced before a snapshot and loaded again after a
 * restore. The three timers are just stored deadlines, and nothing happens on them until tick is
 * called.
 */
#include "core/designer/editor_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/designer/field_rules.h"
#include "core/designer/page_settings.h"
#include "core/designer/record_values.h"
#include "core/logging/logger.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

namespace {

using std::chrono::milliseconds;

// The parts that show an element's own data. Operations that can add or remove fields add
// RedrawFieldList themselves.
constexpr unsigned ELEMENT_VIEWS = RedrawCanvas | RedrawLayers | RedrawProperties;

// Shifts a position map or, lacking one, every point.
void shift_element(Value& e, double dx, double dy) {
    // A position object wins: when it exists, any points array is left as it is. An element with
    // neither is not changed, so callers that need a field to move create the position first.
    if (e.contains("position") && e["position"].is_object()) {
        Value& p = e["position"];
        p["x"] = number_key(p, "x") + dx;
        p["y"] = number_key(p, "y") + dy;
    } else if (e.contains("points") && e["points"].is_array()) {
        for (auto& pt : e["points"]) {
            // Entries that are not objects are skipped, so one malformed point does not stop the
            // others from moving.
            if (!pt.is_object()) continue;
            pt["x"] = number_key(pt, "x") + dx;
            pt["y"] = number_key(pt, "y") + dy;
        }
    }
}

// Any one match is enough. With Shift held the toolkit may report "Z", which still matches because
// the name is lowered before the comparison.
bool is_command_letter(const KeyInput& k, int vk, int keysym, std::initializer_list<const char*> names) {
    if (k.virtual_key == vk || k.keysym == keysym) return true;
    const std::string name = ascii_lower(k.key_name);
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

bool name_is(const KeyInput& k, std::initializer_list<const char*> names) {
    const std::string name = ascii_lower(k.key_name);
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// An empty string counts as no digits, which is how next_label recognises a label without a
// trailing number.
bool digits_only(const std::u32string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

}  // namespace

// The steady clock never goes backwards when the system time is changed, but its epoch is
// arbitrary. Only differences and comparisons between its readings mean anything.
std::chrono::milliseconds SteadyClock::now() const {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

const char* tool_key(Tool tool) {
    switch (tool) {
        case Tool::Select: return "select";
        case Tool::Rect: return "rect";
        case Tool::Ellipse: return "ellipse";
        case Tool::Line: return "line";
        case Tool::Image: return "image";
        case Tool::Logo: return "logo";
        case Tool::Field: return "field";
        case Tool::Paragraph: return "paragraph";
        case Tool::FormField: return "form_field";
        case Tool::MainImage: return "main_image";
    }
    // Reached only for a value outside the enumerators; it then reads as the select tool.
    return "select";
}

// Compares against tool_key, so the two directions cannot disagree on a spelling. A new tool needs
// both a case there and an entry in this list, otherwise its key is never found.
std::optional<Tool> tool_from_key(std::string_view key) {
    for (Tool t : {Tool::Select, Tool::Rect, Tool::Ellipse, Tool::Line, Tool::Image, Tool::Logo, Tool::Field,
                   Tool::Paragraph, Tool::FormField, Tool::MainImage})
        if (key == tool_key(t)) return t;
    return std::nullopt;
}

Command recognise_command(const KeyInput& k) {
    if (k.release) return Command::None;
    // Control counts as held either by the flag or when the key's own name mentions it.
    const bool control = k.control || ascii_lower(k.key_name).find("control") != std::string::npos ||
                         ascii_lower(k.key_name).find("ctrl") != std::string::npos;
    if (control) {
        // Shift decides between the two: Control+Z undoes and Control+Shift+Z redoes. Shift is not
        // looked at for the other letters.
        if (is_command_letter(k, 90, 122, {"z", "ز", "ظ"})) return k.shift ? Command::Redo : Command::Undo;
        if (is_command_letter(k, 89, 121, {"y", "ي", "ى"})) return Command::Redo;
        if (is_command_letter(k, 68, 100, {"d", "د"})) return Command::Duplicate;
        if (is_command_letter(k, 67, 99, {"c", "ض"})) return Command::Copy;
        if (is_command_letter(k, 88, 120, {"x", "س"})) return Command::Cut;
        if (is_command_letter(k, 86, 118, {"v", "ر"})) return Command::Paste;
    }
    // Control with a key not matched above falls through to here, so Control+Left still nudges and
    // Control+Delete still deletes.
    if (k.virtual_key == 46 || k.virtual_key == 8 || name_is(k, {"delete", "del", "backspace", "back"}))
        return Command::Delete;
    if (k.virtual_key == 37 || name_is(k, {"left"})) return Command::NudgeLeft;
    if (k.virtual_key == 39 || name_is(k, {"right"})) return Command::NudgeRight;
    if (k.virtual_key == 38 || name_is(k, {"up"})) return Command::NudgeUp;
    if (k.virtual_key == 40 || name_is(k, {"down"})) return Command::NudgeDown;
    if (k.virtual_key == 27 || name_is(k, {"escape"})) return Command::Escape;
    return Command::None;
}

// ---------------------------------------------------------------------------
// Rules

std::string unique_field_id(const std::string& base_in, const Value& fields) {
    std::string base = base_in;
    const std::size_t cut = base.rfind('_');
    // A leading underscore is not a cut point, so "_x" keeps its whole text and gives "_x_1". Only
    // the last part goes: "a_b_3" is cut to "a_b" and gives "a_b_1" when that is free.
    if (cut != std::string::npos && cut > 0) base = base.substr(0, cut);
    for (long long n = 1;; ++n) {
        const std::string candidate = base + "_" + std::to_string(n);
        bool taken = false;
        // Numbers are tried from 1 each time, so gaps are filled: with price_1 and price_3
        // present, a copy of price_3 becomes price_2. The loop ends because a finite list cannot
        // hold every number.
        if (fields.is_array())
            for (const auto& f : fields) taken = taken || text_at(f, "id") == candidate;
        if (!taken) return candidate;
    }
}

std::string next_label(const std::string& label) {
    // The digits are looked for in the converted text, but the prefix is cut from the original, so
    // the rest of the label keeps its own characters. This relies on the conversion keeping the
    // number of code points, since start indexes both strings.
    const std::u32string latin = utf8_to_u32(to_latin_digits(label));
    std::size_t start = latin.size();
    while (start > 0 && latin[start - 1] >= U'0' && latin[start - 1] <= U'9') --start;
    const std::u32string digits = latin.substr(start);
    // More than 17 digits are treated as plain text, which keeps the sum below within a long long.
    // A label without trailing digits also ends here, so "Price" becomes "Price 2".
    if (!digits_only(digits) || digits.size() > 17) return label + " 2";
    long long v = 0;
    for (char32_t c : digits) v = v * 10 + static_cast<long long>(c - U'0');
    const std::u32string original = utf8_to_u32(label);
    // Leading zeros are not kept: "Item 007" becomes "Item 8", and "Item 09" becomes "Item 10".
    return u32_to_utf8(original.substr(0, start)) + std::to_string(v + 1);
}

std::string free_slot_id(const Value& decorations) {
    // The lowest free number is used, so with main_image_0 and main_image_2 present the result is
    // main_image_1. Only decorations of the main_image type can occupy an id.
    for (long long k = 0;; ++k) {
        const std::string candidate = "main_image_" + std::to_string(k);
        bool taken = false;
        if (decorations.is_array())
            for (const auto& d : decorations)
                taken = taken || (text_at(d, "type") == "main_image" && text_at(d, "id") == candidate);
        if (!taken) return candidate;
    }
}

// The returned number is the position among the main_image decorations in list order, not an index
// into all decorations and not the number inside the slot's id. Reordering those decorations
// therefore changes which slot a number means.
std::optional<int> infer_nearest_image_slot(const Value& decorations, PagePoint p) {
    std::vector<const Value*> slot_list;
    if (decorations.is_array())
        for (const auto& d : decorations)
            if (text_at(d, "type") == "main_image") slot_list.push_back(&d);
    if (slot_list.size() < 2) return std::nullopt;
    auto box = [](const Value& d) {
        const Value pos = d.contains("position") ? d["position"] : Value::object();
        const Value size = d.contains("size") ? d["size"] : Value::object();
        return std::array<double, 4>{number_key(pos, "x"), number_key(pos, "y"), number_key(size, "width"),
                                     number_key(size, "height")};
    };
    for (std::size_t i = 0; i < slot_list.size(); ++i) {
        const auto b = box(*slot_list[i]);
        // Edges belong to the box, and where boxes overlap the first in list order wins. A box
        // without a positive width and height cannot hold a point, but it still takes part in the
        // distance search below.
        if (b[2] > 0 && b[3] > 0 && p.x >= b[0] && p.x <= b[0] + b[2] && p.y >= b[1] && p.y <= b[1] + b[3])
            return static_cast<int>(i);
    }
    int best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < slot_list.size(); ++i) {
        const auto b = box(*slot_list[i]);
        const double d = std::hypot(b[0] + b[2] / 2 - p.x, b[1] + b[3] / 2 - p.y);
        // The strict comparison keeps the earlier slot on a tie. For boxes of 100 by 100 at (0, 0)
        // and (200, 0), the point (150, 50) is 100 from both centres and gets slot 0.
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Editor

DesignerEditor::DesignerEditor(DesignerDocument document, const Clock& clock, std::size_t max_history)
    : document_(std::move(document)), clock_(clock), history_(max_history) {
    // Normalising comes before the snapshot, so undoing back to the start gives the same
    // normalised fields. The snapshot is captured now and only added later, so an edit made during
    // the delay cannot leak into the opening state.
    document_.normalize_fields();
    load_guides();
    pending_initial_ = document_.snapshot();
    initial_due_ = clock_.now() + INITIAL_SNAPSHOT_DELAY;
}

Value DesignerEditor::collect() {
    // Guide edits change only guides_ until they are synced, so the record would hold an older
    // list without this step.
    sync_guides_to_template();
    return document_.to_record();
}

// Only drag, resize and rubber-band state is dropped. Panning, a guide drag and the Space and
// Shift flags carry on under the new tool.
Redraw DesignerEditor::set_tool(Tool tool) {
    tool_ = tool;
    gesture_.is_resizing = false;
    gesture_.resize_handle.clear();
    gesture_.resize_start.reset();
    gesture_.is_dragging = false;
    gesture_.drag_start.reset();
    gesture_.rubber_end.reset();
    return redraw_of(RedrawCanvas | RedrawToolsBar);
}

Redraw DesignerEditor::return_to_select_tool() {
    tool_ = Tool::Select;
    return redraw_of(RedrawToolsBar);
}

Redraw DesignerEditor::select(ElementId id) {
    // An id the document does not know clears the selection instead of being stored, so selection_
    // names an element that existed when it was chosen.
    selection_ = document_.kind_of(id) ? id : no_element;
    return redraw_of(RedrawCanvas | RedrawProperties);
}

Redraw DesignerEditor::clear_selection() {
    selection_ = no_element;
    return redraw_of(RedrawCanvas | RedrawProperties);
}

Redraw DesignerEditor::set_zoom(double zoom) {
    // A zoom that is not finite is ignored. NaN would pass through clamp unchanged and end up in
    // view_.zoom.
    if (!std::isfinite(zoom)) return {};
    view_.zoom = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    return redraw_of(RedrawCanvas);
}

Redraw DesignerEditor::on_wheel(const WheelInput& wheel) {
    // Steps multiply, so one notch in and one out cancel except at the limits: 2.9 goes to 3.19,
    // is held at 3.0, and the next notch out gives about 2.73.
    return set_zoom(wheel.delta > 0 ? view_.zoom * 1.1 : view_.zoom / 1.1);
}

Redraw DesignerEditor::toggle_grid() {
    view_.show_grid = !view_.show_grid;
    return redraw_of(RedrawCanvas | RedrawToolsBar);
}

Redraw DesignerEditor::toggle_rulers() {
    view_.show_rulers = !view_.show_rulers;
    return redraw_of(RedrawCanvas | RedrawToolsBar);
}

Redraw DesignerEditor::toggle_snap() {
    view_.snap_to_grid = !view_.snap_to_grid;
    view_.snap_to_guides = true;
    return redraw_of(RedrawToolsBar);
}

void DesignerEditor::load_guides() {
    guides_.clear();
    long long largest = 0;
    try {
        // The loop reads every entry with a fixed type. If one entry throws, the whole list is
        // dropped, so guides_ is never left half loaded.
        const Value list = read_editor_guides(document_.record()["config"]);
        for (const auto& g : list) {
            Guide guide{g["id"].get<long long>(), g["orientation"].get<std::string>(), g["position"].get<double>()};
            largest = std::max(largest, guide.id);
            guides_.push_back(std::move(guide));
        }
    } catch (const std::exception& e) {
        guides_.clear();
        largest = 0;
        app_logger().debug(std::string("بارگذاری guides ناموفق: ") + e.what());
    }
    // New ids continue after the largest one loaded: ids 2 and 7 give 8 next, and an empty list
    // gives 1.
    next_guide_id_ = largest + 1;
}

// The reference points into the vector, so it is valid only until guides are next added, removed
// or loaded. The same holds for the pointer from find_guide.
const Guide& DesignerEditor::add_guide(const std::string& orientation, double position) {
    guides_.push_back(Guide{next_guide_id_++, orientation, position});
    return guides_.back();
}

Guide* DesignerEditor::find_guide(long long id) {
    for (auto& g : guides_)
        if (g.id == id) return &g;
    return nullptr;
}

bool DesignerEditor::remove_guide(long long id) {
    const auto before = guides_.size();
    std::erase_if(guides_, [id](const Guide& g) { return g.id == id; });
    return guides_.size() != before;
}

void DesignerEditor::sync_guides_to_template() {
    Value list = Value::array();
    for (const auto& g : guides_) list.push_back(Value{{"id", g.id}, {"orientation", g.orientation}, {"position", g.position}});
    // The stored list is replaced as a whole, so removed guides disappear from the record too.
    document_.block("editor")["guides"] = std::move(list);
}

Redraw DesignerEditor::toggle_guides() {
    view_.show_guides = !view_.show_guides;
    return redraw_of(RedrawCanvas);
}

Redraw DesignerEditor::clear_guides() {
    if (guides_.empty()) return {};
    guides_.clear();
    // The sync must come before save_state, because a snapshot is taken from the document and
    // would otherwise still hold the removed guides.
    sync_guides_to_template();
    save_state("clear_guides");
    return redraw_of(RedrawCanvas);
}

void DesignerEditor::add_pending_initial() {
    if (!pending_initial_) return;
    history_.add_state(std::move(*pending_initial_), "initial");
    // Moving the snapshot out does not empty the optional. Without this reset the next call would
    // add a moved-from state to the history.
    pending_initial_.reset();
    initial_due_.reset();
}

void DesignerEditor::save_state(const std::string& action) {
    // The opening state comes first even when an edit beats its timer.
    add_pending_initial();
    // The snapshot holds the state after the edit, so callers change the document first. Undo then
    // returns to the entry before it.
    history_.add_state(document_.snapshot(), action);
}

Redraw DesignerEditor::restore(const DocumentSnapshot& s, const char* log_line) {
    document_.restore(s);
    // The same normalising as at construction, so later operations find the fields in the form
    // they expect.
    document_.normalize_fields();
    // The selected element may not exist in the restored state.
    selection_ = no_element;
    // guides_ is a separate copy. Without loading it again, the next sync would write the guides
    // from before the undo over the restored ones.
    load_guides();
    app_logger().info(log_line);
    return redraw_of(REDRAW_ALL);
}

Redraw DesignerEditor::undo() {
    if (!history_.can_undo()) {
        app_logger().debug("⚠️ Cannot undo");
        return {};
    }
    const auto state = history_.undo();
    return state ? restore(*state, "✅ Undo performed") : Redraw{};
}

Redraw DesignerEditor::redo() {
    if (!history_.can_redo()) {
        app_logger().debug("⚠️ Cannot redo");
        return {};
    }
    const auto state = history_.redo();
    return state ? restore(*state, "✅ Redo performed") : Redraw{};
}

KeyResult DesignerEditor::on_key(const KeyInput& key) {
    const std::string name = ascii_lower(key.key_name);
    if (name == "space") {
        // Space is tracked on both press and release and is consumed either way. Shift is tracked
        // too but passed on.
        gesture_.space_pressed = !key.release;
        return {{}, true};
    }
    if (name == "shift_l" || name == "shift_r" || name == "shift") {
        gesture_.shift_pressed = !key.release;
        return {{}, false};
    }
    if (key.release) return {};
    // Every other press refreshes the flag, so a Shift release that never arrived here does not
    // leave the arrows moving 10 points at a time.
    gesture_.shift_pressed = key.shift;
    const Command c = recognise_command(key);
    switch (c) {
        case Command::None: return {};
        case Command::Duplicate:
            // Duplicate is consumed even when it does nothing, while Delete without a selection or
            // under another tool is left for others to handle. The remaining commands are consumed
            // whatever they do.
            if (selection_ == no_element || tool_ != Tool::Select) return {{}, true};
            return {duplicate_selected(), true};
        case Command::Delete:
            if (selection_ == no_element || tool_ != Tool::Select) return {};
            return {delete_selected(), true};
        default: return {run(c), true};
    }
}

Redraw DesignerEditor::run(Command c) {
    // Shift comes from the gesture state, not from the command, so on_key has to store it before
    // calling here.
    const double step = gesture_.shift_pressed ? 10.0 : 1.0;
    switch (c) {
        case Command::Undo: return undo();
        case Command::Redo: return redo();
        case Command::Copy: return copy_selected();
        case Command::Cut: return cut_selected();
        case Command::Paste: return paste();
        case Command::Duplicate: return duplicate_selected();
        case Command::Delete: return delete_selected();
        case Command::Escape: return escape();
        case Command::NudgeLeft: return nudge(-step, 0);
        case Command::NudgeRight: return nudge(step, 0);
        case Command::NudgeUp: return nudge(0, -step);
        case Command::NudgeDown: return nudge(0, step);
        case Command::None: break;
    }
    return {};
}

Redraw DesignerEditor::copy_selected() {
    const Value* e = document_.find(selection_);
    if (!e) return {};
    clipboard_ = Clip{*document_.kind_of(selection_), *e};
    app_logger().debug("Clipboard: copied item");
    return {};
}

Redraw DesignerEditor::cut_selected() {
    if (!document_.find(selection_)) return {};
    // The copy must come first, since the element can no longer be found once it is deleted.
    copy_selected();
    return delete_selected();
}

// Gives the element a free id before adding it, so it does not share one with its source. Fields
// are numbered by unique_field_id and product images by free_slot_id; other decorations keep the
// id they have.
ElementId DesignerEditor::place_element(const Clip& clip) {
    Value e = clip.element;
    if (clip.kind == ElementKind::Field) {
        e["id"] = unique_field_id(text_at(e, "id"), document_.fields());
        const ElementId id = document_.add_field(std::move(e));
        document_.normalize_fields();
        return id;
    }
    if (text_at(e, "type") == "main_image") e["id"] = free_slot_id(document_.decorations());
    return document_.add_decoration(std::move(e));
}

Redraw DesignerEditor::paste(std::optional<PagePoint> at) {
    if (!clipboard_) return {};
    try {
        // Positions are changed on a local Clip, so a paste that fails before the end leaves the
        // clipboard as it was.
        Clip clip = *clipboard_;
        Value& e = clip.element;
        if (at) {
            // Fields, elements with a position and elements without points are placed by their
            // position, which is created when missing. What remains is placed by its points.
            if (clip.kind == ElementKind::Field || (e.contains("position") && e["position"].is_object()) ||
                !e.contains("points")) {
                if (!e.contains("position") || !e["position"].is_object()) e["position"] = Value::object();
                e["position"]["x"] = at->x;
                e["position"]["y"] = at->y;
            } else if (e["points"].is_array() && !e["points"].empty()) {
                const Value& first = e["points"][0];
                // The whole shape moves so that its first point lands on the target: points (10,
                // 10) and (50, 30) pasted at (100, 40) become (100, 40) and (140, 60). Both
                // offsets are worked out before the shift changes the first point.
                shift_element(e, at->x - number_key(first, "x"), at->y - number_key(first, "y"));
            }
        } else {
            if (clip.kind == ElementKind::Field && (!e.contains("position") || !e["position"].is_object()))
                e["position"] = Value::object();
            shift_element(e, 20, 20);
        }
        const ElementId id = place_element(clip);
        selection_ = id;
        // The pasted element becomes the new clip, so repeated pastes step along: one copied from
        // (100, 100) lands at (120, 120), then (140, 140). A paste at a given point leaves the
        // clip alone.
        if (!at) clipboard_ = Clip{clip.kind, *document_.find(id)};
        save_state("paste");
        tool_ = Tool::Select;
        return redraw_of(ELEMENT_VIEWS | RedrawFieldList | RedrawToolsBar);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در paste: ") + e.what());
        return {};
    }
}

Redraw DesignerEditor::duplicate_selected() {
    if (tool_ != Tool::Select) return {};
    const Value* source = document_.find(selection_);
    if (!source) return {};
    // source points into the document, so the work is done on a separate value before anything is
    // added.
    Value e = *source;
    const ElementKind kind = *document_.kind_of(selection_);
    ElementId id = no_element;
    if (kind == ElementKind::Field) {
        const std::string old_id = text_at(e, "id");
        e["id"] = unique_field_id(old_id, document_.fields());
        std::string label = text_at(e, "label");
        // An empty label falls back to the old id and then to a fixed word, so next_label has text
        // to number: "Price 2" becomes "Price 3".
        if (label.empty()) label = old_id.empty() ? std::string("فیلد") : old_id;
        e["label"] = next_label(label);
        if (!e.contains("position") || !e["position"].is_object()) e["position"] = Value::object();
        shift_element(e, 20, 20);
        // The new id is read here because e is moved into the document on the next line.
        const std::string new_id = e["id"].get<std::string>();
        id = document_.add_field(std::move(e));
        document_.normalize_fields();
        app_logger().info("✅ فیلد '" + old_id + "' تکثیر شد به '" + new_id + "'");
    } else {
        const std::string type = text_at(e, "type");
        if (type == "main_image") {
            const std::string old_id = main_image_slot_id(e);
            e["id"] = free_slot_id(document_.decorations());
            app_logger().info("✅ تصویر محصول '" + old_id + "' تکثیر شد به '" + e["id"].get<std::string>() + "'");
        } else {
            // A decoration gets a new id only if it had one. The number is counted from 0 among
            // decorations of the same type, so a copy of rect_0 becomes rect_1 when that is free.
            if (e.contains("id")) {
                for (long long k = 0;; ++k) {
                    const std::string candidate = type + "_" + std::to_string(k);
                    bool taken = false;
                    for (const auto& d : document_.decorations())
                        taken = taken || (text_at(d, "type") == type && text_at(d, "id") == candidate);
                    if (!taken) {
                        e["id"] = candidate;
                        break;
                    }
                }
            }
            app_logger().info("✅ " + type + " تکثیر شد");
        }
        shift_element(e, 20, 20);
        id = document_.add_decoration(std::move(e));
    }
    selection_ = id;
    save_state("duplicate");
    return redraw_of(ELEMENT_VIEWS | RedrawFieldList);
}

Redraw DesignerEditor::delete_element(ElementId id) {
    // The kind is read before the removal because the redraw answer needs it afterwards.
    const auto kind = document_.kind_of(id);
    if (!kind) return {};
    document_.remove(id);
    if (selection_ == id) selection_ = no_element;
    save_state("delete");
    return redraw_of(ELEMENT_VIEWS | (*kind == ElementKind::Field ? RedrawFieldList : 0u));
}

Redraw DesignerEditor::delete_selected() {
    if (selection_ == no_element) return {};
    Redraw r = delete_element(selection_);
    selection_ = no_element;
    return r | redraw_of(RedrawCanvas | RedrawProperties);
}

Redraw DesignerEditor::reorder_selected(int direction) {
    const auto kind = document_.kind_of(selection_);
    // When restack returns false, no undo step is saved and nothing is redrawn.
    if (!kind || !document_.restack(selection_, direction)) return {};
    save_state("reorder");
    return redraw_of(RedrawCanvas | (*kind == ElementKind::Decoration ? RedrawLayers : 0u));
}

Redraw DesignerEditor::escape() {
    // Escape works in two stages: the first press leaves the drawing tool and keeps the selection,
    // and the next one clears the selection.
    if (tool_ != Tool::Select) {
        tool_ = Tool::Select;
        return redraw_of(RedrawCanvas | RedrawToolsBar);
    }
    if (selection_ != no_element) return clear_selection();
    return {};
}

ElementId DesignerEditor::find_item_at(PagePoint p) const {
    auto inside = [&p](double x, double y, double w, double h) {
        return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h;
    };
    const Value& fields = document_.fields();
    // Testing i before the decrement lets the unsigned index reach 0 and stop without wrapping,
    // also for an empty list.
    for (std::size_t i = fields.size(); i-- > 0;) {
        const Value& f = fields[i];
        const std::string type = text_at(f, "type");
        FieldBounds b;
        if (type == "paragraph") {
            b = get_paragraph_bounds(f);
        } else if (type == "form_field") {
            const Value pos = f.contains("position") && f["position"].is_object() ? f["position"] : Value::object();
            const Value size = f.contains("size") && f["size"].is_object() ? f["size"] : Value::object();
            // A form field without a stored size is hit as a box of 200 by 30.
            b = {number_key(pos, "x"), number_key(pos, "y"), number_key(size, "width", 200), number_key(size, "height", 30)};
        } else {
            b = estimate_text_field_bounds(f);
        }
        if (inside(b.x, b.y, b.width, b.height)) return document_.field_at(i);
    }
    const Value& decorations = document_.decorations();
    for (std::size_t i = decorations.size(); i-- > 0;) {
        const Value& d = decorations[i];
        const std::string type = text_at(d, "type");
        const Value pos = d.contains("position") && d["position"].is_object() ? d["position"] : Value::object();
        const Value size = d.contains("size") && d["size"].is_object() ? d["size"] : Value::object();
        const double x = number_key(pos, "x"), y = number_key(pos, "y"), w = number_key(size, "width"),
                     h = number_key(size, "height");
        if (type == "rect" || type == "image" || type == "logo" || type == "main_image") {
            if (inside(x, y, w, h)) return document_.decoration_at(i);
        } else if (type == "ellipse") {
            const double rx = w / 2, ry = h / 2;
            // The point is measured from the centre in units of each radius. For a 100 by 50
            // ellipse at (0, 0), the point (100, 25) gives 1 and hits, while the corner (0, 0)
            // gives 2 and misses. Testing the radii first avoids a division by zero.
            if (rx > 0 && ry > 0 && std::pow((p.x - x - rx) / rx, 2) + std::pow((p.y - y - ry) / ry, 2) <= 1)
                return document_.decoration_at(i);
        }
    }
    return no_element;
}

void DesignerEditor::move_element(ElementId id, double dx, double dy) {
    const auto kind = document_.kind_of(id);
    if (!kind) return;
    Value& e = *document_.find(id);
    if (*kind == ElementKind::Decoration) {
        shift_element(e, dx, dy);
        return;
    }
    if (!e.contains("position") || !e["position"].is_object()) e["position"] = Value::object();
    shift_element(e, dx, dy);
    const std::string type = text_at(e, "type").empty() ? std::string("text") : text_at(e, "type");
    // On pages with several product images, moving a text field or paragraph also ties it to the
    // slot it now lies on or nearest to. A field without a type counts as text; form fields are
    // not tied.
    if ((type == "text" || type == "paragraph") && count_main_images(document_.decorations()) > 1) {
        PagePoint p{number_key(e["position"], "x"), number_key(e["position"], "y")};
        if (type == "paragraph" && e.contains("size")) {
            // A paragraph is judged by the centre of its box: at (100, 50) with a size of 200 by
            // 40 the point is (200, 70). Text fields use their position itself.
            p.x += number_key(e["size"], "width") / 2;
            p.y += number_key(e["size"], "height") / 2;
        }
        if (auto slot = infer_nearest_image_slot(document_.decorations(), p)) e["image_slot"] = *slot;
        else e.erase("image_slot");
    }
    // Fields that share the id are one field to the outputs: they move together.
    const Value position = e["position"];
    const std::string field_id = text_at(e, "id");
    for (ElementId other : document_.field_ids()) {
        Value& f = *document_.find(other);
        // The others take this field's exact position instead of the same offset, so fields that
        // had drifted apart meet again. Fields with an empty id are not treated as one group.
        if (other != id && !field_id.empty() && text_at(f, "id") == field_id) {
            if (!f.contains("position") || !f["position"].is_object()) f["position"] = Value::object();
            f["position"]["x"] = position["x"];
            f["position"]["y"] = position["y"];
        }
    }
}

Redraw DesignerEditor::nudge(double dx, double dy) {
    if (tool_ != Tool::Select || selection_ == no_element) return {};
    move_element(selection_, dx, dy);
    // Each press pushes the deadline back, so presses at 0, 100 and 200 ms give one snapshot at
    // 600 ms. Holding an arrow key therefore does not fill the history.
    nudge_due_ = clock_.now() + NUDGE_SNAPSHOT_DELAY;
    return redraw_of(RedrawCanvas);
}

ElementId DesignerEditor::add_list_field() {
    const std::size_t count = document_.fields().size();
    app_logger().debug("➕ FieldManager: افزودن فیلد جدید. تعداد فعلی: " + std::to_string(count));
    Value f = new_text_field(document_.fields());
    const std::string id = f["id"].get<std::string>();
    const ElementId element = document_.add_field(std::move(f));
    app_logger().debug("✅ FieldManager: فیلد " + id + " اضافه شد. باز کردن مودال ویرایش...");
    return element;
}

Redraw DesignerEditor::delete_fields_like(ElementId field) {
    const Value* f = document_.find(field);
    if (!f || document_.kind_of(field) != ElementKind::Field) return {};
    const std::string id = text_at(*f, "id");
    // Without this check a field with no id would take every other field without an id along with
    // it.
    if (id.empty()) return {};
    // Worked out before the deletion, because the selected field's id can no longer be looked up
    // afterwards.
    const bool selected_gone = selection_ != no_element && document_.kind_of(selection_) == ElementKind::Field &&
                               text_at(*document_.find(selection_), "id") == id;
    document_.delete_fields_with_id(id);
    if (selected_gone) selection_ = no_element;
    return redraw_of(RedrawCanvas | RedrawFieldList | RedrawProperties);
}

Redraw DesignerEditor::field_changed() { return redraw_of(RedrawCanvas | RedrawProperties); }

Redraw DesignerEditor::fields_saved() {
    document_.normalize_fields();
    return redraw_of(RedrawCanvas | RedrawFieldList | RedrawProperties);
}

Redraw DesignerEditor::set_page_setting(const std::string& key, const std::string& value) {
    update_page_setting(document_.block("page"), key, value);
    Redraw r = redraw_of(RedrawCanvas);
    if (key == "size") {
        r |= redraw_of(RedrawPageSettings);
        // The image position is applied after the new size is written, and the properties are
        // redrawn only if that call reports success.
        if (image_follows_page_size(document_) && apply_image_position(document_)) r |= redraw_of(RedrawProperties);
    }
    return r;
}

Redraw DesignerEditor::set_custom_size(const std::string& width_mm, const std::string& height_mm, bool* written) {
    const CustomSizeChange change = update_custom_size(document_.block("page"), width_mm, height_mm);
    // The flag is set for rejected input too, so the caller can tell a refusal from a change. The
    // pointer may be null.
    if (written) *written = change == CustomSizeChange::Written;
    if (change != CustomSizeChange::Written) return {};
    Redraw r = redraw_of(RedrawCanvas);
    if (image_follows_page_size(document_) && apply_image_position(document_)) r |= redraw_of(RedrawProperties);
    return r;
}

Redraw DesignerEditor::set_background_image(const std::string& absolute_path) {
    document_.block("page")["background_image"] = absolute_path;
    return redraw_of(RedrawCanvas | RedrawPageSettings);
}

Redraw DesignerEditor::remove_background_image() {
    document_.block("page").erase("background_image");
    return redraw_of(RedrawCanvas | RedrawPageSettings);
}

Redraw DesignerEditor::set_identity(const std::string& id, const std::string& name) {
    document_.set_text("id", id);
    document_.set_text("name", name);
    app_logger().info("شناسه/نام قالب تغییر یافت: id=" + id + ", name=" + name);
    return redraw_of(ELEMENT_VIEWS | RedrawIdentity);
}

void DesignerEditor::request_drag_redraw() {
    // A pending deadline is not moved: requests at 0, 5 and 10 ms give one redraw at 16 ms.
    // Pushing it back each time would starve the canvas of redraws during a steady drag.
    if (!drag_redraw_due_) drag_redraw_due_ = clock_.now() + DRAG_REDRAW_DELAY;
}

Redraw DesignerEditor::tick() {
    // One reading serves all the checks, so every timer is judged against the same moment.
    const milliseconds now = clock_.now();
    Redraw r;
    if (initial_due_ && *initial_due_ <= now) add_pending_initial();
    if (drag_redraw_due_ && *drag_redraw_due_ <= now) {
        drag_redraw_due_.reset();
        r |= redraw_of(RedrawCanvas);
    }
    if (nudge_due_ && *nudge_due_ <= now) {
        nudge_due_.reset();
        // Only the history changes here; the canvas redraw was already asked for by nudge.
        save_state("nudge");
    }
    return r;
}

std::optional<milliseconds> DesignerEditor::next_timer_due() const {
    std::optional<milliseconds> due;
    // The earliest pending deadline is returned as a clock time, not as a delay. It can already
    // have passed, so a caller that subtracts the current time may get zero or less.
    for (const auto& t : {initial_due_, drag_redraw_due_, nudge_due_})
        if (t && (!due || *t < *due)) due = t;
    return due;
}

// Nudges already made stay in the document; only their waiting undo step is dropped. The captured
// opening state is kept, so a later save_state would still add it first.
void DesignerEditor::cleanup() {
    initial_due_.reset();
    drag_redraw_due_.reset();
    nudge_due_.reset();
}

}  // namespace mirvalto::designer
