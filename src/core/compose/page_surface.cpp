/*
 * Turns a page's colour setting and background picture into pixels and flattens finished pages
 * onto white. The colour functions reduce a stored value to one opaque colour and fall back
 * instead of throwing. place_background either hands the picture to tile_image or works out a
 * size, calls the caller's resampler and returns the result with its corner. lay_onto_white runs
 * mix_onto_white on ARGB32 pages and then relabels them as opaque. The functions share no state,
 * so they can be called in any order.
 */
#include "core/compose/page_surface.h"

#include <algorithm>
#include <cstring>

#include "core/compose/compose_values.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/templates/template_record.h"
#include "core/util/hex_colour.h"
#include "core/util/numbers.h"

namespace mirvalto {

using namespace compose_detail;

QRgb page_block_colour(const Value* v, const char* default_text, QRgb fallback, const char* what) {
    std::string s = default_text;
    if (v && !v->is_null()) {
        // A value that is present but not text gives the fallback without a log entry, and so does
        // a text without a leading "#". The warning below is kept for texts that start like a
        // colour.
        if (!v->is_string()) return fallback;
        s = v->get<std::string>();
    }
    if (s.empty() || s[0] != '#') return fallback;
    const auto rgb = read_hex_colour(s, {.trim_blanks = false, .hash_required = true, .exact_length = false});
    if (!rgb) {
        app_logger().warning(std::string("رنگ نامعتبر ") + s + " برای " + what + "؛ رنگ پیشفرض به کار رفت");
        return fallback;
    }
    return qRgb((*rgb)[0], (*rgb)[1], (*rgb)[2]);
}

QRgb page_background_colour(const Value* page_map) {
    return page_block_colour(page_map ? value_at(*page_map, "background_color") : nullptr,
                             compositor_defaults::background_color, qRgb(255, 255, 255), "رنگ پسزمینه صفحه");
}

QImage tile_image(const QImage& tile_in, QSize area) {
    if (tile_in.isNull() || area.isEmpty()) return QImage();
    const QImage tile = tile_in.convertToFormat(QImage::Format_ARGB32);
    QImage out(area, QImage::Format_ARGB32);
    if (out.isNull()) throw ImageMemoryError("حافظه برای کاشی کردن عکس پسزمینه کافی نیست");
    const int tw = tile.width(), th = tile.height();
    for (int y = 0; y < area.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(tile.constScanLine(y % th));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        // One tile row, then the row doubled onto itself until it is full.
        const int first = std::min(tw, area.width());
        std::memcpy(dst, src, sizeof(QRgb) * static_cast<size_t>(first));
        // With a 3-pixel tile and a 10-pixel row, 3 filled pixels become 6 and then 10. n is at
        // most done, so source and target of the memcpy do not overlap.
        for (int done = first; done < area.width();) {
            const int n = std::min(done, area.width() - done);
            std::memcpy(dst + done, dst, sizeof(QRgb) * static_cast<size_t>(n));
            done += n;
        }
    }
    return out;
}

BackgroundPlacement place_background(const QImage& img, const std::string& fit, const std::string& position,
                                     QSize page, const BackgroundResample& resample) {
    const long long pw = page.width(), ph = page.height();
    if (img.isNull() || pw < 1 || ph < 1) return {};
    if (fit == "repeat") return {tile_image(img, page), QPoint(0, 0)};
    const double iw = img.width(), ih = img.height();
    long long nw, nh;
    if (fit == "fill") {
        nw = pw;
        nh = ph;
    } else {
        const double fx = pw / iw, fy = ph / ih;
        // For a 100x100 picture on a 200x100 page the factors are 2 and 1: "cover" gives 200x200
        // and a centred y of -50, "contain" gives 100x100 and a centred x of 50.
        const double f = fit == "cover" ? std::max(fx, fy) : std::min(fx, fy);
        nw = truncate_to_int(iw * f);
        nh = truncate_to_int(ih * f);
    }
    QImage sized = resample(img, nw, nh);
    long long y;
    if (position.find("top") != std::string::npos) y = 0;
    else if (position.find("bottom") != std::string::npos) y = ph - nh;
    else y = floor_div<long long>(ph - nh, 2);
    long long x;
    if (position.find("left") != std::string::npos) x = 0;
    else if (position.find("right") != std::string::npos) x = pw - nw;
    else x = floor_div<long long>(pw - nw, 2);
    return {std::move(sized), QPoint(static_cast<int>(x), static_cast<int>(y))};
}

void mix_onto_white(QImage& page) {
    if (page.format() != QImage::Format_ARGB32) return;
    const int w = page.width(), h = page.height();
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = p[x];
            const int a = qAlpha(c);
            if (a == 255) continue;
            auto mix = [a](int v) {
                // Divides by 255 with shifts. Black at alpha 128 gives t = 32512 and a result of
                // 127.
                const int t = v * a + 255 * (255 - a) + 127;
                return (t + (t >> 8)) >> 8;
            };
            p[x] = qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
        }
    }
}

QImage lay_onto_white(QImage page) {
    if (page.format() != QImage::Format_ARGB32) return ImageProcessor::to_rgb(page);
    mix_onto_white(page);
    // Each pixel now has alpha 255, so changing the label is enough and the pixels need no
    // conversion.
    page.reinterpretAsFormat(QImage::Format_RGB32);
    return page;
}

}  // namespace mirvalto
