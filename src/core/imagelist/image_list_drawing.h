#pragma once
// Drawing one laid-out image-list page into its bitmap: the header band with
// the column titles, the grid and group lines, the photos (each group's photo
// spans its rows on the page), the match value once per group, the text
// cells and the calculated cells. Every length of the layout is drawn as
// points x scale; all text goes through the shared text layout and the
// field-text renderer's fonts.
//
// Sizes at scale s (pixels, floor of points x s): header outline 2 pt, grid
// lines 1 pt (at least 1 px), group lines 3 pt (at least 2 px), photo padding
// and text line spacing 4 pt; fonts of at least 12 px: titles 14 pt bold,
// cells 11 pt, the match value 21 pt bold.
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_config.h"
#include "core/imagelist/image_list_layout.h"
#include "core/records/image_model.h"

namespace mirvalto {

// What the drawing of every page reads; nothing in it changes while pages
// are drawn.
struct ImageListDrawInputs {
    const ImageListLayout* layout = nullptr;
    const ImageListSettings* settings = nullptr;
    const SheetTable* table = nullptr;
    const ImageList* images = nullptr;
    std::string match_column;
    std::optional<std::string> font_path;
};

// Pixel sizes at one drawing scale.
struct ImageListDrawSizes {
    int header_outline = 0, grid_line = 0, group_line = 0, group_offset = 0, padding = 0;
    int title_font = 0, cell_font = 0, match_font = 0;
    int text_line = 0;  // one text line's height
};
ImageListDrawSizes image_list_draw_sizes(double scale);

// The vertical middles of a cell's text lines, centred as a block in a box
// `box_height` high from `box_top`.
std::vector<double> image_list_text_line_middles(int lines, double box_top, double box_height,
                                                 const ImageListDrawSizes& sizes);

// Draws page `page` (an index into layout->pages) on a white RGB888 bitmap of
// floor(W x s) x floor(H x s) pixels. A failed part (a photo that cannot be
// read, a cell) is logged and left out; the rest of the page is drawn.
// Throws std::bad_alloc when the bitmap cannot be made.
QImage draw_image_list_page(const ImageListDrawInputs& in, std::size_t page, double scale);

}  // namespace mirvalto
