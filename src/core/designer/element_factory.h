#pragma once
// What a new element holds when the design canvas makes it: text fields,
// paragraphs and form fields placed with a click, logo boxes and
// product-image slots, shapes and lines from a drag, overlay pictures.
// Coordinates taken from page points are cut to whole points toward zero
// (12.9 gives 12, -3.7 gives -3).
#include <optional>
#include <string>

#include "core/designer/editor_model.h"
#include "core/records/value.h"

namespace mirvalto::designer {

// n for a new field of a kind: the number of fields plus one, raised while
// a field has the id "<prefix>_<n>".
int next_number_for(const Value& fields, const std::string& prefix);
// m for a new slot: the number of slots, raised while a slot has the id
// "main_image_<m>".
int next_slot_number(const Value& decorations);

// The whole point toward zero.
long long whole_point(double v);

Value make_text_field(const Value& fields, PagePoint at, std::optional<int> image_slot);
Value make_paragraph(const Value& fields, PagePoint at, std::optional<int> image_slot);
Value make_form_field(const Value& fields, PagePoint at);
Value make_logo_box(PagePoint at);
// A slot of the page size less 50 points on every side.
Value make_main_image(const Value& decorations, PagePoint at, double page_width, double page_height);
// A rectangle ("rect") or ellipse between two corners; none when a side is
// below 10 points.
std::optional<Value> make_shape(const std::string& kind, PagePoint a, PagePoint b);
// A line from a to b; none when it runs less than 5 points on both axes.
std::optional<Value> make_line(PagePoint a, PagePoint b);
// An overlay picture at (100, 100), one point per pixel.
Value make_overlay_image(const std::string& path, int pixel_width, int pixel_height);

}  // namespace mirvalto::designer
