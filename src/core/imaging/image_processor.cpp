/*
 * Pixel work on QImage: flattening onto a colour, pasting with alpha, keying out a white or black
 * background, rotating, and loading a file to fit a box. Most operations first sort the image into
 * a Kind, convert it to a 32-bit form where needed and then walk its scan lines; an allocation
 * that yields a null image becomes ImageMemoryError. Background removal runs from a loosely typed
 * setting through normalisation and a mutex-guarded cache to a flood fill from the borders, whose
 * mask is subtracted from alpha. Loading decodes first, then shrinks, then turns, so a size box
 * applies to the picture before its stored rotation.
 */
#include "core/imaging/image_processor.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/imaging/image_filters.h"
#include "core/imaging/image_loading.h"
#include "core/imaging/resampler.h"

namespace mirvalto {

namespace {

// The classes that the conversion and rotation branches depend on. They describe storage, not
// content: an ARGB32 image with every pixel opaque is still RGBA, and an Indexed8 image is P
// whatever its colours.
enum class Kind { RGB, RGBA, L, P, Other };

// One entry with alpha below 255 is enough, whether or not a pixel uses it; the pixels are not
// read.
bool table_has_alpha(const QImage& img) {
    for (QRgb c : img.colorTable())
        if (qAlpha(c) != 255) return true;
    return false;
}

// 1-bit images count as P when their table carries alpha, so that they take the same to_rgba path
// as palette images; with an opaque table they are Other. Formats not listed are split by
// hasAlphaChannel alone.
Kind kind_of(const QImage& img) {
    switch (img.format()) {
        case QImage::Format_Invalid: return Kind::Other;
        case QImage::Format_Indexed8: return Kind::P;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB: return table_has_alpha(img) ? Kind::P : Kind::Other;
        case QImage::Format_Grayscale8: return Kind::L;
        case QImage::Format_Grayscale16:
        case QImage::Format_Alpha8: return Kind::Other;
        default: return img.hasAlphaChannel() ? Kind::RGBA : Kind::RGB;
    }
}

// Qt reports a failed image allocation by returning a null image rather than throwing. Passing
// results through here turns that into an exception, so later code can use the scan lines without
// testing for null.
QImage checked(QImage img) {
    if (img.isNull()) throw ImageMemoryError("حافظه برای پردازش تصویر کافی نیست (out of memory)");
    return img;
}

// The pixels are uninitialised; the caller has to write every one of them or call fill.
QImage new_image(int w, int h, QImage::Format f) { return checked(QImage(w, h, f)); }

// When the format already matches, the result shares its pixels with `img` through Qt's implicit
// sharing, so take a copy if independent pixels are needed.
QImage converted(const QImage& img, QImage::Format f) {
    if (img.format() == f) return img;
    return checked(img.convertToFormat(f));
}

inline uint8_t blend(int src, int dst, int a) {
    // src over dst with coverage a/255, rounded.
    const int v = src * a + dst * (255 - a) + 127;
    // Adding v >> 8 before the second shift stands in for a division by 255. With src 200, dst 100
    // and a 128, v is 38427, v >> 8 is 150, and 38577 >> 8 gives 150. At a = 255 the result is
    // exactly src, and at a = 0 exactly dst.
    return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

std::string trimmed_lower(const std::string& s) {
    const QString q = QString::fromStdString(s).trimmed().toLower();
    return q.toStdString();
}

// ------------------------------------------------------------------- cache

class RemoveBgCache {
public:
    // The copy is made while the lock is held, because another thread could replace or evict the
    // entry as soon as it is released. A hit does not move the entry, so reading does not protect
    // it from eviction.
    std::optional<QImage> get(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second->second.copy();
    }
    void put(const std::string& key, const QImage& image) {
        QImage own = image.copy();  // the cache never shares pixels with a caller
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(key);
        // A second result for the same key, for instance from two threads that both missed,
        // replaces the image in place and keeps its position, so its age still counts from the
        // first insertion.
        if (it != index_.end()) {
            it->second->second = std::move(own);
            return;
        }
        while (static_cast<int>(order_.size()) >= ImageProcessor::remove_bg_cache_max) {
            // The index entry has to go first: the key passed to erase lives inside the list node
            // that pop_front destroys.
            index_.erase(order_.front().first);
            order_.pop_front();
        }
        order_.emplace_back(key, std::move(own));
        // A std::list iterator stays valid while other nodes are added or removed, which is what
        // lets the index hold iterators. Each key must appear in both containers or in neither.
        index_[key] = std::prev(order_.end());
    }
    std::vector<std::string> keys() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : order_) out.push_back(e.first);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        index_.clear();
        order_.clear();
    }

private:
    std::mutex mutex_;
    std::list<std::pair<std::string, QImage>> order_;  // oldest first
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> index_;
};

// One cache for the whole process, built on first use; C++ makes the initialisation of this static
// thread-safe.
RemoveBgCache& remove_bg_cache() {
    static RemoveBgCache cache;
    return cache;
}

// ------------------------------------------------------------ flood filling

// 255 where a pixel is close to `target` and connected through close pixels
// to one of the border seeds; 0 elsewhere.
QImage edge_connected_mask(const QImage& rgba, QRgb target, int max_distance) {
    // The scan lines are read as QRgb, so `rgba` must be in a 32-bit format. Queue entries are int
    // pixel numbers, which the caller keeps small by scaling large images down first.
    const int w = rgba.width(), h = rgba.height();
    QImage mask = new_image(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    const int tr = qRed(target), tg = qGreen(target), tb = qBlue(target);
    // The three channel differences are added and alpha is ignored. With a white target and a
    // limit of 30, (245, 245, 245) is close at exactly 30, while (255, 255, 224) is not, at 31.
    auto close = [&](int x, int y) {
        const QRgb c = reinterpret_cast<const QRgb*>(rgba.constScanLine(y))[x];
        return std::abs(qRed(c) - tr) + std::abs(qGreen(c) - tg) + std::abs(qBlue(c) - tb) <= max_distance;
    };

    // Corners and edge midpoints, with points at 10, 30, 50, 70 and 90 percent of each side added
    // below. Background broken up by a subject touching the border can thus still be entered from
    // several places. Repeated points are harmless because `visited` drops them.
    std::vector<std::pair<int, int>> seeds = {
        {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}};
    for (int t = 1; t <= 9; t += 2) {
        const int xt = std::min(w - 1, w * t / 10);
        const int yt = std::min(h - 1, h * t / 10);
        seeds.insert(seeds.end(), {{xt, 0}, {xt, h - 1}, {0, yt}, {w - 1, yt}});
    }

    std::vector<uint8_t> visited(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::deque<int> queue;
    // A pixel is marked before its colour is tested, so each one is tested and queued at most
    // once, and rejected pixels are not tested again from another neighbour.
    auto visit = [&](int x, int y) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        if (visited[i]) return;
        visited[i] = 1;
        if (!close(x, y)) return;
        mask.scanLine(y)[x] = 255;
        queue.push_back(static_cast<int>(i));
    };
    for (const auto& [sx, sy] : seeds) visit(sx, sy);
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        const int x = i % w, y = i / w;
        // Spread goes through the four side neighbours and not diagonally, so a one-pixel diagonal
        // line still stops the fill. Background-coloured areas fully enclosed by the subject are
        // not reached and keep their alpha.
        if (x > 0) visit(x - 1, y);
        if (x + 1 < w) visit(x + 1, y);
        if (y > 0) visit(x, y - 1);
        if (y + 1 < h) visit(x, y + 1);
    }
    return mask;
}

// Lets the caller return early, before enlarging or blurring a mask that would change nothing.
bool any_set(const QImage& mask) {
    for (int y = 0; y < mask.height(); ++y) {
        const uint8_t* p = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            if (p[x]) return true;
    }
    return false;
}

// A NaN or infinite tolerance falls back to the default before the cast, since converting such a
// value to int is undefined. Others are cut to 0..80, so 12.9 becomes 12 and -5 becomes 0.
int clamp_tolerance(double t) {
    if (!std::isfinite(t)) return ImageProcessor::default_tolerance;
    return static_cast<int>(std::clamp(std::trunc(t), 0.0, 80.0));
}

// ---------------------------------------------------------------- rotation

// Exact quarter turns, counter-clockwise `quarters` times (1..3), for any
// format of 8 bits or more per pixel.
QImage quarter_turn(const QImage& src, int quarters) {
    // Whole pixels are moved as raw bytes, so nothing is resampled or converted, and palette
    // indices stay valid because the colour table is copied along. Formats under 8 bits would give
    // bpp 0, so rotate_image converts them beforehand.
    const int w = src.width(), h = src.height();
    const int bpp = src.depth() / 8;
    const bool swap = quarters % 2 == 1;
    QImage out = new_image(swap ? h : w, swap ? w : h, src.format());
    if (src.format() == QImage::Format_Indexed8) out.setColorTable(src.colorTable());
    // For an odd number of quarters the horizontal and vertical resolutions change places together
    // with the sides.
    out.setDotsPerMeterX(swap ? src.dotsPerMeterY() : src.dotsPerMeterX());
    out.setDotsPerMeterY(swap ? src.dotsPerMeterX() : src.dotsPerMeterY());
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            // In a 3 x 2 image, one counter-clockwise turn sends the top right pixel (2, 0) to (0,
            // 0), the top left of the 2 x 3 result. The default case, three quarters, sends (0, 0)
            // to (1, 0), the top right.
            switch (quarters) {
                case 1: dx = y; dy = w - 1 - x; break;           // counter-clockwise
                case 2: dx = w - 1 - x; dy = h - 1 - y; break;
                default: dx = h - 1 - y; dy = x; break;           // clockwise
            }
            std::memcpy(out.scanLine(dy) + static_cast<size_t>(dx) * bpp, s + static_cast<size_t>(x) * bpp,
                        static_cast<size_t>(bpp));
        }
    }
    return out;
}

// Nearest-neighbour rotation by an arbitrary angle; `fill` is written as raw
// pixel bytes of the image's format.
QImage rotate_nearest(const QImage& src, double angle, bool expand, const uint8_t* fill) {
    const double rad = angle * 3.14159265358979323846 / 180.0;
    // Rounded like this, sin(180) is exactly 0 and the bounds stay whole.
    const double c = std::round(std::cos(rad) * 1e15) / 1e15;
    const double s = std::round(std::sin(rad) * 1e15) / 1e15;
    const int w = src.width(), h = src.height();
    int nw = w, nh = h;
    if (expand) {
        // Corners turned counter-clockwise about the centre (y grows down).
        double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
        const double cx = w / 2.0, cy = h / 2.0;
        const double xs[4] = {0.0, double(w), double(w), 0.0}, ys[4] = {0.0, 0.0, double(h), double(h)};
        for (int i = 0; i < 4; ++i) {
            const double dx = xs[i] - cx, dy = ys[i] - cy;
            const double rx = c * dx + s * dy, ry = -s * dx + c * dy;
            minx = std::min(minx, rx);
            maxx = std::max(maxx, rx);
            miny = std::min(miny, ry);
            maxy = std::max(maxy, ry);
        }
        // The small margin keeps rounding noise just past a whole number from adding a row or
        // column. A 100 x 100 image turned by 45 degrees has corners at about -70.71 and 70.71, so
        // each side becomes 71 + 71 = 142.
        nw = static_cast<int>(std::ceil(maxx - 1e-9) - std::floor(minx + 1e-9));
        nh = static_cast<int>(std::ceil(maxy - 1e-9) - std::floor(miny + 1e-9));
        nw = std::max(nw, 1);
        nh = std::max(nh, 1);
    }
    const int bpp = src.depth() / 8;
    QImage out = new_image(nw, nh, src.format());
    if (src.format() == QImage::Format_Indexed8) out.setColorTable(src.colorTable());
    out.setDotsPerMeterX(src.dotsPerMeterX());
    out.setDotsPerMeterY(src.dotsPerMeterY());
    const double ocx = nw / 2.0, ocy = nh / 2.0, icx = w / 2.0, icy = h / 2.0;
    // Walking the output and looking up its source gives each output pixel exactly one value, so
    // no holes appear. The 0.5 refers to pixel centres, which keeps the turn symmetric about the
    // middle of both images.
    for (int y = 0; y < nh; ++y) {
        uint8_t* d = out.scanLine(y);
        const double dy = y + 0.5 - ocy;
        for (int x = 0; x < nw; ++x) {
            const double dx = x + 0.5 - ocx;
            // Inverse of the turn: from the output back into the source.
            const double sx = c * dx - s * dy + icx;
            const double sy = s * dx + c * dy + icy;
            uint8_t* dp = d + static_cast<size_t>(x) * bpp;
            // The range is tested on the doubles before the cast: truncation goes towards zero, so
            // -0.5 would otherwise land in column 0 and smear the edge pixel outwards.
            if (sx >= 0.0 && sy >= 0.0 && sx < w && sy < h) {
                const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
                std::memcpy(dp, src.constScanLine(iy) + static_cast<size_t>(ix) * bpp, static_cast<size_t>(bpp));
            } else {
                std::memcpy(dp, fill, static_cast<size_t>(bpp));
            }
        }
    }
    return out;
}

// --------------------------------------------------------- pasting helpers

bool is_work_format(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Runs `paint` on a 32-bit form of `dest` and writes the result back in the
// destination's own format.
template <typename Fn>
void on_work_dest(QImage& dest, Fn&& paint) {
    // The three work formats are painted in place. They all store a fully opaque pixel as the same
    // 32-bit value, which the paste code relies on.
    if (is_work_format(dest.format())) {
        paint(dest);
        return;
    }
    const QImage::Format original = dest.format();
    QImage work = converted(dest, dest.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    paint(work);
    // Passing the old table makes Qt map the painted colours to existing palette entries instead
    // of building a new palette. `dest` is assigned only after painting and conversion have
    // succeeded, so an exception on this path leaves it as it was.
    if (original == QImage::Format_Indexed8 || original == QImage::Format_Mono || original == QImage::Format_MonoLSB)
        dest = checked(work.convertToFormat(original, dest.colorTable()));
    else
        dest = converted(work, original);
}

}  // namespace

// ------------------------------------------------------------------- kinds

std::string image_mode(const QImage& image) {
    // These two formats are handled before kind_of, which puts them in Other, where they would
    // come out as "1". What reaches the end is a 1-bit image with an opaque table.
    if (image.format() == QImage::Format_Grayscale16) return "I;16";
    if (image.format() == QImage::Format_Alpha8) return "A";
    if (image.isNull()) return "";
    switch (kind_of(image)) {
        case Kind::RGB: return "RGB";
        case Kind::RGBA: return "RGBA";
        case Kind::L: return "L";
        case Kind::P: return "P";
        case Kind::Other: break;
    }
    return "1";
}

// This tells whether the format or the palette can carry alpha, not whether a pixel is
// see-through; an opaque ARGB32 image returns true and takes the slower blending path when pasted.
bool ImageProcessor::has_transparency(const QImage& image) {
    const Kind k = kind_of(image);
    return k == Kind::RGBA || (k == Kind::P && table_has_alpha(image));
}

QImage ImageProcessor::to_rgba(const QImage& image) {
    if (image.isNull()) return image;
    return converted(image, QImage::Format_ARGB32);
}

QImage ImageProcessor::to_rgb(const QImage& image, const QColor& background) {
    if (image.isNull()) return image;
    const Kind k = kind_of(image);
    // An image without alpha is returned in its own format, which need not be RGB32; a caller that
    // reads the pixels as QRgb has to convert it, as the paste code does.
    if (k == Kind::RGB) return image;
    // Kinds other than RGBA and P skip the blending and `background` plays no part for them.
    if (k != Kind::RGBA && k != Kind::P) return converted(image, QImage::Format_RGB32);
    const QImage rgba = to_rgba(image);
    QImage out = new_image(image.width(), image.height(), QImage::Format_RGB32);
    // A new QImage starts with default resolution, so the source's is carried over by hand.
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    const int br = background.red(), bg = background.green(), bb = background.blue();
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(rgba.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < rgba.width(); ++x) {
            const QRgb c = s[x];
            const int a = qAlpha(c);
            d[x] = qRgb(blend(qRed(c), br, a), blend(qGreen(c), bg, a), blend(qBlue(c), bb, a));
        }
    }
    return out;
}

QImage ImageProcessor::to_rgb(const QImage& image, const std::string& background) {
    const QColor colour = QColor::fromString(QString::fromStdString(background).trimmed());
    // An unreadable colour name throws even when the image has no alpha and would not use the
    // colour.
    if (!colour.isValid()) throw std::invalid_argument("unknown colour: " + background);
    return to_rgb(image, colour);
}

// ----------------------------------------------------------------- pasting

void ImageProcessor::paste_preserving_alpha(QImage& dest, const QImage& source, int x, int y) {
    if (dest.isNull() || source.isNull()) return;
    const int dw = dest.width(), dh = dest.height();
    const int sw = source.width(), sh = source.height();
    if (x >= dw || y >= dh || x + sw <= 0 || y + sh <= 0) return;
    // left..right and top..bottom are the visible part in source coordinates; px, py is where it
    // starts in `dest`. With a source 50 wide and a destination 100 wide, x = -10 gives columns 10
    // to 49 placed at 0, and x = 80 gives columns 0 to 19 placed at 80.
    const int left = std::max(0, -x), top = std::max(0, -y);
    const int right = sw - std::max(0, x + sw - dw), bottom = sh - std::max(0, y + sh - dh);
    if (right <= left || bottom <= top) return;
    const int px = std::max(0, x), py = std::max(0, y);

    if (has_transparency(source)) {
        const QImage src = to_rgba(source);
        on_work_dest(dest, [&](QImage& d) {
            const bool premultiplied = d.format() == QImage::Format_ARGB32_Premultiplied;
            const bool opaque = d.format() == QImage::Format_RGB32;
            for (int row = top; row < bottom; ++row) {
                const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(row));
                auto* o = reinterpret_cast<QRgb*>(d.scanLine(py + row - top)) + px;
                for (int col = left; col < right; ++col, ++o) {
                    const QRgb c = s[col];
                    const int a = qAlpha(c);
                    // Skipping zero alpha is more than a shortcut: it keeps `oa` below at 255 or
                    // more, so the division in `mix` cannot be by zero.
                    if (a == 0) continue;
                    if (a == 255) {
                        *o = premultiplied ? c : (opaque ? (c | 0xff000000u) : c);
                        continue;
                    }
                    // The blending works on straight colours, so a premultiplied destination pixel
                    // is converted here and its result converted back at the end.
                    QRgb under = premultiplied ? qUnpremultiply(*o) : *o;
                    const int ua = opaque ? 255 : qAlpha(under);
                    // Over an opaque pixel the result is opaque too, so the cheaper blend is
                    // enough and its value is the same in straight and premultiplied form.
                    if (ua == 255) {
                        const QRgb v = qRgb(blend(qRed(c), qRed(under), a), blend(qGreen(c), qGreen(under), a),
                                            blend(qBlue(c), qBlue(under), a));
                        *o = v;
                        continue;
                    }
                    // Source over a partly transparent destination.
                    const int oa = a * 255 + ua * (255 - a);  // alpha x 255
                    // Each colour is weighted by the alpha it contributes. Source 200 at alpha 128
                    // over 100 at alpha 128 gives oa = 32640 + 16256 = 48896, a colour of 167 and
                    // a final alpha of 192. The products stay within int, the largest being 255 x
                    // 255 x 255.
                    auto mix = [&](int sc, int dc) {
                        const int v = (sc * a * 255 + dc * ua * (255 - a) + oa / 2) / oa;
                        return std::min(v, 255);
                    };
                    const QRgb v = qRgba(mix(qRed(c), qRed(under)), mix(qGreen(c), qGreen(under)),
                                         mix(qBlue(c), qBlue(under)), (oa + 127) / 255);
                    *o = premultiplied ? qPremultiply(v) : v;
                }
            }
        });
        return;
    }

    // No transparency: the covered pixels are replaced.
    const Kind k = kind_of(source);
    // Grey images go straight to RGB32 below; opaque palette and 1-bit images pass through to_rgb
    // first.
    const QImage plain = (k == Kind::RGB || k == Kind::L) ? source : to_rgb(source);
    const QImage src = converted(plain, QImage::Format_RGB32);
    on_work_dest(dest, [&](QImage& d) {
        for (int row = top; row < bottom; ++row) {
            const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(row)) + left;
            auto* o = reinterpret_cast<QRgb*>(d.scanLine(py + row - top)) + px;
            // The top byte is forced to 255 so that the pasted area is opaque in a destination
            // with alpha.
            for (int col = 0; col < right - left; ++col) o[col] = s[col] | 0xff000000u;
        }
    });
}

// ------------------------------------------------------- background removal

std::string ImageProcessor::normalize_remove_bg_mode(const Value& value) {
    // Settings may hold a boolean, null, text or a number; anything not a string is turned into
    // its text form and compared like one. Unrecognised values end as "none", so a bad setting
    // leaves the background in place. Feeding a result back in returns it unchanged, which
    // remove_solid_background relies on when apply_remove_bg passes it a normalised mode.
    if (value.is_boolean()) return value.get<bool>() ? "auto" : "none";
    if (value.is_null()) return "none";
    const std::string text = trimmed_lower(value.is_string() ? value.get<std::string>() : value.dump());
    if (text == "1" || text == "true" || text == "yes" || text == "on") return "auto";
    if (text == "0" || text == "false" || text == "no" || text == "off" || text.empty() || text == "none")
        return "none";
    if (text == "auto" || text == "white" || text == "black") return text;
    if (text == "w" || text == "سفید") return "white";
    if (text == "b" || text == "مشکی" || text == "سیاه") return "black";
    return "none";
}

std::string ImageProcessor::detect_solid_background(const QImage& image) {
    const QImage rgba = to_rgba(image);
    const int w = rgba.width(), h = rgba.height();
    if (w < 2 || h < 2) return "white";
    // Ten points: the corners, the edge midpoints and two points a tenth of the way in near the
    // top corners. sum / 10.0 depends on this count, so change both together.
    const std::pair<int, int> points[] = {
        {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2},
        {std::max(0, w / 10), std::max(0, h / 10)}, {std::min(w - 1, w - 1 - w / 10), std::max(0, h / 10)}};
    double sum = 0.0;
    for (const auto& [x, y] : points) {
        const QRgb c = reinterpret_cast<const QRgb*>(rgba.constScanLine(y))[x];
        sum += 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
    }
    // The average brightness decides. Six white points and four black give 153, hence "white";
    // five of each give 127.5, hence "black".
    return sum / 10.0 >= 128.0 ? "white" : "black";
}

QImage ImageProcessor::remove_solid_background(const QImage& image, const Value& mode_value, double tolerance,
                                               double feather) {
    std::string mode = normalize_remove_bg_mode(mode_value);
    if (mode == "none") return to_rgba(image);
    // A deep copy, since the alpha of these pixels is rewritten below. A null input stays null
    // through the conversion and so throws here.
    QImage result = checked(to_rgba(image).copy());
    const int w = result.width(), h = result.height();
    if (w < 2 || h < 2) return result;
    if (mode == "auto") mode = detect_solid_background(result);
    const QRgb target = mode == "white" ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    // The limit applies to the sum of three channel differences, hence the factor 3: a tolerance
    // of 20 allows a total of 60. The floor of 3 lets a tolerance of 0 still accept slight noise.
    const int max_distance = std::max(3, 3 * clamp_tolerance(tolerance));

    QImage mask;
    const int longer = std::max(w, h);
    // Above 1200 pixels on the longer side the fill runs on a reduced picture to bound its time
    // and memory; 2400 x 1800 is filled at 1200 x 900. The mask is then brought back to full size,
    // because the last loop reads it at the coordinates of `result`.
    if (longer > 1200) {
        const double scale = 1200.0 / longer;
        const int sw = std::max(2, static_cast<int>(std::floor(w * scale)));
        const int sh = std::max(2, static_cast<int>(std::floor(h * scale)));
        const QImage small = converted(resize_image(result, sw, sh, ResampleFilter::Bilinear), QImage::Format_ARGB32);
        mask = edge_connected_mask(small, target, max_distance);
        if (!any_set(mask)) return result;
        mask = resize_image(mask, w, h, ResampleFilter::Bilinear);
    } else {
        mask = edge_connected_mask(result, target, max_distance);
        if (!any_set(mask)) return result;
    }
    // Written as a negation so that NaN counts as 0 as well.
    if (!(feather > 0.0)) feather = 0.0;
    // The removed area grows by one pixel before the blur, so that the soft edge falls over the
    // fringe where subject and background colours mix. The mask must stay one byte per pixel, as
    // the loop below reads it that way.
    if (feather > 0.0) mask = gaussian_blur(max_filter(mask, 3), feather);

    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(result.scanLine(y));
        const uint8_t* m = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Subtracting keeps transparency the image already had: alpha 100 under a mask of 60
            // becomes 40, and a mask of 255 gives 0. The colour bits are left alone.
            const int a = std::max(0, qAlpha(p[x]) - m[x]);
            p[x] = (p[x] & 0x00ffffffu) | (static_cast<QRgb>(a) << 24);
        }
    }
    return result;
}

std::string ImageProcessor::remove_bg_cache_key(const std::string& cache_key, const std::string& mode, int tolerance,
                                                const QSize& size, const ImageSourceInfo* source) {
    // An empty result means "do not cache", and apply_remove_bg tests for it. A full key looks
    // like "a|auto|20|640x480|r90|" followed by file size and modification time in milliseconds.
    // The feather is not included, which holds while apply_remove_bg uses default_feather for
    // every call; a variable feather would need its own part.
    if (cache_key.empty()) return {};
    std::string key = cache_key;
    key.append("|").append(mode).append("|").append(std::to_string(tolerance));
    key.append("|").append(std::to_string(size.width())).append("x").append(std::to_string(size.height()));
    if (source) {
        // The source's turn and its file's size and time of change: a photo
        // turned or edited since never gets an older result.
        key.append("|r").append(std::to_string(source->rotation));
        const QFileInfo info(QString::fromStdString(source->path));
        if (info.exists()) {
            key.append("|").append(std::to_string(info.size()));
            key.append("|").append(std::to_string(info.lastModified().toMSecsSinceEpoch()));
        } else {
            key.append("|missing");
        }
    }
    return key;
}

QImage ImageProcessor::apply_remove_bg(const QImage& image, const Value& mode_value, const Value& tolerance_value,
                                       const std::optional<std::string>& cache_key, const ImageSourceInfo* source) {
    const std::string mode = normalize_remove_bg_mode(mode_value);
    // Nothing is computed or cached for "none", but images with alpha or a palette still come back
    // as ARGB32, while others keep their format.
    if (mode == "none") {
        const Kind k = kind_of(image);
        return (k == Kind::RGBA || k == Kind::P) ? to_rgba(image) : image;
    }
    double t = default_tolerance;
    if (tolerance_value.is_number() && !tolerance_value.is_boolean()) {
        t = tolerance_value.get<double>();
    } else if (tolerance_value.is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(tolerance_value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok) t = v;
    } else if (tolerance_value.is_boolean()) {
        t = tolerance_value.get<bool>() ? 1.0 : 0.0;
    }
    if (!std::isfinite(t)) t = default_tolerance;
    // Tolerance is reduced to a whole number from 0 to 80 before the key is built, so 20, 20.7 and
    // "20" share one cache entry.
    const int tolerance = static_cast<int>(std::clamp(std::floor(t), 0.0, 80.0));

    const std::string key =
        cache_key ? remove_bg_cache_key(*cache_key, mode, tolerance, image.size(), source) : std::string();
    if (!key.empty()) {
        if (auto hit = remove_bg_cache().get(key)) return *hit;
    }
    // The work happens outside the cache's lock, so other threads are not held up; two threads
    // that miss together both compute the result and the later put wins.
    QImage result = remove_solid_background(image, mode, tolerance, default_feather);
    if (!key.empty()) remove_bg_cache().put(key, result);
    return result;
}

QImage ImageProcessor::apply_remove_bg_from_settings(const QImage& image, const Value& settings,
                                                     const std::optional<std::string>& cache_key,
                                                     const ImageSourceInfo* source) {
    // These defaults apply when a setting is absent or `settings` is not an object, and mean no
    // removal.
    Value mode = "none";
    Value tolerance = default_tolerance;
    if (settings.is_object()) {
        if (settings.contains("remove_bg")) mode = settings["remove_bg"];
        if (settings.contains("remove_bg_tolerance")) tolerance = settings["remove_bg_tolerance"];
    }
    return apply_remove_bg(image, mode, tolerance, cache_key, source);
}

std::vector<std::string> ImageProcessor::remove_bg_cache_keys() { return remove_bg_cache().keys(); }

void ImageProcessor::clear_remove_bg_cache() { remove_bg_cache().clear(); }

// ---------------------------------------------------------------- rotation

QImage ImageProcessor::rotate_image(const QImage& image, double angle, bool expand, const QColor& fill) {
    // The shortcut returns the image in its original format, whereas other angles may change it:
    // palette images become ARGB32, for example.
    if (angle == 0.0 || image.isNull()) return image;
    const Kind k = kind_of(image);
    QImage src;
    uint8_t fill_bytes[16] = {0};
    if (k == Kind::RGBA || k == Kind::P) {
        src = to_rgba(image);  // transparent corners: all zero bytes
    } else if (k == Kind::RGB) {
        // Conversion to RGB32 gives the pixels the byte layout of QRgb, so the four bytes of `f`
        // can be copied in directly. `fill` is used for this kind alone; the others fill with zero
        // bytes.
        src = converted(image, QImage::Format_RGB32);
        const QRgb f = qRgb(fill.red(), fill.green(), fill.blue());
        std::memcpy(fill_bytes, &f, 4);
    } else {
        // The rotation helpers copy whole bytes, so 1-bit images are widened to one byte per pixel
        // first.
        src = image.depth() < 8 ? converted(image, QImage::Format_Indexed8) : image;
    }
    double turns = std::fmod(angle, 360.0);
    if (turns < 0) turns += 360.0;
    // A quarter turn swaps the sides, so it is used when the canvas may change or is square. A
    // non-square image with `expand` off goes through rotate_nearest, which keeps its size.
    if (std::fmod(turns, 90.0) == 0.0 && (expand || src.width() == src.height())) {
        const int q = static_cast<int>(turns / 90.0);
        if (q == 0) return src;
        return quarter_turn(src, q);
    }
    return rotate_nearest(src, angle, expand, fill_bytes);
}

QImage ImageProcessor::apply_rotation(const QImage& image, int rotation) {
    if (rotation == 0) return image.copy();
    // Stored rotation counts clockwise while rotate_image counts counter-clockwise, hence the
    // minus. A rotation of 90 becomes -90, then 270, which is three quarters counter-clockwise or
    // one clockwise. Rotation 0 gives a deep copy, so its pixels are independent as well.
    return rotate_image(image, -static_cast<double>(rotation), true);
}

int ImageProcessor::rotation_of(const ImageModel& image) {
    // Missing or non-object metadata means no turn.
    if (!image.metadata || !image.metadata->is_object()) return 0;
    const auto it = image.metadata->find("rotation");
    return it == image.metadata->end() ? 0 : rotation_from_value(*it);
}

// The result lies in 0..359: -90 gives 270, "450.7" gives 90, and booleans, unreadable text or
// non-finite numbers give 0.
int ImageProcessor::rotation_from_value(const Value& value) {
    double v = 0.0;
    if (value.is_number() && !value.is_boolean()) {
        v = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        v = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) return 0;
    } else {
        return 0;
    }
    if (!std::isfinite(v)) return 0;
    // The remainder first: a stored 1e300 is a whole number of turns, not an
    // integer overflow.
    int r = static_cast<int>(std::fmod(std::trunc(v), 360.0));
    if (r < 0) r += 360;
    return r;
}

// ------------------------------------------------------------------- files

bool ImageProcessor::validate_image(const std::string& path) { return detail::verify_image_file(path); }

Value ImageProcessor::get_image_info(const std::string& path) { return detail::read_image_info(path); }

QImage ImageProcessor::load_image_with_rotation(const std::string& path, int rotation) {
    QImage img = detail::decode_image_file(path, std::nullopt);
    // Whole turns return the decoded image directly, sparing the full copy that apply_rotation
    // makes for 0.
    if (rotation % 360 == 0) return img;
    try {
        return apply_rotation(img, rotation);
    } catch (const std::bad_alloc&) {
        throw ImageMemoryError("حافظه برای چرخاندن تصویر کافی نیست: " + path);
    }
}

QSize ImageProcessor::fit_size(const QSize& size, const QSize& box) {
    const int w = size.width(), h = size.height();
    const int bw = std::max(1, box.width()), bh = std::max(1, box.height());
    if (w <= 0 || h <= 0) return size;
    // Images that already fit are not enlarged. A box side of 0 or less counts as 1.
    if (w <= bw && h <= bh) return size;
    const double aspect = static_cast<double>(w) / h;
    // Of the two whole numbers around the exact side, the one that keeps the
    // aspect ratio closer.
    if (static_cast<double>(bw) / bh >= aspect) {
        const double exact = bh * aspect;
        const int lo = std::max(1, static_cast<int>(std::floor(exact)));
        const int hi = std::max(1, static_cast<int>(std::ceil(exact)));
        // For 1000 x 667 in a 100 x 100 box, which takes the width branch below, the exact height
        // is 66.7; 66 gives a ratio of 1.515 and 67 gives 1.493 against 1.499, so 67 wins. This
        // branch does the same for the width, and a tie takes the smaller number.
        const int nw = std::abs(aspect - static_cast<double>(lo) / bh) <= std::abs(aspect - static_cast<double>(hi) / bh) ? lo : hi;
        // The upper limit catches rounding noise that could push the ceiling one past the box, and
        // the lower limit of 1 above keeps very thin images from vanishing.
        return QSize(std::min(nw, bw), bh);
    }
    const double exact = bw / aspect;
    const int lo = std::max(1, static_cast<int>(std::floor(exact)));
    const int hi = std::max(1, static_cast<int>(std::ceil(exact)));
    const int nh = std::abs(aspect - static_cast<double>(bw) / lo) <= std::abs(aspect - static_cast<double>(bw) / hi) ? lo : hi;
    return QSize(bw, std::min(nh, bh));
}

QImage ImageProcessor::load_image_optimized(const std::string& path, int rotation, const std::optional<QSize>& max_size) {
    auto attempt = [&](const std::optional<QSize>& box) {
        QImage img = detail::decode_image_file(path, box);
        try {
            if (box) {
                // The decoder may have returned a reduced image larger than the box, so the target
                // is computed from the size it actually has.
                const QSize target = fit_size(img.size(), *box);
                if (target != img.size()) img = resize_image(img, target.width(), target.height(), ResampleFilter::Lanczos);
            }
            // The turn comes after the shrink, so fewer pixels are moved. The result can therefore
            // exceed the box on one side: a 200 x 100 picture turned by 90 comes out 100 x 200.
            if (rotation % 360 != 0) img = apply_rotation(img, rotation);
        } catch (const std::bad_alloc&) {
            throw ImageMemoryError("حافظه برای کوچک کردن تصویر کافی نیست: " + path);
        }
        return img;
    };
    if (!max_size) return attempt(std::nullopt);
    try {
        return attempt(max_size);
    } catch (const ImageMemoryError&) {
        // Running out of memory is answered with one more attempt at half the box; if that fails
        // too, its exception reaches the caller. Without a box there is nothing to halve, so that
        // path has no second attempt.
        return attempt(QSize(max_size->width() / 2, max_size->height() / 2));
    }
}

}  // namespace mirvalto
