/*
 * Turns the editor's document, selection and running gesture into a flat list of drawing items,
 * and turns that list into pixels. Builder sorts the items into three groups, below the page, on
 * it and above it, and takes labels, field bitmaps and prepared pictures from CanvasResources.
 * Order within a group is paint order, so the order of calls in Builder::run decides what covers
 * what. render_canvas paints the lower group into the target, builds the page content in a
 * separate ARGB32 layer, copies that over the target and then paints the upper group. paint_canvas
 * does this for one exposed rectangle through a reused scratch bitmap.
 */
#include "core/designer/canvas_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/compose/decoration_drawing.h"
#include "core/compose/page_surface.h"
#include "core/designer/canvas_geometry.h"
#include "core/designer/color_picker.h"
#include "core/designer/record_values.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_record.h"
#include "core/text/glyph_canvas.h"
#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto::designer {

// The pointers lead into this list's own vectors, so they hold until one of those vectors changes
// or the list is destroyed. Results come in paint order, and no_element matches items of any
// element.
std::vector<const DisplayItem*> DisplayList::all(DisplayRole role, ElementId element) const {
    std::vector<const DisplayItem*> out;
    for (const auto* group : {&below, &page_items, &above})
        for (const auto& item : *group)
            if (item.role == role && (element == no_element || item.element == element)) out.push_back(&item);
    return out;
}

// Null means that nothing matches; otherwise this is the match painted first, because all() keeps
// paint order.
const DisplayItem* DisplayList::first(DisplayRole role, ElementId element) const {
    const auto items = all(role, element);
    return items.empty() ? nullptr : items.front();
}

namespace {

// Label sizes are screen points: 96 pixels per 72 points.
constexpr double PX_PER_PT = 96.0 / 72.0;

// Colour tells the kinds of element apart: orange for text outlines and selected fields, green for
// selected decorations, blue for logos and paragraphs, purple for product-image slots.
const QColor kOrange("#FF9800"), kGreen("#4CAF50"), kBlue("#2196F3"), kPurple("#9C27B0");

// Names the point of a label's ink that `at` refers to in Builder::text: its top-left corner, its
// middle, or the middle of its top edge.
enum class Anchor { TopLeft, Centre, TopCentre };

QColor colour_of(const std::string& hex) { return QColor(QString::fromStdString(hex)); }

// Casting a double outside the range of int is undefined, so huge values are held to a thousand
// million either way, and NaN or infinity becomes 0. Fractions drop toward zero: 7.9 gives 7 and
// -7.9 gives -7.
int trunc_int(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)) : 0; }

// Counts code points, not bytes, so a Persian letter of two UTF-8 bytes is not cut in half. A text
// that is short enough comes back unchanged.
std::string first_chars(const std::string& text, std::size_t n) {
    const std::u32string u = utf8_to_u32(text);
    return u.size() <= n ? text : u32_to_utf8(u.substr(0, n));
}

// The label of a product-image slot: "عکس محصول <n + 1>" for an id ending
// in "_<n>" (or being a whole number), else the words alone.
std::string slot_label(const Value& d) {
    const std::string id = text_at(d, "id");
    const std::string base = "عکس محصول";
    if (id.empty()) return base;
    const std::size_t cut = id.rfind('_');
    const std::string tail = cut == std::string::npos ? id : id.substr(cut + 1);
    // At most 15 digits fit easily in a long long, so std::stoll below cannot throw. The id
    // "slot_2" gives number 3, while "slot_" and "slot_-1" give the words alone because the tail
    // is empty or holds a sign.
    if (tail.empty() || tail.size() > 15 || !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return base;
    return base + " " + std::to_string(std::stoll(tail) + 1);
}

std::string form_icon(const std::string& kind) {
    if (kind == "text") return "T";
    if (kind == "textarea") return "📄";
    if (kind == "number") return "#";
    if (kind == "date") return "📅";
    if (kind == "checkbox") return "☐";
    if (kind == "radio") return "○";
    if (kind == "dropdown") return "▼";
    return "?";
}

// The label a form field shows: `label` when the key is present (even
// empty), else `id` when present, else `fallback`.
std::string form_label(const Value& f, const char* fallback) {
    if (const Value* l = value_at(f, "label")) return field_value_text(*l);
    if (const Value* i = value_at(f, "id")) return field_value_text(*i);
    return fallback;
}

// Builds one DisplayList and is used once, since run() moves the result out. It keeps references
// to the editor, its document, the view and the resources, which must all outlive it.
class Builder {
public:
    Builder(const DesignerEditor& editor, const CanvasView& view, CanvasResources& res)
        : ed_(editor), doc_(editor.document()), view_(view), res_(res), t_{editor.view().zoom}, s_(editor.view().zoom) {
        const PagePoint size = editor.page_size();
        pw_ = size.x;
        ph_ = size.y;
        page_ = page_rect_on_canvas(pw_, ph_, s_);
    }

    DisplayList run() {
        out_.scale = s_;
        out_.page = page_;
        out_.scroll_region = scroll_region(pw_, ph_, s_);
        const Value* page_block = doc_.find_block("page");
        const QRgb colour = page_background_colour(page_block);
        out_.page_colour = QColor::fromRgb(colour);

        // The shadow is the page's rectangle moved 3 pixels right and down. The page is painted
        // over it, which leaves a strip along the right and bottom edges.
        rect(out_.below, DisplayRole::Shadow, QRectF(page_).translated(3, 3), std::nullopt, QColor("#BDBDBD"));
        rect(out_.below, DisplayRole::Page, QRectF(page_), std::nullopt, out_.page_colour);

        // The background must be the first entry of page_items: paint_page_region looks for it at
        // the front and copies it there without blending. Adding the grid or a decoration earlier
        // would lose that and let the picture cover them.
        if (const QImage* bg = res_.background(page_block, page_.size(), colour)) {
            DisplayItem& item = add(out_.page_items, DisplayRole::Background, DisplayShape::Picture);
            item.box = QRectF(page_);
            item.picture = *bg;
        }
        if (ed_.view().show_grid) grid();
        decorations();
        fields();
        // With a pen of 2 pixels on a box grown by 1, the frame falls just outside the page: on
        // the left it takes the two columns before the page's first pixel, on the right the two
        // after its last.
        rect(out_.above, DisplayRole::PageFrame, QRectF(page_).adjusted(-1, -1, 1, 1), solid(QColor("#9E9E9E"), 2),
             std::nullopt);
        // The aids were gathered while the fields were drawn and join here, so they cover the page
        // content but stay under the guides, the selection and the rulers.
        out_.above.insert(out_.above.end(), field_aids_.begin(), field_aids_.end());
        guides();
        selection();
        rubber_band();
        if (ed_.view().show_rulers) rulers();
        // Comes after the last request for a label, field bitmap or picture of this redraw; a step
        // that uses res_ belongs above it.
        res_.end_redraw();
        return std::move(out_);
    }

private:
    // The reference points into the vector and is lost as soon as another item is added to the
    // same vector, so callers fill in the item before adding the next.
    DisplayItem& add(std::vector<DisplayItem>& to, DisplayRole role, DisplayShape shape, ElementId id = no_element) {
        DisplayItem& item = to.emplace_back();
        item.role = role;
        item.shape = shape;
        item.element = id;
        return item;
    }

    void rect(std::vector<DisplayItem>& to, DisplayRole role, QRectF box, std::optional<DisplayPen> pen,
              std::optional<QColor> fill, ElementId id = no_element, bool ellipse = false) {
        DisplayItem& item = add(to, role, ellipse ? DisplayShape::Ellipse : DisplayShape::Rect, id);
        item.box = box;
        item.pen = std::move(pen);
        item.fill = fill;
    }

    void line(std::vector<DisplayItem>& to, DisplayRole role, QLineF l, DisplayPen pen, ElementId id = no_element) {
        DisplayItem& item = add(to, role, DisplayShape::Line, id);
        item.line = l;
        // A horizontal or vertical line has a box without area. paint_page_region does not skip
        // items with an empty box, so such lines still reach Raster, which clips them.
        item.box = QRectF(l.p1(), l.p2()).normalized();
        item.pen = std::move(pen);
    }

    // A text in the program's font; `pt` in screen points.
    void text(std::vector<DisplayItem>& to, DisplayRole role, const std::string& t, double pt, const QColor& colour,
              QPointF at, Anchor anchor, ElementId id = no_element, double rotation = 0) {
        // An empty text or a label without an image adds no item, so callers need not check first.
        if (t.empty()) return;
        const CanvasLabel& l = res_.label(t, pt * PX_PER_PT, colour.rgb(), rotation);
        if (l.image.isNull()) return;
        QPointF ink_corner = at;
        // Alignment uses the size of the ink, not of the bitmap, so any margin in the bitmap does
        // not push the text off centre. ink_offset then leads from the ink's corner to the
        // bitmap's corner.
        if (anchor == Anchor::Centre) ink_corner -= QPointF(l.ink_size.width() / 2, l.ink_size.height() / 2);
        else if (anchor == Anchor::TopCentre) ink_corner -= QPointF(l.ink_size.width() / 2, 0);
        DisplayItem& item = add(to, role, DisplayShape::Picture, id);
        const QPointF corner = ink_corner + l.ink_offset;
        // The bitmap is put on whole pixels so that it is copied without resampling. The ink
        // rectangle below keeps the unrounded position.
        item.box = QRectF(QPointF(std::round(corner.x()), std::round(corner.y())), QSizeF(l.image.size()));
        item.picture = l.image;
        item.ink = QRectF(ink_corner, l.ink_size);
        item.text = t;
    }

    // Dash lengths are canvas pixels. Raster::band uses them as they are, and with_painter
    // converts them to the multiples of the pen width that Qt expects.
    static DisplayPen dashed(const QColor& c, double width, double on, double off) { return {c, width, {on, off}}; }
    static DisplayPen solid(const QColor& c, double width) { return {c, width, {}}; }

    // ------------------------------------------------------------------ grid

    void grid() {
        // The grid goes into page_items after the background and before the decorations, so shapes
        // and texts cover it while a background picture does not hide it.
        const QRectF pr(page_);
        for (const GridLine& g : grid_lines(pw_, s_)) {
            line(out_.page_items, g.major ? DisplayRole::GridMajor : DisplayRole::GridMinor,
                 QLineF(g.at, pr.top(), g.at, pr.top() + page_.height()),
                 g.major ? solid(QColor("#808080"), 2) : dashed(QColor("#C0C0C0"), 1, 2, 2));
        }
        for (const GridLine& g : grid_lines(ph_, s_)) {
            line(out_.page_items, g.major ? DisplayRole::GridMajor : DisplayRole::GridMinor,
                 QLineF(pr.left(), g.at, pr.left() + page_.width(), g.at),
                 g.major ? solid(QColor("#808080"), 2) : dashed(QColor("#C0C0C0"), 1, 2, 2));
        }
    }

    // ----------------------------------------------------------- decorations

    // The pixels a shape covers as the page's drawing puts it: corners
    // rounded, sides truncated, both corners inclusive.
    QRectF printed_box(const Value& d) const {
        const std::string type = text_at(d, "type");
        const double origin = PAGE_ORIGIN;
        if (type == "rect" || type == "ellipse") {
            const Value pos = map_key(d, "position"), size = map_key(d, "size");
            // Corners and sides are rounded differently on purpose of matching the drawing. At
            // zoom 0.75, x = 10 gives 7.5, which rounds to the even 8, and a width of 100 gives
            // 75. Both corners count, so the box covers 76 pixels starting at 8.
            const double x0 = std::nearbyint(number_key(pos, "x") * s_), y0 = std::nearbyint(number_key(pos, "y") * s_);
            const double w = trunc_int(number_key(size, "width", compositor_defaults::rect_width) * s_);
            const double h = trunc_int(number_key(size, "height", compositor_defaults::rect_height) * s_);
            return QRectF(origin + x0, origin + y0, w + 1, h + 1);
        }
        QRectF b;
        const Value* pts = value_at(d, "points");
        if (pts && pts->is_array()) {
            bool first = true;
            // A line uses its first two points even when more are stored; a polygon uses all of
            // them. Each point counts as one pixel.
            const std::size_t n = type == "line" ? std::min<std::size_t>(pts->size(), 2) : pts->size();
            for (std::size_t i = 0; i < n; ++i) {
                const QPointF p(origin + trunc_int(number_key((*pts)[i], "x") * s_),
                                origin + trunc_int(number_key((*pts)[i], "y") * s_));
                b = first ? QRectF(p, QSizeF(1, 1)) : b.united(QRectF(p, QSizeF(1, 1)));
                first = false;
            }
            if (type == "line") {
                // The stroke reaches half its thickness to either side, and a line is at least 1
                // pixel thick. A width of 3 at zoom 0.5 truncates to 1, so the box grows by 0.5 on
                // each side.
                const double half = std::max(1, trunc_int(number_key(d, "width", 1) * s_)) / 2.0;
                b.adjust(-half, -half, half, half);
            }
        }
        return b;
    }

    void decorations() {
        const Value& list = doc_.decorations();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Value& d = list[i];
            const ElementId id = doc_.decoration_at(i);
            // Entries that are not objects or do not lie in the page give no item. They still use
            // up an index, so decoration_at(i) keeps matching list[i].
            if (!d.is_object() || !is_decoration_in_page(d, pw_, ph_)) continue;
            const std::string type = text_at(d, "type");
            if (type == "rect" || type == "ellipse" || type == "line" || type == "polygon") {
                DisplayItem& item = add(out_.page_items, DisplayRole::Shape, DisplayShape::Decoration, id);
                // The item gets its own copy of the decoration, because the shape is drawn later
                // from the list and the document may have changed by then. The box serves the
                // visibility test and the patch that is laid onto white.
                item.decoration = std::make_shared<const Value>(d);
                item.box = printed_box(d);
            } else if (type == "image") {
                if (const QImage* img = res_.prepared_overlay(d, s_)) {
                    // The corner is in pixels from the page's top-left, so PAGE_ORIGIN is added to
                    // reach canvas coordinates. An overlay for which no picture is ready gives no
                    // item at all.
                    const QPoint at = image_overlay_corner(d, s_);
                    DisplayItem& item = add(out_.page_items, DisplayRole::Overlay, DisplayShape::Picture, id);
                    item.box = QRectF(QPointF(PAGE_ORIGIN + at.x(), PAGE_ORIGIN + at.y()), QSizeF(img->size()));
                    item.picture = *img;
                }
            } else if (type == "logo") {
                // A logo appears as a dashed box with a word in it. The box comes first so that
                // the word lies over it.
                const QRectF b = element_box(d, 180, 120);
                const QRectF box(t_.box(b.x(), b.y(), b.width(), b.height()));
                rect(out_.page_items, DisplayRole::LogoBox, box, dashed(kBlue, 2, 5, 5), std::nullopt, id);
                text(out_.page_items, DisplayRole::LogoLabel, "لوگو", 12, kBlue, box.center(), Anchor::Centre, id);
            } else if (type == "main_image") {
                const QRectF b = element_box(d, 400, 500);
                const QRectF box(t_.box(b.x(), b.y(), b.width(), b.height()));
                // The slot is filled as well as outlined, so it hides whatever lies under it.
                // Rotation turns the label alone; the box stays upright.
                rect(out_.page_items, DisplayRole::SlotBox, box, dashed(kPurple, 2, 5, 5), QColor("#F5F5F5"), id);
                text(out_.page_items, DisplayRole::SlotLabel, slot_label(d), 12, kPurple, box.center(), Anchor::Centre, id,
                     number_key(d, "rotation", 0));
            }
        }
    }

    // ---------------------------------------------------------------- fields

    void fields() {
        const Value& list = doc_.fields();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const ElementId id = doc_.field_at(i);
            if (id == ed_.selection()) continue;  // the selection draws it
            const Value& f = list[i];
            if (!f.is_object()) continue;
            // One field that cannot be drawn must not cost the others.
            try {
                if (text_at(f, "type") == "form_field") form_box(f, id);
                else field_content(f, id, false);
            } catch (const std::exception& e) {
                app_logger().warning("خطا در ترسیم فیلد در قالبساز (id=" + text_at(f, "id") + "): " + e.what());
            }
        }
    }

    void form_box(const Value& f, ElementId id) {
        const QRectF b = element_box(f, 200, 30);
        const QRect box = t_.box(b.x(), b.y(), b.width(), b.height());
        // A missing colour counts as black, while a stored one goes through validate_color before
        // it becomes a QColor.
        const std::string raw = value_at(f, "color") ? text_at(f, "color") : std::string("#000000");
        const QColor colour = colour_of(color_picker::validate_color(raw, "#FFFFFF"));
        if (flag_key(f, "border", true))
            rect(out_.page_items, DisplayRole::FormBox, QRectF(box), solid(colour, 1), QColor(Qt::white), id);
        // The font sizes follow from this scaled size and have lower limits. A font of 12 at zoom
        // 1.5 gives 18, from which the icon gets 10, the text 12 and the kind below the box 9. The
        // limits are 8, 8 and 6, so small zooms leave the labels larger than in proportion.
        const int fs = trunc_int(number_key(f, "font_size", 12) * s_);
        std::string kind = text_at(f, "field_type");
        if (kind.empty()) kind = "text";
        text(out_.page_items, DisplayRole::FormIcon, form_icon(kind), std::max(8, trunc_int(fs * 0.6)), QColor("#666666"),
             QPointF(box.x() + 2, box.y() + 2), Anchor::TopLeft, id);
        // The text needs a box wider than 40 and taller than 15 pixels. A default value wins over
        // the label in brackets. The cut to 15 characters counts the brackets, so a long label
        // keeps its first 14 letters and loses the closing one.
        if (box.width() > 40 && box.height() > 15) {
            std::string shown = text_at(f, "default_value");
            if (shown.empty()) shown = "[" + form_label(f, "Form Field") + "]";
            text(out_.page_items, DisplayRole::FormText, first_chars(shown, 15), std::max(8, trunc_int(fs * 0.7)), colour,
                 QRectF(box).center(), Anchor::Centre, id);
        }
        // The kind stands 3 pixels below the box, centred on it, and goes with the aids so that
        // neighbouring page content cannot cover it.
        if (box.height() > 20)
            text(field_aids_, DisplayRole::FormKind, kind, std::max(6, trunc_int(fs * 0.5)), QColor("#888888"),
                 QPointF(box.x() + floor_div(box.width(), 2), box.y() + box.height() + 3), Anchor::TopCentre, id);
    }

    // A field's text and, unless selected, its dotted outline; a paragraph's
    // box and caption. `selected` puts everything over the guides.
    void field_content(const Value& f, ElementId id, bool selected) {
        const Value pos = map_key(f, "position");
        const QPoint anchor = t_.anchor(number_key(pos, "x"), number_key(pos, "y"));
        const bool paragraph = text_at(f, "type") == "paragraph";
        // A field without preview text falls back to its label, then its id, then a fixed word, so
        // it can still be seen. A paragraph may stay empty, since its box and caption already mark
        // it.
        std::string shown = get_field_preview_text(f).value_or(std::string());
        if (shown.empty() && !paragraph) {
            shown = text_at(f, "label");
            if (shown.empty()) shown = text_at(f, "id");
            if (shown.empty()) shown = "فیلد";
        }
        // The outline and caption of a selected field go straight to the upper group, because
        // fields() leaves that field out and field_aids_ has already been added when selection()
        // runs.
        std::vector<DisplayItem>& aids = selected ? out_.above : field_aids_;
        if (paragraph) {
            const Value size = map_key(f, "size");
            const QRectF box(anchor, QSizeF(trunc_int(number_key(size, "width", 200) * s_),
                                            trunc_int(number_key(size, "height", 100) * s_)));
            rect(aids, DisplayRole::ParagraphBox, box, dashed(selected ? kOrange : kBlue, 1, 2, 2), std::nullopt, id);
            const Value* slot = value_at(f, "image_slot");
            std::string caption = "¶ پاراگراف";
            // Slots are stored from 0 and shown from 1, so slot 0 reads as picture 1. A missing
            // slot or one that is not an integer leaves the caption without a number.
            if (slot && slot->is_number_integer()) caption += " · تصویر " + std::to_string(slot->get<long long>() + 1);
            text(aids, DisplayRole::ParagraphCaption, caption, std::max(7, trunc_int(9 * s_)), kBlue,
                 QPointF(anchor.x() + 2, anchor.y() - 10), Anchor::TopLeft, id);
        } else if (!selected) {
            // Plain text fields have no box of their own in this function, so the outline comes
            // from field_bounds in page units. A selected field gets its frame from selection()
            // instead.
            const FieldBounds b = res_.field_bounds(f);
            rect(aids, DisplayRole::TextBounds, QRectF(t_.box(b.x, b.y, b.width, b.height)), dashed(kOrange, 1, 2, 2),
                 std::nullopt, id);
        }
        if (shown.empty()) return;
        // There are three outcomes: a null pointer leads to the plain label below, a null image
        // means that nothing is drawn, and otherwise the bitmap is placed as the renderer
        // positioned it.
        const PlacedFieldBitmap* placed = res_.field_text(f, shown, s_);
        if (placed && placed->image.isNull()) return;
        std::vector<DisplayItem>& to = selected ? out_.above : out_.page_items;
        if (!placed) {
            // A field the renderer cannot lay out still shows where it is.
            const std::string raw = value_at(f, "color") ? text_at(f, "color") : std::string("#000000");
            // Dividing by PX_PER_PT cancels the multiplication in text(), so the size stays in
            // canvas pixels. A font of 24 at zoom 1 becomes 18 points and then 24 pixels again.
            // The shown text is limited to 80 characters.
            text(to, DisplayRole::FieldText, first_chars(shown, 80),
                 std::max(8, trunc_int(number_key(f, "font_size", 24) * s_)) / PX_PER_PT,
                 colour_of(color_picker::validate_color(raw, "#FFFFFF")), QPointF(anchor), Anchor::TopLeft, id);
            return;
        }
        DisplayItem& item = add(to, DisplayRole::FieldText, DisplayShape::Picture, id);
        // The renderer's origin and ink count from the page's corner, so both are moved by
        // PAGE_ORIGIN to reach canvas coordinates.
        item.box = QRectF(QPointF(placed->origin) + QPointF(PAGE_ORIGIN, PAGE_ORIGIN), QSizeF(placed->image.size()));
        item.picture = placed->image;
        item.ink = placed->ink.translated(PAGE_ORIGIN, PAGE_ORIGIN);
        item.text = shown;
    }

    // ---------------------------------------------------------------- guides

    void guides() {
        if (!ed_.view().show_guides) return;
        const auto& drag = ed_.gesture().guide_drag;
        // Guides end at the page's edges. Their positions are page units, so they are scaled first
        // and moved by PAGE_ORIGIN afterwards.
        const double right = PAGE_ORIGIN + pw_ * s_, bottom = PAGE_ORIGIN + ph_ * s_;
        for (const Guide& g : ed_.guides()) {
            // A guide being dragged is drawn at its own stored position with a thicker pen; the
            // separate preview below is for a guide that is still being created.
            const bool moving = drag && drag->guide_id == g.id;
            const DisplayPen pen = dashed(QColor("#00BCD4"), moving ? 2 : 1, 4, 3);
            const double at = PAGE_ORIGIN + g.position * s_;
            if (g.orientation == "h") line(out_.above, DisplayRole::Guide, QLineF(PAGE_ORIGIN, at, right, at), pen);
            else line(out_.above, DisplayRole::Guide, QLineF(at, PAGE_ORIGIN, at, bottom), pen);
        }
        if (drag && drag->is_new && drag->preview_pos) {
            const double at = PAGE_ORIGIN + *drag->preview_pos * s_;
            const DisplayPen pen = dashed(QColor("#FF4081"), 1, 2, 2);
            if (drag->orientation == "h") line(out_.above, DisplayRole::GuidePreview, QLineF(PAGE_ORIGIN, at, right, at), pen);
            else line(out_.above, DisplayRole::GuidePreview, QLineF(at, PAGE_ORIGIN, at, bottom), pen);
        }
    }

    // ------------------------------------------------------------- selection

    void frame_and_handles(const QRectF& box, const QColor& colour, ElementId id, bool handles) {
        // The frame lies 2 pixels outside the element on each side, while the handles are placed
        // by the unenlarged box, each an 8x8 square around its point.
        rect(out_.above, DisplayRole::SelectionFrame, box.adjusted(-2, -2, 2, 2), dashed(colour, 2, 3, 3), std::nullopt, id);
        if (!handles) return;
        for (const Handle& h : resize_handles(box))
            rect(out_.above, DisplayRole::Handle, QRectF(h.at.x() - 4, h.at.y() - 4, 8, 8), solid(colour, 2),
                 QColor(Qt::white), id);
    }

    void selection() {
        const ElementId id = ed_.selection();
        // With nothing selected, or an id the document no longer holds, find gives null and no
        // marks are drawn.
        const Value* e = doc_.find(id);
        if (!e) return;
        const std::string type = text_at(*e, "type");
        if (doc_.kind_of(id) == ElementKind::Field) {
            if (type == "paragraph" || type == "form_field") {
                // The default size depends on the kind of field and is passed to element_box, so
                // the frame and handles use the same box rules as the content.
                const QSizeF d = field_box_default(*e);
                const QRectF b = element_box(*e, d.width(), d.height());
                const QRectF box(t_.box(b.x(), b.y(), b.width(), b.height()));
                frame_and_handles(box, kOrange, id, true);
                if (type == "paragraph") {
                    field_content(*e, id, true);
                } else {
                    const std::string raw = value_at(*e, "color") ? text_at(*e, "color") : std::string("#000");
                    rect(out_.above, DisplayRole::FormBox, box, solid(colour_of(color_picker::validate_color(raw)), 1),
                         QColor(Qt::white), id);
                    text(out_.above, DisplayRole::FormText, "[" + form_label(*e, "Form") + "]",
                         std::max(8, trunc_int(10 * s_)), QColor("#666666"), box.center(), Anchor::Centre, id);
                }
            } else {
                const FieldBounds b = res_.field_bounds(*e);
                const QPoint corner = t_.anchor(b.x, b.y);
                // The size is rounded to the nearest pixel while the corner goes through the same
                // anchor() as the text. Text fields get a frame without handles.
                const QRectF box(corner, QSizeF(std::nearbyint(b.width * s_), std::nearbyint(b.height * s_)));
                frame_and_handles(box, kOrange, id, false);
                field_content(*e, id, true);
            }
            return;
        }
        if (is_resizable_decoration(*e)) {
            const QRectF b = element_box(*e);
            frame_and_handles(QRectF(t_.box(b.x(), b.y(), b.width(), b.height())), kGreen, id, true);
        } else if (type == "line") {
            const Value* pts = value_at(*e, "points");
            if (!pts || !pts->is_array()) return;
            // A line gets a round handle on each of its first two points, 12 pixels wide and
            // centred on the point. They are ellipses, so Raster hands them to the toolkit's
            // painter.
            for (std::size_t i = 0; i < std::min<std::size_t>(2, pts->size()); ++i) {
                const QPoint p = t_.point(number_key((*pts)[i], "x"), number_key((*pts)[i], "y"));
                rect(out_.above, DisplayRole::LineHandle, QRectF(p.x() - 6, p.y() - 6, 12, 12), solid(kGreen, 2),
                     QColor(Qt::white), id, true);
            }
        }
    }

    void rubber_band() {
        const auto& g = ed_.gesture();
        // The band needs both a start and a current end; a drag that has not moved yet may lack
        // the latter. Tools other than line, rectangle and ellipse draw nothing here.
        if (!g.is_dragging || !g.drag_start || !g.rubber_end) return;
        const Tool tool = ed_.tool();
        const PagePoint a = *g.drag_start, b = *g.rubber_end;
        if (tool == Tool::Line) {
            line(out_.above, DisplayRole::RubberBand, QLineF(t_.to_canvas(a), t_.to_canvas(b)),
                 dashed(QColor("#EF4444"), 2, 5, 5));
        } else if (tool == Tool::Rect || tool == Tool::Ellipse) {
            // Taking the smaller coordinate and the absolute difference makes the box the same for
            // any drag direction. Dragging from (50, 40) to (20, 10) at zoom 2 puts the corner 40
            // and 20 pixels from the page's corner, with a size of 60x60.
            const QRectF box(QPointF(PAGE_ORIGIN + trunc_int(std::min(a.x, b.x) * s_),
                                     PAGE_ORIGIN + trunc_int(std::min(a.y, b.y) * s_)),
                             QSizeF(trunc_int(std::fabs(b.x - a.x) * s_), trunc_int(std::fabs(b.y - a.y) * s_)));
            rect(out_.above, DisplayRole::RubberBand, box,
                 dashed(QColor(tool == Tool::Rect ? "#3B82F6" : "#8B5CF6"), 2, 5, 5), std::nullopt, no_element,
                 tool == Tool::Ellipse);
        }
    }

    // ---------------------------------------------------------------- rulers

    void rulers() {
        // The rulers are placed at the scroll offset, in canvas coordinates, so they stay at the
        // edges of the viewport while the page moves beneath them. They must be rebuilt whenever
        // the view scrolls.
        const double vx = view_.scroll.x(), vy = view_.scroll.y();
        const double vw = view_.viewport.width(), vh = view_.viewport.height();
        const DisplayPen strip_pen = solid(QColor("#B0B0B0"), 1);
        rect(out_.above, DisplayRole::RulerStrip, QRectF(vx, vy, vw, RULER_SIZE), strip_pen, QColor("#F0F0F0"));
        rect(out_.above, DisplayRole::RulerStrip, QRectF(vx, vy, RULER_SIZE, vh), strip_pen, QColor("#F0F0F0"));
        const DisplayPen major = solid(QColor("#7A7A7A"), 1), minor = solid(QColor("#B0B0B0"), 1);
        for (const RulerMark& m : ruler_marks(pw_, s_, vx)) {
            // Stopping at the first mark beyond the viewport relies on ruler_marks giving its
            // marks in rising order.
            if (m.at > vx + vw) break;
            line(out_.above, DisplayRole::RulerTick, QLineF(m.at, vy, m.at, vy + RULER_SIZE), major);
            text(out_.above, DisplayRole::RulerLabel, std::to_string(m.label_mm), 8, QColor("#333333"),
                 QPointF(m.at + 2, vy + 4.5), Anchor::TopLeft);
            for (const RulerTick& t : m.minor) line(out_.above, DisplayRole::RulerTick, QLineF(t.at, vy, t.at, vy + t.length), minor);
        }
        for (const RulerMark& m : ruler_marks(ph_, s_, vy)) {
            if (m.at > vy + vh) break;
            line(out_.above, DisplayRole::RulerTick, QLineF(vx, m.at, vx + RULER_SIZE, m.at), major);
            text(out_.above, DisplayRole::RulerLabel, std::to_string(m.label_mm), 8, QColor("#333333"),
                 QPointF(vx + 1.5, m.at + 2), Anchor::TopLeft, no_element, 270);
            for (const RulerTick& t : m.minor) line(out_.above, DisplayRole::RulerTick, QLineF(vx, t.at, vx + t.length, t.at), minor);
        }
        // The square is painted after both rulers because their strips and ticks cross in this
        // corner; the unit label then goes on top of it.
        rect(out_.above, DisplayRole::RulerCorner, QRectF(vx, vy, RULER_SIZE, RULER_SIZE), solid(QColor("#9E9E9E"), 1),
             QColor("#E0E0E0"));
        text(out_.above, DisplayRole::RulerLabel, "mm", 7, QColor("#666666"), QPointF(vx + 15, vy + 15), Anchor::Centre);
        const auto& drag = ed_.gesture().guide_drag;
        // The marker follows any guide drag that has a preview position, for new and existing
        // guides alike, and comes last so that ticks and labels do not hide it.
        if (drag && drag->preview_pos) {
            const double at = PAGE_ORIGIN + *drag->preview_pos * s_;
            const DisplayPen pen = solid(QColor("#FF4081"), 2);
            if (drag->orientation == "h") line(out_.above, DisplayRole::RulerMarker, QLineF(vx, at, vx + RULER_SIZE, at), pen);
            else line(out_.above, DisplayRole::RulerMarker, QLineF(at, vy, at, vy + RULER_SIZE), pen);
        }
    }

    const DesignerEditor& ed_;
    const DesignerDocument& doc_;
    const CanvasView& view_;
    CanvasResources& res_;
    CanvasTransform t_;
    // The zoom, read once at construction: a canvas coordinate is PAGE_ORIGIN plus the page
    // coordinate times this, before rounding.
    double s_;
    double pw_ = 0, ph_ = 0;
    QRect page_;
    DisplayList out_;
    // Field outlines and captions, which lie over the page's content.
    std::vector<DisplayItem> field_aids_;
};

// ---------------------------------------------------------------------------
// Painting. Straight lines, boxes and pictures are written into the bitmap
// by hand (every colour of the canvas's own marks is opaque, so writing a
// pixel is what painting it would give); the toolkit's painter only draws
// the few round and slanted marks.

// Integer pixel coordinates of a canvas coordinate.
int px(double v) { return static_cast<int>(std::lround(v)); }

// Writes display items into a 32-bit bitmap. The clip is cut to the bitmap's own rectangle at
// construction, and the hand-written loops rely on this to stay inside the pixel memory.
class Raster {
public:
    // `image` holds the canvas pixels from `origin`; nothing is drawn
    // outside `clip` (canvas pixels).
    Raster(QImage& image, QPoint origin, QRect clip)
        : img_(image), origin_(origin), clip_(clip & QRect(origin, image.size())) {}

    void item(const DisplayItem& item) {
        switch (item.shape) {
            case DisplayShape::Rect: rect(item); break;
            case DisplayShape::Line: line(item); break;
            case DisplayShape::Picture: picture(item); break;
            case DisplayShape::Ellipse: with_painter(item); break;
            // Shapes of the page need the page's own drawing functions, so paint_page_region
            // handles them and this class passes over them.
            case DisplayShape::Decoration: break;
        }
    }

private:
    QRgb* row(int y) { return reinterpret_cast<QRgb*>(img_.scanLine(y - origin_.y())); }

    // Both ends are inclusive, and a span that lies wholly outside the clip writes nothing. Alpha
    // is forced to 255 whatever the colour carries.
    void span(int y, int x0, int x1, QRgb c) {
        if (y < clip_.top() || y > clip_.bottom()) return;
        x0 = std::max(x0, clip_.left());
        x1 = std::min(x1, clip_.right());
        if (x0 > x1) return;
        QRgb* r = row(y);
        std::fill(r + (x0 - origin_.x()), r + (x1 - origin_.x()) + 1, c | 0xff000000u);
    }

    void fill(int x0, int y0, int x1, int y1, QRgb c) {
        for (int y = std::max(y0, clip_.top()); y <= std::min(y1, clip_.bottom()); ++y) span(y, x0, x1, c);
    }

    // A band `w` pixels thick along one axis from `from` to `to` (inclusive)
    // at `at` across it, dashed from its start.
    void band(bool horizontal, int at, int from, int to, int w, QRgb c, const std::vector<double>& dash) {
        // An even thickness leans toward the smaller coordinate: at 10, a width of 2 covers 9 and
        // 10, a width of 3 covers 9 to 11.
        const int a = w / 2;
        const int lo = at - a, hi = at - a + w - 1;
        if (dash.size() < 2) {
            if (horizontal) fill(from, lo, to, hi, c);
            else fill(lo, from, hi, to, c);
            return;
        }
        // Each part is at least 1 pixel, which keeps the division below valid and the loop moving
        // forward.
        const int on = std::max(1, px(dash[0])), off = std::max(1, px(dash[1]));
        // Only the dashes inside the clip are visited.
        const int clip_from = horizontal ? clip_.left() : clip_.top();
        int start = from;
        // Skips whole periods, so the dashes keep their phase however little is repainted. From 0
        // with 5 on and 5 off, a clip starting at 25 begins at 20. Starting at the clip itself
        // would make neighbouring repaints disagree.
        if (clip_from > from) start = from + (clip_from - from) / (on + off) * (on + off);
        const int clip_to = std::min(to, horizontal ? clip_.right() : clip_.bottom());
        for (int p = start; p <= clip_to; p += on + off) {
            const int e = std::min(to, p + on - 1);
            if (horizontal) fill(p, lo, e, hi, c);
            else fill(lo, p, hi, e, c);
        }
    }

    void rect(const DisplayItem& item) {
        const int x0 = px(item.box.left()), y0 = px(item.box.top());
        const int x1 = px(item.box.left() + item.box.width()), y1 = px(item.box.top() + item.box.height());
        // The fill comes before the outline, which then covers its edge. A box at 10 with a width
        // of 20 is filled from 10 to 29, and a 1-pixel outline takes columns 10 and 30.
        if (item.fill) fill(x0, y0, x1 - 1, y1 - 1, item.fill->rgb());
        if (!item.pen) return;
        const int w = std::max(1, px(item.pen->width));
        const int a = w / 2;
        const QRgb c = item.pen->colour.rgb();
        // The horizontal bands run on by the pen's thickness at the ends, so that the four corners
        // are closed squares.
        band(true, y0, x0 - a, x1 - a + w - 1, w, c, item.pen->dash);
        band(true, y1, x0 - a, x1 - a + w - 1, w, c, item.pen->dash);
        band(false, x0, y0 - a, y1 - a + w - 1, w, c, item.pen->dash);
        band(false, x1, y0 - a, y1 - a + w - 1, w, c, item.pen->dash);
    }

    void line(const DisplayItem& item) {
        const QLineF& l = item.line;
        const DisplayPen pen = item.pen ? *item.pen : DisplayPen{QColor(Qt::black), 1, {}};
        const int w = std::max(1, px(pen.width));
        // The test compares rounded pixels, so a slope that vanishes in rounding is still drawn as
        // a straight band. The far end is left out: a line from 10 to 20 covers 10 to 19.
        if (px(l.y1()) == px(l.y2())) {
            band(true, px(l.y1()), px(std::min(l.x1(), l.x2())), px(std::max(l.x1(), l.x2())) - 1, w, pen.colour.rgb(),
                 pen.dash);
        } else if (px(l.x1()) == px(l.x2())) {
            band(false, px(l.x1()), px(std::min(l.y1(), l.y2())), px(std::max(l.y1(), l.y2())) - 1, w, pen.colour.rgb(),
                 pen.dash);
        } else {
            with_painter(item);
        }
    }

    void picture(const DisplayItem& item) {
        if (item.picture.isNull()) return;
        // toPoint rounds to the nearest pixel, and the size is that of the picture, not of the
        // box, so a picture is never scaled here.
        const QRect at(item.box.topLeft().toPoint(), item.picture.size());
        if (!at.intersects(clip_)) return;
        const QImage& src = item.picture;
        const bool straight = src.format() == QImage::Format_ARGB32;
        const QRect part = at & clip_;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.top()));
            QRgb* d = row(y);
            for (int x = part.left(); x <= part.right(); ++x) {
                // ARGB32 pixels are read directly from the row; other formats go through
                // QImage::pixel, which converts each one and is slower.
                const QRgb c = straight ? s[x - at.left()] : src.pixel(x - at.left(), y - at.top());
                const int alpha = qAlpha(c);
                if (alpha == 0) continue;
                QRgb& o = d[x - origin_.x()];
                if (alpha == 255) {
                    o = c | 0xff000000u;
                    continue;
                }
                // The bitmap underneath counts as opaque, so its alpha plays no part and the
                // result is opaque too. Black at alpha 128 over white gives 32512 / 255, which is
                // 127.
                auto mix = [alpha](int fg, int bg) { return (fg * alpha + bg * (255 - alpha) + 127) / 255; };
                o = qRgb(mix(qRed(c), qRed(o)), mix(qGreen(c), qGreen(o)), mix(qBlue(c), qBlue(o)));
            }
        }
    }

    void with_painter(const DisplayItem& item) {
        QPainter p(&img_);
        p.setRenderHint(QPainter::Antialiasing, false);
        // After this shift the painter works in canvas coordinates, so the clip and the item need
        // no conversion. The clip must be set afterwards, as Qt reads it in the current
        // coordinates.
        p.translate(-origin_);
        p.setClipRect(clip_);
        QPen pen(Qt::NoPen);
        if (item.pen) {
            pen = QPen(item.pen->colour);
            pen.setWidthF(item.pen->width);
            // A square cap would lengthen each dash by the pen's width and narrow the gaps.
            pen.setCapStyle(Qt::FlatCap);
            if (!item.pen->dash.empty()) {
                QList<qreal> pattern;
                const double unit = std::max(1.0, item.pen->width);
                // Qt measures dashes in pen widths, so 5 pixels with a pen of 2 become 2.5.
                for (double d : item.pen->dash) pattern << std::max(0.1, d / unit);
                pen.setDashPattern(pattern);
            }
        }
        p.setPen(pen);
        p.setBrush(item.fill ? QBrush(*item.fill) : QBrush(Qt::NoBrush));
        if (item.shape == DisplayShape::Ellipse) p.drawEllipse(item.box);
        else p.drawLine(item.line);
    }

    QImage& img_;
    QPoint origin_;
    QRect clip_;
};

// The page's content for one region of the canvas, finished as a page is,
// into `layer` (reused between redraws).
void paint_page_region(QImage& layer, const DisplayList& list, const QRect& region) {
    // The layer is replaced when size or format differ. Its old pixels need no clearing, because
    // both branches below write every pixel. A null layer after a failed allocation is left for
    // the caller to notice.
    if (layer.size() != region.size() || layer.format() != QImage::Format_ARGB32)
        layer = QImage(region.size(), QImage::Format_ARGB32);
    if (layer.isNull()) return;
    // The region's corner in page pixels, used for reading the background and for placing shapes,
    // so that a partial repaint matches a full one.
    const QPoint page_origin = region.topLeft() - list.page.topLeft();
    const auto& items = list.page_items;
    std::size_t i = 0;
    const QRgb page_colour = list.page_colour.rgb() | 0xff000000u;
    if (!items.empty() && items.front().role == DisplayRole::Background && !items.front().picture.isNull() &&
        items.front().picture.format() == QImage::Format_ARGB32) {
        const QImage& bg = items.front().picture;
        for (int y = 0; y < region.height(); ++y) {
            const int sy = page_origin.y() + y;
            auto* dst = reinterpret_cast<QRgb*>(layer.scanLine(y));
            if (sy < 0 || sy >= bg.height()) {
                std::fill(dst, dst + region.width(), page_colour);
                continue;
            }
            const auto* src = reinterpret_cast<const QRgb*>(bg.constScanLine(sy));
            // Columns the picture does not reach take the page colour. With a region of 200 pixels
            // starting at page column 300 and a picture 400 wide, from is 300 and to is 400: 100
            // pixels are copied and the last 100 are filled.
            const int from = std::clamp(page_origin.x(), 0, bg.width());
            const int to = std::clamp(page_origin.x() + region.width(), 0, bg.width());
            std::fill(dst, dst + (from - page_origin.x()), page_colour);
            std::memcpy(dst + (from - page_origin.x()), src + from, sizeof(QRgb) * static_cast<size_t>(std::max(0, to - from)));
            std::fill(dst + (to - page_origin.x()), dst + region.width(), page_colour);
        }
        // The background is already in the layer, so the loop must start behind it. In another
        // format it stays at index 0 and is blended like any other picture.
        i = 1;
    } else {
        layer.fill(page_colour);
    }
    Raster marks(layer, region.topLeft(), region);
    const QRectF visible(region);
    // Only translucent shapes leave pixels that are not yet opaque: the page
    // is laid onto white where they lie.
    std::vector<QRect> translucent;
    for (; i < items.size(); ++i) {
        const DisplayItem& item = items[i];
        // An empty box says nothing about where the item lies, so such items are drawn and left to
        // clipping; the others are skipped when they miss the region.
        if (!item.box.isEmpty() && !item.box.intersects(visible)) continue;
        switch (item.shape) {
            case DisplayShape::Decoration: {
                if (!item.decoration) break;
                if (number_key(*item.decoration, "opacity", 1.0) < 1.0 ||
                    number_key(*item.decoration, "outline_opacity", 1.0) < 1.0)
                    translucent.push_back(item.box.toAlignedRect().adjusted(-2, -2, 2, 2) & region);
                // Shapes are drawn in page pixels with the page's scale, and page_origin moves
                // them into the layer.
                ShapeCanvas canvas(layer, page_origin);
                const std::string type = text_at(*item.decoration, "type");
                if (type == "rect") draw_rect(canvas, *item.decoration, list.scale);
                else if (type == "ellipse") draw_ellipse(canvas, *item.decoration, list.scale);
                else if (type == "line") draw_line(canvas, *item.decoration, list.scale);
                else if (type == "polygon") draw_polygon(canvas, *item.decoration, list.scale);
                break;
            }
            case DisplayShape::Picture: {
                const QPoint at = item.box.topLeft().toPoint() - region.topLeft();
                if (item.role == DisplayRole::Overlay) {
                    ImageProcessor::paste_preserving_alpha(layer, item.picture, at.x(), at.y());
                } else {
                    GlyphCanvas glyphs(layer);
                    composite_over(glyphs, item.picture, at.x(), at.y());
                }
                break;
            }
            default: marks.item(item); break;
        }
    }
    // This runs after all items, so texts and pictures over a translucent shape are blended first
    // and the result is then laid onto white. Where patches overlap, the second pass finds opaque
    // pixels and leaves them alone.
    for (const QRect& r : translucent) {
        if (r.isEmpty()) continue;
        const QRect at = r.translated(-region.topLeft());
        // The image is a window onto the layer's own memory: 4 bytes per pixel lead to the first
        // column, and the layer's row length leads from row to row. Mixing therefore changes the
        // layer itself, which must outlive the window.
        QImage part(layer.scanLine(at.top()) + 4 * at.left(), at.width(), at.height(), layer.bytesPerLine(),
                    QImage::Format_ARGB32);
        mix_onto_white(part);
    }
}

}  // namespace

DisplayList build_canvas_display(const DesignerEditor& editor, const CanvasView& view, CanvasResources& resources) {
    return Builder(editor, view, resources).run();
}

// `target` must have 4 bytes per pixel, and `origin` is the canvas position of its top-left pixel.
// Pixels that no item covers keep their old contents, so the caller fills the bitmap beforehand.
void render_canvas(QImage& target, QPoint origin, const DisplayList& list) {
    const QRect area(origin, target.size());
    Raster marks(target, origin, area);
    for (const auto& item : list.below) marks.item(item);
    const QRect region = area & list.page;
    if (!region.isEmpty()) {
        // The layer is kept per thread between calls, which saves an allocation per redraw and
        // keeps threads from sharing it.
        static thread_local QImage layer;
        paint_page_region(layer, list, region);
        if (layer.isNull()) return;
        // The finished page replaces what lies under it, shadow and page rectangle included. Rows
        // are copied byte for byte, without conversion.
        for (int y = 0; y < region.height(); ++y)
            std::memcpy(reinterpret_cast<QRgb*>(target.scanLine(region.top() - origin.y() + y)) + (region.left() - origin.x()),
                        layer.constScanLine(y), sizeof(QRgb) * static_cast<size_t>(region.width()));
    }
    for (const auto& item : list.above) marks.item(item);
}

void paint_canvas(QPainter& p, const DisplayList& list, const QRect& exposed) {
    if (exposed.isEmpty()) return;
    static thread_local QImage scratch;
    // The bitmap is reused as long as the exposed size stays the same. The fill that follows
    // removes the previous frame and gives the grey around the page.
    if (scratch.size() != exposed.size()) scratch = QImage(exposed.size(), QImage::Format_RGB32);
    scratch.fill(QColor("#E0E0E0"));
    render_canvas(scratch, exposed.topLeft(), list);
    p.drawImage(exposed.topLeft(), scratch);
}

}  // namespace mirvalto::designer
