#pragma once
// Drawing laid-out text into bitmaps: FreeType renders each glyph id at its
// shaped position (marks at their anchors) at the exact, fractional pixel
// size of the output scale; colour emoji are scaled from their bitmaps.
// Glyph edges are anti-aliased and blended "source over" what lies beneath.
//
// Bitmaps of Format_ARGB32, Format_ARGB32_Premultiplied, Format_RGB32,
// Format_RGBA8888, Format_RGBA8888_Premultiplied, Format_RGBX8888 and
// Format_RGB888 are drawn into directly; any other format is converted to
// ARGB32 for the drawing and back (`with_canvas`).
#include <QImage>

#include "core/text/text_layout.h"

namespace mirvalto {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

class GlyphCanvas {
public:
    explicit GlyphCanvas(QImage& img);
    static bool supports(QImage::Format f);
    // One colour at a coverage (0..255) over the pixel.
    void blend(int x, int y, const Rgb& c, int coverage);
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    QImage::Format format_;
    uchar* bits_;
    qsizetype stride_;
};

// Draws a line laid out in layout units at `scale` pixels per unit, its pen
// start at `pen_x` and its baseline at `baseline_y` (pixels).
void draw_shaped_line(GlyphCanvas& canvas, const text::ShapedLine& line, double scale, double pen_x, double baseline_y,
                      const Rgb& colour);

// Lays a straight-alpha ARGB32 bitmap over the canvas with its corner at (x, y).
void composite_over(GlyphCanvas& canvas, const QImage& overlay, int x0, int y0);

// Runs `draw` on a canvas over the page, converting formats that cannot be
// drawn into directly there and back.
template <typename F>
void with_canvas(QImage& page, F&& draw) {
    if (page.isNull()) return;
    if (GlyphCanvas::supports(page.format())) {
        GlyphCanvas canvas(page);
        draw(canvas);
        return;
    }
    const QImage::Format original = page.format();
    QImage work = page.convertToFormat(QImage::Format_ARGB32);
    {
        GlyphCanvas canvas(work);
        draw(canvas);
    }
    page = work.convertToFormat(original);
}

}  // namespace mirvalto
