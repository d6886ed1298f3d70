// The canvas half of the designer's editor: what the pointer does in each
// tool (picking, moving, resizing by handle, drawing shapes, placing
// elements, panning), guide editing, element creation and the context menu.
#include <algorithm>
#include <cmath>

#include "core/config/config.h"
#include "core/designer/canvas_geometry.h"
#include "core/designer/editor_model.h"
#include "core/designer/element_factory.h"
#include "core/designer/field_rules.h"
#include "core/designer/record_values.h"
#include "core/logging/logger.h"
#include "core/templates/template_record.h"

namespace mirvalto::designer {

namespace {

constexpr unsigned ELEMENT_VIEWS = RedrawCanvas | RedrawLayers | RedrawProperties;

std::string number_text(long long v) { return std::to_string(v); }

std::string position_text(const Value& e) {
    const Value pos = map_key(e, "position");
    std::string text(1, '(');
    text += number_text(static_cast<long long>(number_key(pos, "x")));
    text += ", ";
    text += number_text(static_cast<long long>(number_key(pos, "y")));
    text += ')';
    return text;
}

CursorKind handle_cursor(const std::string& name) {
    if (name == "nw") return CursorKind::TopLeft;
    if (name == "n") return CursorKind::Top;
    if (name == "ne") return CursorKind::TopRight;
    if (name == "e") return CursorKind::Right;
    if (name == "se") return CursorKind::BottomRight;
    if (name == "s") return CursorKind::Bottom;
    if (name == "sw") return CursorKind::BottomLeft;
    return CursorKind::Left;
}

CursorKind across(const std::string& orientation) {
    return orientation == "h" ? CursorKind::SizeVertical : CursorKind::SizeHorizontal;
}

}  // namespace

PagePoint DesignerEditor::page_size() const {
    const auto [w, h] = get_page_size_from_template(document_.record());
    // A stored record may name any size; the canvas shows at most 14400
    // points (5 metres) a side, and a side that is no size as A4's.
    const PageSize a4 = page_preset_size("A4");
    auto side = [](double v, double fallback) {
        return std::isfinite(v) && v > 0 ? std::clamp(v, 1.0, MAX_CANVAS_PAGE_SIDE) : fallback;
    };
    return {side(w, a4.first), side(h, a4.second)};
}

PagePoint DesignerEditor::page_point(const PointerInput& in) const {
    const CanvasTransform t{view_.zoom};
    return t.to_page(in.view_x + in.scroll_x, in.view_y + in.scroll_y);
}

bool DesignerEditor::guides_active() const { return view_.snap_to_guides && view_.show_guides && !guides_.empty(); }

PagePoint DesignerEditor::snap_point(PagePoint raw) const {
    PagePoint p = snap_to_grid_point(raw, view_.snap_to_grid);
    if (guides_active()) {
        if (auto g = nearest_guide(guides_, "v", p.x)) p.x = *g;
        if (auto g = nearest_guide(guides_, "h", p.y)) p.y = *g;
    }
    return p;
}

ElementId DesignerEditor::resize_target() const {
    const Value* e = document_.find(selection_);
    if (!e) return no_element;
    const bool field = document_.kind_of(selection_) == ElementKind::Field;
    return (field ? is_resizable_field(*e) : is_resizable_decoration(*e)) ? selection_ : no_element;
}

std::optional<QRectF> resize_box_on_canvas(const DesignerEditor& editor) {
    const ElementId target = editor.resize_target();
    if (target == no_element) return std::nullopt;
    const Value& e = *editor.document().find(target);
    const bool field = editor.document().kind_of(target) == ElementKind::Field;
    const QSizeF d = field ? field_box_default(e) : QSizeF(0, 0);
    const QRectF b = element_box(e, d.width(), d.height());
    return QRectF(CanvasTransform{editor.view().zoom}.box(b.x(), b.y(), b.width(), b.height()));
}

void DesignerEditor::snap_selection_to_guides() {
    if (!guides_active()) return;
    const Value* e = document_.find(selection_);
    if (!e || !e->contains("position") || !(*e)["position"].is_object()) return;
    const std::string type = text_at(*e, "type");
    if (document_.kind_of(selection_) == ElementKind::Decoration && (type == "line" || type == "polygon")) return;
    const QRectF b = element_box(*e);
    const double sx = edge_snap_shift(guides_, "v", b.x(), b.width());
    const double sy = edge_snap_shift(guides_, "h", b.y(), b.height());
    if (sx != 0 || sy != 0) move_element(selection_, sx, sy);
}

// ---------------------------------------------------------------------------
// Pointer events

GestureResult DesignerEditor::on_pointer(const PointerInput& in) {
    if (in.button == PointerButton::Secondary) {
        return in.action == PointerAction::Press ? on_secondary_press(in) : GestureResult{};
    }
    if (in.button == PointerButton::Middle) {
        GestureResult r;
        if (in.action == PointerAction::Press) {
            gesture_.is_panning = true;
            gesture_.pan_start = PagePoint{in.view_x, in.view_y};
        } else if (in.action == PointerAction::Move && gesture_.is_panning && gesture_.pan_start) {
            // The page follows the pointer pixel for pixel.
            r.scroll_by = PagePoint{gesture_.pan_start->x - in.view_x, gesture_.pan_start->y - in.view_y};
            gesture_.pan_start = PagePoint{in.view_x, in.view_y};
        } else if (in.action == PointerAction::Release) {
            gesture_.is_panning = false;
            gesture_.pan_start.reset();
        }
        return r;
    }
    switch (in.action) {
        case PointerAction::Press: return on_primary_press(in);
        case PointerAction::Move: return on_primary_move(in);
        case PointerAction::Release: return on_primary_release(in);
    }
    return {};
}

GestureResult DesignerEditor::on_primary_press(const PointerInput& in) {
    GestureResult r;
    const PagePoint raw = page_point(in);
    const PagePoint page = page_size();
    const std::string zone = ruler_zone(in.view_x, in.view_y, view_.show_rulers);
    if (zone == "corner") return r;
    if (!zone.empty()) {
        GestureState::GuideDrag drag;
        drag.is_new = true;
        drag.orientation = zone;
        drag.preview_pos = clamp_guide_position(zone, zone == "h" ? raw.y : raw.x, page.x, page.y);
        drag.start_view = PagePoint{in.view_x, in.view_y};
        gesture_.guide_drag = drag;
        request_drag_redraw();
        return r;
    }
    if (gesture_.space_pressed) {
        gesture_.is_panning = true;
        gesture_.pan_start = PagePoint{in.view_x, in.view_y};
        return r;
    }
    if (tool_ == Tool::Select) {
        if (const Guide* g = find_guide_at(guides_, raw, view_.zoom, view_.show_guides)) {
            GestureState::GuideDrag drag;
            drag.orientation = g->orientation;
            drag.guide_id = g->id;
            drag.preview_pos = g->position;
            drag.orig_pos = g->position;
            gesture_.guide_drag = drag;
            selection_ = no_element;
            r.redraw = redraw_of(RedrawCanvas | RedrawProperties);
            return r;
        }
        if (const auto box = resize_box_on_canvas(*this)) {
            const QPointF at(in.view_x + in.scroll_x, in.view_y + in.scroll_y);
            for (const Handle& h : resize_handles(*box)) {
                if (!point_in_handle(at, h.at)) continue;
                const QRectF b = element_box(*document_.find(resize_target()));
                gesture_.is_resizing = true;
                gesture_.resize_handle = h.name;
                gesture_.resize_start = GestureState::ResizeStart{raw, b.x(), b.y(), b.width(), b.height()};
                gesture_.drag_moved = false;
                return r;
            }
        }
        selection_ = find_item_at(raw);
        if (selection_ != no_element) {
            gesture_.drag_start = raw;
            gesture_.is_dragging = true;
        } else {
            gesture_.drag_start.reset();
            gesture_.is_dragging = false;
        }
        gesture_.drag_moved = false;
        r.redraw = redraw_of(RedrawCanvas | RedrawProperties);
        return r;
    }
    const PagePoint snapped = snap_point(raw);
    switch (tool_) {
        case Tool::Rect:
        case Tool::Ellipse:
        case Tool::Line:
            gesture_.drag_start = snapped;
            gesture_.rubber_end.reset();
            gesture_.is_dragging = true;
            gesture_.drag_moved = false;
            return r;
        case Tool::Field: r = add_text_field_at(snapped); break;
        case Tool::Paragraph: r = add_paragraph_at(snapped); break;
        case Tool::FormField: r.redraw = add_form_field_at(snapped); break;
        case Tool::Logo: r.redraw = add_logo_at(snapped); break;
        case Tool::MainImage: r.redraw = add_main_image_at(snapped); break;
        default: return r;
    }
    r.redraw |= return_to_select_tool();
    return r;
}

GestureResult DesignerEditor::on_primary_move(const PointerInput& in) {
    GestureResult r;
    if (gesture_.is_panning) {
        if (gesture_.pan_start)
            r.scroll_by = PagePoint{gesture_.pan_start->x - in.view_x, gesture_.pan_start->y - in.view_y};
        gesture_.pan_start = PagePoint{in.view_x, in.view_y};
        return r;
    }
    const PagePoint raw = page_point(in);
    if (gesture_.guide_drag) {
        auto& drag = *gesture_.guide_drag;
        double pos = drag.orientation == "h" ? raw.y : raw.x;
        if (view_.snap_to_grid) pos = snap_to_grid(pos);
        const PagePoint page = page_size();
        pos = clamp_guide_position(drag.orientation, pos, page.x, page.y);
        drag.preview_pos = pos;
        if (drag.guide_id)
            if (Guide* g = find_guide(*drag.guide_id)) g->position = pos;
        request_drag_redraw();
        return r;
    }
    if (gesture_.is_resizing && gesture_.resize_start) {
        const ElementId target = resize_target();
        if (target == no_element) {
            gesture_.is_resizing = false;
            gesture_.resize_start.reset();
            gesture_.resize_handle.clear();
            return r;
        }
        const auto& start = *gesture_.resize_start;
        const std::string handle = gesture_.resize_handle.empty() ? std::string("se") : gesture_.resize_handle;
        const QRectF b = apply_resize_delta(handle, raw.x - start.pointer.x, raw.y - start.pointer.y,
                                            QRectF(start.x, start.y, start.width, start.height),
                                            in.shift || gesture_.shift_pressed, view_.snap_to_grid);
        Value& e = *document_.find(target);
        if (!e.contains("position") || !e["position"].is_object()) e["position"] = Value::object();
        if (!e.contains("size") || !e["size"].is_object()) e["size"] = Value::object();
        e["position"]["x"] = b.x();
        e["position"]["y"] = b.y();
        e["size"]["width"] = b.width();
        e["size"]["height"] = b.height();
        snap_selection_to_guides();
        gesture_.drag_moved = true;
        request_drag_redraw();
        return r;
    }
    if (!gesture_.is_dragging || !gesture_.drag_start) return r;
    if (tool_ == Tool::Select) {
        if (selection_ == no_element) return r;
        const double dx = raw.x - gesture_.drag_start->x, dy = raw.y - gesture_.drag_start->y;
        if (!gesture_.drag_moved) {
            if (dx * dx + dy * dy < gesture_.drag_threshold * gesture_.drag_threshold) return r;
            gesture_.drag_moved = true;
        }
        const PagePoint snapped = snap_point(raw);
        move_element(selection_, snapped.x - gesture_.drag_start->x, snapped.y - gesture_.drag_start->y);
        gesture_.drag_start = snapped;
        snap_selection_to_guides();
        request_drag_redraw();
        return r;
    }
    if (tool_ == Tool::Rect || tool_ == Tool::Ellipse || tool_ == Tool::Line) {
        gesture_.rubber_end = snap_point(raw);
        gesture_.drag_moved = true;
        r.redraw = redraw_of(RedrawCanvas);
    }
    return r;
}

GestureResult DesignerEditor::on_primary_release(const PointerInput& in) {
    GestureResult r;
    if (gesture_.guide_drag) {
        r.redraw = finish_guide_drag(in);
        return r;
    }
    if (gesture_.is_panning) {
        gesture_.is_panning = false;
        gesture_.pan_start.reset();
        if (gesture_.space_pressed) return r;
    }
    if (gesture_.is_resizing) {
        const bool moved = gesture_.drag_moved;
        gesture_.is_resizing = false;
        gesture_.resize_handle.clear();
        gesture_.resize_start.reset();
        gesture_.drag_moved = false;
        if (moved) save_state("resize");
        r.redraw = redraw_of(RedrawCanvas | RedrawProperties);
        return r;
    }
    if (!gesture_.is_dragging || !gesture_.drag_start) {
        gesture_.is_dragging = false;
        gesture_.drag_start.reset();
        gesture_.drag_moved = false;
        gesture_.rubber_end.reset();
        return r;
    }
    const PagePoint start = *gesture_.drag_start;
    if (tool_ == Tool::Rect || tool_ == Tool::Ellipse || tool_ == Tool::Line) {
        const PagePoint end = snap_point(page_point(in));
        r.redraw = tool_ == Tool::Line ? create_line(start, end)
                                       : create_shape(tool_ == Tool::Rect ? "rect" : "ellipse", start, end);
        r.redraw |= return_to_select_tool();
    } else if (tool_ == Tool::Select && selection_ != no_element && gesture_.drag_moved) {
        snap_selection_to_guides();
        save_state("move");
        if (document_.kind_of(selection_) == ElementKind::Field) r.redraw |= redraw_of(RedrawFieldList | RedrawProperties);
    }
    gesture_.is_dragging = false;
    gesture_.drag_start.reset();
    gesture_.drag_moved = false;
    gesture_.rubber_end.reset();
    r.redraw |= redraw_of(RedrawCanvas);
    return r;
}

Redraw DesignerEditor::finish_guide_drag(const PointerInput& in) {
    const auto drag = *gesture_.guide_drag;
    const PagePoint raw = page_point(in);
    const PagePoint page = page_size();
    const bool horizontal = drag.orientation == "h";
    const double raw_pos = horizontal ? raw.y : raw.x;
    const double limit = horizontal ? page.y : page.x;
    double pos = drag.preview_pos.value_or(raw_pos);
    if (view_.snap_to_grid) pos = snap_to_grid(pos);
    // Whether the guide goes is judged where the pointer let it go, before
    // any snapping: a guide dropped on the page's edge stays on the edge.
    const bool back_on_ruler = horizontal ? in.view_y < RULER_SIZE : in.view_x < RULER_SIZE;
    const bool outside = raw_pos < -GUIDE_OUTSIDE_SLACK || raw_pos > limit + GUIDE_OUTSIDE_SLACK;
    bool changed = false;
    if (back_on_ruler || outside) {
        if (drag.guide_id) changed = remove_guide(*drag.guide_id);
    } else {
        pos = clamp_guide_position(drag.orientation, pos, page.x, page.y);
        if (drag.is_new) {
            const double travel = std::fabs(in.view_x - drag.start_view.x) + std::fabs(in.view_y - drag.start_view.y);
            if (travel >= GUIDE_MIN_TRAVEL) {
                add_guide(drag.orientation, pos);
                changed = true;
            }
        } else if (drag.guide_id) {
            if (Guide* g = find_guide(*drag.guide_id)) {
                g->position = pos;
                changed = std::fabs(pos - drag.orig_pos) > 0.01;
            }
        }
    }
    gesture_.guide_drag.reset();
    gesture_.drag_moved = false;
    if (changed) {
        sync_guides_to_template();
        save_state("guides");
    }
    return redraw_of(RedrawCanvas);
}

GestureResult DesignerEditor::on_secondary_press(const PointerInput& in) {
    GestureResult r;
    if (in.view_x < RULER_SIZE || in.view_y < RULER_SIZE) return r;
    const PagePoint raw = page_point(in);
    context_point_ = raw;
    const ElementId hit = find_item_at(raw);
    if (hit != no_element) {
        selection_ = hit;
        r.redraw = redraw_of(RedrawCanvas | RedrawProperties);
    }
    r.context_menu = true;
    return r;
}

std::optional<CursorKind> DesignerEditor::cursor_for(const PointerInput& in) const {
    if (gesture_.guide_drag) return across(gesture_.guide_drag->orientation);
    if (gesture_.space_pressed || gesture_.is_panning) return CursorKind::Move;
    if (gesture_.is_resizing || (gesture_.is_dragging && tool_ == Tool::Select)) return std::nullopt;
    const std::string zone = ruler_zone(in.view_x, in.view_y, view_.show_rulers);
    if (zone == "h") return CursorKind::SizeVertical;
    if (zone == "v") return CursorKind::SizeHorizontal;
    if (zone == "corner") return CursorKind::Arrow;
    if (tool_ != Tool::Select) return CursorKind::Crosshair;
    const PagePoint raw = page_point(in);
    if (const Guide* g = find_guide_at(guides_, raw, view_.zoom, view_.show_guides)) return across(g->orientation);
    if (const auto box = resize_box_on_canvas(*this)) {
        const QPointF at(in.view_x + in.scroll_x, in.view_y + in.scroll_y);
        for (const Handle& h : resize_handles(*box))
            if (point_in_handle(at, h.at)) return handle_cursor(h.name);
    }
    return find_item_at(raw) != no_element ? CursorKind::Hand : CursorKind::Arrow;
}

// ---------------------------------------------------------------------------
// New elements

Redraw DesignerEditor::added_field(ElementId id, const char* action) {
    document_.normalize_fields();
    selection_ = id;
    save_state(action);
    return redraw_of(ELEMENT_VIEWS | RedrawFieldList);
}

GestureResult DesignerEditor::add_text_field_at(PagePoint p) { return add_text_kind_at(p, false); }

GestureResult DesignerEditor::add_paragraph_at(PagePoint p) { return add_text_kind_at(p, true); }

GestureResult DesignerEditor::add_text_kind_at(PagePoint p, bool paragraph) {
    const bool several = count_main_images(document_.decorations()) > 1;
    const std::optional<int> slot = infer_nearest_image_slot(document_.decorations(), p);
    Value f = paragraph ? make_paragraph(document_.fields(), p, slot) : make_text_field(document_.fields(), p, slot);
    app_logger().info(std::string(paragraph ? "پاراگراف جدید اضافه شد: " : "فیلد جدید اضافه شد: ") + text_at(f, "id") +
                      (paragraph ? " در " : " در موقعیت ") + position_text(f));
    const ElementId id = document_.add_field(std::move(f));
    GestureResult r;
    r.redraw = added_field(id, paragraph ? "add_paragraph" : "add_field");
    // On a page of several product images the editor asks which one the field shows.
    if (several) r.edit_field = id;
    return r;
}

Redraw DesignerEditor::add_form_field_at(PagePoint p) {
    if (!config::ENABLE_PDF_FORMS) {
        app_logger().warning("فیلدهای فرم PDF غیرفعال است؛ فیلد فرم ساخته نشد");
        return {};
    }
    Value f = make_form_field(document_.fields(), p);
    app_logger().info("✅ فیلد فرم جدید اضافه شد: " + text_at(f, "id") + " در موقعیت " + position_text(f));
    return added_field(document_.add_field(std::move(f)), "add_form_field");
}

Redraw DesignerEditor::add_logo_at(PagePoint p) {
    selection_ = document_.add_decoration(make_logo_box(p));
    save_state("add_logo");
    return redraw_of(ELEMENT_VIEWS);
}

Redraw DesignerEditor::add_main_image_at(PagePoint p) {
    const PagePoint page = page_size();
    selection_ = document_.add_decoration(make_main_image(document_.decorations(), p, page.x, page.y));
    save_state("add_main_image");
    return redraw_of(ELEMENT_VIEWS);
}

Redraw DesignerEditor::create_shape(const std::string& kind, PagePoint a, PagePoint b) {
    auto shape = make_shape(kind, a, b);
    if (!shape) return redraw_of(RedrawCanvas);
    selection_ = document_.add_decoration(std::move(*shape));
    save_state("add_shape");
    return redraw_of(ELEMENT_VIEWS);
}

Redraw DesignerEditor::create_line(PagePoint a, PagePoint b) {
    auto line = make_line(a, b);
    if (!line) return redraw_of(RedrawCanvas);
    selection_ = document_.add_decoration(std::move(*line));
    save_state("add_line");
    return redraw_of(ELEMENT_VIEWS);
}

Redraw DesignerEditor::add_overlay_image(const std::string& path, int pixel_width, int pixel_height) {
    selection_ = document_.add_decoration(make_overlay_image(path, pixel_width, pixel_height));
    tool_ = Tool::Select;
    save_state("add_image");
    return redraw_of(ELEMENT_VIEWS | RedrawToolsBar);
}

// ---------------------------------------------------------------------------
// Context menu

std::vector<ContextMenuEntry> DesignerEditor::context_menu_entries() const {
    const bool sel = document_.find(selection_) != nullptr;
    return {
        {ContextAction::Copy, "کپی", "Ctrl+C", sel, false},
        {ContextAction::Cut, "برش", "Ctrl+X", sel, false},
        {ContextAction::Paste, "چسباندن", "Ctrl+V", has_clipboard(), false},
        {ContextAction::Duplicate, "تکثیر", "Ctrl+D", sel, true},
        {ContextAction::Delete, "حذف", "Del", sel, false},
        {ContextAction::BringForward, "آوردن به جلو", "", sel, true},
        {ContextAction::SendBackward, "فرستادن به عقب", "", sel, false},
        {ContextAction::ToggleGuides, "پنهان/نمایش راهنماها", "", true, true},
        {ContextAction::ClearGuides, "پاک کردن همه راهنماها", "", !guides_.empty(), false},
    };
}

Redraw DesignerEditor::run_context_action(ContextAction a) {
    switch (a) {
        case ContextAction::Copy: return copy_selected();
        case ContextAction::Cut: return cut_selected();
        case ContextAction::Paste: return paste(context_point_);
        case ContextAction::Duplicate: return duplicate_selected();
        case ContextAction::Delete: return delete_selected();
        case ContextAction::BringForward: return reorder_selected(+1);
        case ContextAction::SendBackward: return reorder_selected(-1);
        case ContextAction::ToggleGuides: return toggle_guides();
        case ContextAction::ClearGuides: return clear_guides();
    }
    return {};
}

}  // namespace mirvalto::designer
