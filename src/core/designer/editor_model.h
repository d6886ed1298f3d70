#pragma once
// The designer's editing engine: the document being edited with the state
// around it (tool, selection, zoom, grid and ruler switches, guides,
// clipboard, gesture state, undo history) and the operations of the
// canvas's keys, the window's shortcuts, the field list and the page
// settings. It takes plain input structs and answers with the parts of the
// window that must be redrawn; it never touches a widget. Its timers (the
// first undo snapshot, the throttled drag redraw, the nudge snapshot) run on
// an injected clock: the window arms one toolkit timer for
// `next_timer_due()` and calls `tick()`, tests advance a `ManualClock`.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/designer/designer_document.h"
#include "core/designer/history_manager.h"
#include "core/records/value.h"

namespace mirvalto::designer {

// ---------------------------------------------------------------------------
// Clock

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::milliseconds now() const = 0;
};

class SteadyClock final : public Clock {
public:
    std::chrono::milliseconds now() const override;
};

// Time that moves only when told to (tests).
class ManualClock final : public Clock {
public:
    std::chrono::milliseconds now() const override { return now_; }
    void advance(std::chrono::milliseconds by) { now_ += by; }

private:
    std::chrono::milliseconds now_{0};
};

// ---------------------------------------------------------------------------
// What must be redrawn

enum RedrawPart : unsigned {
    RedrawCanvas = 1u << 0,
    RedrawLayers = 1u << 1,
    RedrawProperties = 1u << 2,
    RedrawFieldList = 1u << 3,
    RedrawPageSettings = 1u << 4,  // the page-settings section is built again
    RedrawToolsBar = 1u << 5,      // the tools bar highlights `tool()`
    RedrawIdentity = 1u << 6,      // id, name or description changed
};

struct Redraw {
    unsigned parts = 0;

    bool has(RedrawPart part) const { return (parts & part) != 0; }
    bool any() const { return parts != 0; }
    Redraw& operator|=(const Redraw& other) {
        parts |= other.parts;
        return *this;
    }
    friend Redraw operator|(Redraw a, const Redraw& b) { return a |= b; }
    bool operator==(const Redraw&) const = default;
};
inline constexpr Redraw redraw_of(unsigned parts) { return Redraw{parts}; }
// After undo and redo every view is rebuilt from the document.
inline constexpr unsigned REDRAW_ALL =
    RedrawCanvas | RedrawLayers | RedrawProperties | RedrawFieldList | RedrawPageSettings;

// ---------------------------------------------------------------------------
// Inputs

enum class Tool { Select, Rect, Ellipse, Line, Image, Logo, Field, Paragraph, FormField, MainImage };
// "select", "rect", ..., "form_field", "main_image".
const char* tool_key(Tool tool);
std::optional<Tool> tool_from_key(std::string_view key);

struct PagePoint {
    double x = 0, y = 0;
    bool operator==(const PagePoint&) const = default;
};

// A key press as the toolkit reports it. Commands are recognised by the
// Windows virtual-key code, the key-symbol number or the key's name, so they
// act under a Persian keyboard layout too.
struct KeyInput {
    int virtual_key = 0;   // Windows VK code of the key (0: unknown)
    int keysym = 0;        // key-symbol number (0: unknown)
    std::string key_name;  // e.g. "z", "ض", "Delete", "Left", "space"
    bool control = false;
    bool shift = false;
    bool release = false;  // a key release (space and Shift only)
};

enum class Command {
    None, Undo, Redo, Copy, Cut, Paste, Duplicate, Delete, Escape, NudgeLeft, NudgeRight, NudgeUp, NudgeDown
};
// The command a key press means, as the canvas reads it: Control with the
// letters Z, Y, D, C, X, V in any layout; Delete or BackSpace; the arrows;
// Escape.
Command recognise_command(const KeyInput& key);

struct KeyResult {
    Redraw redraw;
    bool consumed = false;  // the key goes no further
};

struct WheelInput {
    int delta = 0;  // > 0 zooms in
};

// A pointer event on the canvas, in window pixels of the view plus the
// view's scroll, which the canvas turns into page points.
enum class PointerButton { Primary, Middle, Secondary, None };
enum class PointerAction { Press, Move, Release };
struct PointerInput {
    PointerButton button = PointerButton::Primary;
    PointerAction action = PointerAction::Press;
    double view_x = 0, view_y = 0;
    double scroll_x = 0, scroll_y = 0;
    bool shift = false;
};

// ---------------------------------------------------------------------------
// State

struct Guide {
    long long id = 0;
    std::string orientation;  // "h" or "v"
    double position = 0;      // points from the top (h) or left (v) page edge
    bool operator==(const Guide&) const = default;
};

// The state of a pointer gesture (what the canvas is doing between a press
// and its release).
struct GestureState {
    std::optional<PagePoint> drag_start;
    bool is_dragging = false;
    bool drag_moved = false;
    double drag_threshold = 3.0;  // page points before a move starts
    bool is_resizing = false;
    std::string resize_handle;  // "nw", "n", ..., "w"
    struct ResizeStart {
        PagePoint pointer;
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<ResizeStart> resize_start;
    bool is_panning = false;
    std::optional<PagePoint> pan_start;  // window pixels
    bool space_pressed = false;
    bool shift_pressed = false;
    struct GuideDrag {
        bool is_new = false;
        std::string orientation;
        std::optional<long long> guide_id;  // the guide being moved
        std::optional<double> preview_pos;
        PagePoint start_view;
        double orig_pos = 0;
    };
    std::optional<GuideDrag> guide_drag;
    // The far corner of a shape being drawn (page points, snapped).
    std::optional<PagePoint> rubber_end;
};

struct ViewOptions {
    double zoom = 1.0;  // pixels per point, 0.3 .. 3.0
    bool show_grid = false;
    bool snap_to_grid = false;
    bool show_rulers = true;
    bool show_guides = true;
    bool snap_to_guides = true;
};

inline constexpr double MAX_CANVAS_PAGE_SIDE = 14400;  // points
inline constexpr double MIN_ZOOM = 0.3;
inline constexpr double MAX_ZOOM = 3.0;
inline constexpr std::chrono::milliseconds INITIAL_SNAPSHOT_DELAY{100};
inline constexpr std::chrono::milliseconds DRAG_REDRAW_DELAY{16};
inline constexpr std::chrono::milliseconds NUDGE_SNAPSHOT_DELAY{400};

using HistoryManager = HistoryList<DocumentSnapshot>;

// What a pointer event asks of the canvas beside redrawing.
struct GestureResult {
    Redraw redraw;
    // Panning: scroll the view by this many pixels on each axis.
    std::optional<PagePoint> scroll_by;
    // A secondary press: open the context menu at the pointer.
    bool context_menu = false;
    // A new text field or paragraph on a page with several product-image
    // slots: open the field editor on it.
    ElementId edit_field = no_element;
};

// The pointer's look over the canvas.
enum class CursorKind {
    Arrow, Crosshair, Move, Hand,
    SizeVertical,    // across a horizontal guide, over the top ruler
    SizeHorizontal,  // across a vertical guide, over the left ruler
    TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left,
};

// The entries of the canvas's context menu, in order.
enum class ContextAction { Copy, Cut, Paste, Duplicate, Delete, BringForward, SendBackward, ToggleGuides, ClearGuides };
struct ContextMenuEntry {
    ContextAction action;
    std::string label;     // Persian
    std::string key_hint;  // "Ctrl+C", ...; "" for none
    bool enabled = false;
    bool separator_before = false;
};

// ---------------------------------------------------------------------------
// Rules used by the editor and by the panels

// A free field id made from `base`: its last "_" part dropped (the whole base
// kept when nothing would be left), then the first of base_1, base_2, ...
// that no field has (product_name gives product_1).
std::string unique_field_id(const std::string& base, const Value& fields);
// The label of a duplicated field: trailing digits (Persian and
// Arabic-Indic count) become their value plus one in Latin digits, else " 2".
std::string next_label(const std::string& label);
// The first "main_image_<k>" (k from 0) that no slot has.
std::string free_slot_id(const Value& decorations);
// The 0-based product-image slot for a page point: none with fewer than two
// slots; else the first slot whose box holds the point, else the nearest
// box centre.
std::optional<int> infer_nearest_image_slot(const Value& decorations, PagePoint point);

// ---------------------------------------------------------------------------

class DesignerEditor {
public:
    // Takes the document and captures its state as the first undo snapshot,
    // which is added after INITIAL_SNAPSHOT_DELAY (or at once before any
    // other snapshot).
    DesignerEditor(DesignerDocument document, const Clock& clock, std::size_t max_history = 50);

    DesignerDocument& document() { return document_; }
    const DesignerDocument& document() const { return document_; }
    const HistoryManager& history() const { return history_; }

    // The record to save or export: the guides written into
    // `config.editor.guides`, everything else as it stands.
    Value collect();

    // --- tool, selection, view ----------------------------------------------
    Tool tool() const { return tool_; }
    ElementId selection() const { return selection_; }
    const ViewOptions& view() const { return view_; }
    const GestureState& gesture() const { return gesture_; }
    GestureState& gesture() { return gesture_; }
    bool has_clipboard() const { return clipboard_.has_value(); }

    // Ends any drag or resize; the selection stays.
    Redraw set_tool(Tool tool);
    // Back to the select tool (after an element was placed, on Escape).
    Redraw return_to_select_tool();
    Redraw select(ElementId id);
    Redraw clear_selection();
    Redraw set_zoom(double zoom);
    Redraw on_wheel(const WheelInput& wheel);
    Redraw toggle_grid();
    Redraw toggle_rulers();
    // Flips grid snapping and turns guide snapping on.
    Redraw toggle_snap();

    // --- guides -------------------------------------------------------------
    const std::vector<Guide>& guides() const { return guides_; }
    long long next_guide_id() const { return next_guide_id_; }
    // A new guide with the next id; the record is written by
    // `sync_guides_to_template` when the gesture ends.
    const Guide& add_guide(const std::string& orientation, double position);
    // The guide of that id, or null.
    Guide* find_guide(long long id);
    bool remove_guide(long long id);
    // Reads the guides again from the record.
    void load_guides();
    // Writes the guides into `config.editor.guides`.
    void sync_guides_to_template();
    Redraw toggle_guides();
    // Removes every guide (one undo step); nothing without guides.
    Redraw clear_guides();

    // --- history ------------------------------------------------------------
    // An undo snapshot of the state as it stands, after an edit.
    void save_state(const std::string& action = "change");
    bool can_undo() const { return history_.can_undo(); }
    bool can_redo() const { return history_.can_redo(); }
    Redraw undo();
    Redraw redo();

    // --- keys and commands --------------------------------------------------
    KeyResult on_key(const KeyInput& key);
    // One command as the window's shortcuts call it.
    Redraw run(Command command);
    Redraw copy_selected();
    Redraw cut_selected();
    // At a page point (the context menu), else 20 points on from the copied
    // element.
    Redraw paste(std::optional<PagePoint> at = std::nullopt);
    // Select tool only.
    Redraw duplicate_selected();
    Redraw delete_selected();
    Redraw delete_element(ElementId id);
    Redraw reorder_selected(int direction);
    Redraw escape();
    // The top-most element under a page point: fields (last first) before
    // decorations (last first); lines and polygons are never hit.
    ElementId find_item_at(PagePoint point) const;
    // Moves an element (a field with every field of the same id); no snapshot.
    void move_element(ElementId id, double dx, double dy);
    // Arrow keys: 1 point, 10 with Shift; one `nudge` snapshot 400 ms after
    // the last of a run.
    Redraw nudge(double dx, double dy);

    // --- field list ---------------------------------------------------------
    // The list's add button: a new text field (no undo step; the editor opens).
    ElementId add_list_field();
    // Deletes every field with the same `id` as this one (no undo step).
    Redraw delete_fields_like(ElementId field);
    // A live change in the field editor.
    Redraw field_changed();
    // The field editor saved: fields normalised, rows rebuilt.
    Redraw fields_saved();

    // --- page settings and identity -----------------------------------------
    Redraw set_page_setting(const std::string& key, const std::string& value);
    Redraw set_custom_size(const std::string& width_mm, const std::string& height_mm, bool* written = nullptr);
    Redraw set_background_image(const std::string& absolute_path);
    Redraw remove_background_image();
    Redraw set_identity(const std::string& id, const std::string& name);

    // --- timers -------------------------------------------------------------
    // Asks for one canvas redraw within DRAG_REDRAW_DELAY.
    void request_drag_redraw();
    // Runs the timers that are due.
    Redraw tick();
    // When the next timer is due (none pending: none).
    std::optional<std::chrono::milliseconds> next_timer_due() const;
    // Cancels every pending timer (the window closes).
    void cleanup();

    // --- the canvas: pointer gestures, creation, guide editing --------------
    // The page size in points, as the preview and the PDF writer take it
    // (held within 1 and MAX_CANVAS_PAGE_SIDE).
    PagePoint page_size() const;
    // A pointer event on the canvas (press, motion with a button, release).
    GestureResult on_pointer(const PointerInput& input);
    // The cursor over the canvas for a motion without a button; none while
    // a move or resize is under way (the cursor stays as it is).
    std::optional<CursorKind> cursor_for(const PointerInput& hover) const;
    // The page point of a pointer event, unsnapped.
    PagePoint page_point(const PointerInput& input) const;
    // Grid snapping (when on) and then guide snapping of a page point.
    PagePoint snap_point(PagePoint raw) const;
    // Guides shown, guide snapping on and at least one guide.
    bool guides_active() const;
    // The selected record resizing acts on, or no element.
    ElementId resize_target() const;
    // Moves the selection so that its edges lie on guides near them.
    void snap_selection_to_guides();

    // New elements (each becomes the selection with one undo step). The
    // text field and the paragraph ask for the field editor on pages with
    // several product-image slots.
    GestureResult add_text_field_at(PagePoint p);
    GestureResult add_paragraph_at(PagePoint p);
    Redraw add_form_field_at(PagePoint p);
    Redraw add_logo_at(PagePoint p);
    Redraw add_main_image_at(PagePoint p);
    Redraw create_shape(const std::string& kind, PagePoint a, PagePoint b);
    Redraw create_line(PagePoint a, PagePoint b);
    Redraw add_overlay_image(const std::string& path, int pixel_width, int pixel_height);

    // The context menu: its entries as they stand, and running one (a paste
    // goes to the point of the last secondary press).
    std::vector<ContextMenuEntry> context_menu_entries() const;
    Redraw run_context_action(ContextAction action);
    std::optional<PagePoint> context_point() const { return context_point_; }

private:
    struct Clip {
        ElementKind kind;
        Value element;
    };
    void add_pending_initial();
    Redraw restore(const DocumentSnapshot& snapshot, const char* log_line);
    ElementId place_element(const Clip& clip);

    DesignerDocument document_;
    const Clock& clock_;
    HistoryManager history_;

    Tool tool_ = Tool::Select;
    ElementId selection_ = no_element;
    ViewOptions view_;
    GestureState gesture_;
    std::vector<Guide> guides_;
    long long next_guide_id_ = 1;
    std::optional<Clip> clipboard_;

    GestureResult on_primary_press(const PointerInput& in);
    GestureResult on_primary_move(const PointerInput& in);
    GestureResult on_primary_release(const PointerInput& in);
    GestureResult on_secondary_press(const PointerInput& in);
    Redraw finish_guide_drag(const PointerInput& in);
    Redraw added_field(ElementId id, const char* action);
    GestureResult add_text_kind_at(PagePoint p, bool paragraph);

    std::optional<PagePoint> context_point_;
    std::optional<DocumentSnapshot> pending_initial_;
    std::optional<std::chrono::milliseconds> initial_due_, drag_redraw_due_, nudge_due_;
};

}  // namespace mirvalto::designer
