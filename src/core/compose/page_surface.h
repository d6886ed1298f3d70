#pragma once
// The surface of a template page under its decorations: the page colour,
// the background picture fitted to the page, and the last step that lays the
// finished page onto white. The page compositor and the design canvas both
// use these, so the page the designer shows has the colour and background
// that print.
#include <QImage>
#include <QPoint>
#include <QSize>

#include <functional>
#include <string>

#include "core/records/value.h"

namespace mirvalto {

// The colour of `config.page.background_color` (`page_map` may be null): a
// text beginning with "#" gives its first six hexadecimal digits, whatever
// follows them; anything else, and a "#" without six digits (logged), gives
// white.
QRgb page_background_colour(const Value* page_map);
// The same rule for any colour of the page blocks, with its own default text,
// fallback and the name used in the warning.
QRgb page_block_colour(const Value* colour, const char* default_text, QRgb fallback, const char* what);

// A background picture made ready to be pasted through its alpha onto a page
// of `page` pixels with its corner at `at` (which may lie outside the page).
struct BackgroundPlacement {
    QImage image;
    QPoint at;
};
// Resizes to the exact pixel size asked for (the caller's filter).
using BackgroundResample = std::function<QImage(const QImage&, long long width, long long height)>;
// `fit`: "cover" and "contain" keep the aspect ratio (filling, or fitting
// inside), "fill" stretches to the page, "repeat" keeps the picture's own
// pixel size and tiles it from the top-left corner: the tiles come as one
// page-sized picture, so a tiny tile costs one fill, not a paste per tile.
// Any other fit counts as "contain". `position` places the other fits:
// "top"/"bottom" and "left"/"right" anywhere in the text, else centred
// (halves rounded down). Throws what the resampler throws.
BackgroundPlacement place_background(const QImage& picture, const std::string& fit, const std::string& position,
                                     QSize page, const BackgroundResample& resample);

// The picture repeated from its top-left corner over `area`.
QImage tile_image(const QImage& tile, QSize area);

// Lays a straight-alpha ARGB32 page onto white, in place (a print page is
// tens of megabytes), and gives it back as opaque RGB32. Other formats are
// converted to RGB over white.
QImage lay_onto_white(QImage page);
// The same mixing in place on an ARGB32 bitmap, which stays ARGB32 (every
// pixel opaque afterwards); other formats are left alone.
void mix_onto_white(QImage& page);

}  // namespace mirvalto
