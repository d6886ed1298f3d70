/*
 * Draws one template page into a bitmap, for the PDF and the preview alike. The PageComposer
 * constructor settles config, metadata, page size and filter; run() then either covers the page
 * with one picture or paints layers: background, decorations in list order, field texts and, in
 * the preview, form-field boxes, before laying the result onto white. Pictures come through
 * PageImageSource, which puts off decoding until the wanted size is known. If no main_image slot
 * draws, the first image is centred on the page instead. A failing background or slot is logged
 * and the page goes on; a failing PDF fallback throws.
 */
#include "core/compose/page_compositor.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "core/catalog/catalog_category_index.h"
#include "core/compose/compose_values.h"
#include "core/compose/page_surface.h"
#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/logging/logger.h"
#include "core/performance/performance_manager.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_manager.h"
#include "core/util/hex_colour.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace fs = std::filesystem;
using namespace compose_detail;

// ---------------------------------------------------------------------------
// Adjustments

namespace {

// Lower bound for a placement scale, so that a stored 0 or a negative number cannot turn a slot
// box inside out.
constexpr double kMinScale = compositor_defaults::min_placement_scale;

// A map that is missing, null or no object leaves the struct's own defaults; within an object each
// absent key gets its default alone, so {"scale": 2} means offsets 0 and scale 2.
Adjustments adjustments_of(const Value* map, bool clamp_scale) {
    Adjustments a;
    if (map && map->is_object()) {
        a.offset_x = number_at(map, "offset_x", 0.0);
        a.offset_y = number_at(map, "offset_y", 0.0);
        a.scale = number_at(map, "scale", 1.0);
    }
    if (clamp_scale) a.scale = std::max(a.scale, kMinScale);
    return a;
}

// Absent, null and {} all count as "not set". A value of any other type is left as it is, because
// filling it in would overwrite something the record holds.
bool needs_default_adjustments(const Value& meta) {
    const Value* a = value_at(meta, "adjustments");
    return !a || a->is_null() || (a->is_object() && a->empty());
}

Value default_adjustments() { return Value{{"offset_x", 0.0}, {"offset_y", 0.0}, {"scale", 1.0}}; }

}  // namespace

// Unclamped, a scale of 0 or below reaches the caller, which must then cope with a picture smaller
// than one pixel. full_page and fallback_image clamp for the PDF only.
Adjustments read_adjustments(const Value& metadata, bool clamp_scale) {
    return adjustments_of(value_at(metadata, "adjustments"), clamp_scale);
}

// The map under "adjustments_<slot id>" replaces the general "adjustments" as a whole; the two are
// not merged. With {"scale": 2} for the slot and offset_x 10 in the general map, the slot is drawn
// with offset_x 0. The mere presence of the key decides, so a null there also hides the general
// map.
Adjustments slot_adjustments(const Value& metadata, const std::string& slot_id) {
    const std::string key = "adjustments_" + slot_id;
    if (metadata.is_object() && metadata.contains(key)) return adjustments_of(value_at(metadata, key.c_str()), true);
    return read_adjustments(metadata, true);
}

// Writes into the caller's records. `template_config` is the config map itself, not the template
// record around it. The filled-in values are those the drawing would assume anyway; they only
// become explicit in the metadata.
void fill_preview_adjustment_defaults(const Value& template_config, ImageModel& first_image,
                                      std::span<ImageModel> page_images) {
    auto fill = [](ImageModel& m) {
        if (m.metadata && m.metadata->is_object() && needs_default_adjustments(*m.metadata))
            (*m.metadata)["adjustments"] = default_adjustments();
    };
    fill(first_image);
    const Value* decorations = value_at(template_config, "decorations");
    if (!decorations || !decorations->is_array()) return;
    size_t k = 0;
    for (const auto& deco : *decorations) {
        if (text_at(deco, "type") != "main_image") continue;
        // The number is taken before the slot is looked at, so a slot without a usable image still
        // uses up its place. slot_image() pairs slots with page_images by the same count, and the
        // two must stay in step.
        const size_t slot = k++;
        ImageModel* m = nullptr;
        // As soon as there are page images, slots take their pictures from that list alone;
        // first_image serves slot 0 only when the list is empty.
        if (!page_images.empty()) m = slot < page_images.size() ? &page_images[slot] : nullptr;
        else if (slot == 0) m = &first_image;
        if (!m || is_page_padding(*m) || is_category_separator(*m) || !m->metadata || !m->metadata->is_object())
            continue;
        // An image with adjustments for this very slot does not get the general map, since
        // slot_adjustments() would not read it.
        if (!m->metadata->contains("adjustments_" + main_image_slot_id(deco))) fill(*m);
    }
}

// ---------------------------------------------------------------------------
// Filters

ResampleFilter default_compose_filter(ComposeMode mode) {
    // The PDF filter is fixed and does not depend on the performance settings; the preview asks
    // for the one configured there.
    if (mode == ComposeMode::Pdf) return ResampleFilter::Lanczos;
    try {
        return get_performance_manager().get_resampling(true);
    } catch (const std::exception&) {
        // A preview must still appear when the performance settings cannot be had, so the failure
        // picks a filter instead of reaching the caller.
        return ResampleFilter::Bilinear;
    }
}

namespace {

// ---------------------------------------------------------------------------
// Texts of the two callers

struct ModeTexts {
    const char* bg_resolve_failed;
    const char* bg_missing;
    const char* bg_failed;
    const char* slot_failed;
    // More than a text: it begins the cache key of background removal, so a picture prepared for
    // one mode is not taken for the other.
    const char* cache_prefix;
    const char* side;
};

const ModeTexts kPdfTexts{"❌ خطا در resolve مسیر عکس پسزمینه در PDF: ",
                          "⚠️ PDF: Background image path exists but file not found: ",
                          "❌ خطا در بارگذاری عکس پسزمینه در PDF: ",
                          "خطا در رندر main_image در PDF",
                          "pdf:",
                          "PDF"};
const ModeTexts kPreviewTexts{"❌ خطا در resolve مسیر عکس پسزمینه در Preview: ",
                              "⚠️ Preview: Background image path exists but file not found: ",
                              "❌ خطا در بارگذاری عکس پسزمینه در پیشنمایش: ",
                              "خطا در رندر main_image در پیشنمایش",
                              "preview:",
                              "Preview"};

std::string size_text(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// ---------------------------------------------------------------------------
// Page images: a bitmap the caller gave, or a file read when it is needed,
// at a reduced size when that still holds every pixel the page needs.

class PageImageSource {
public:
    PageImageSource() = default;
    // The bitmap is used as it is, with no further rotation, so it must already be turned the way
    // the record asks. nominal_ takes its size from full_ because `given` has been moved from by
    // then; this relies on full_ being declared before nominal_.
    explicit PageImageSource(QImage given) : full_(std::move(given)), nominal_(full_.size()) {}
    // Nothing is read here. A missing or broken file shows only at the first call of nominal() or
    // bitmap(), so those calls belong inside the caller's error handling.
    PageImageSource(std::string path, int rotation, bool reduced)
        : path_(std::move(path)), rotation_(rotation), reduced_(reduced) {}

    bool empty() const { return full_.isNull() && path_.empty(); }
    const std::string& path() const { return path_; }

    // The size of the whole picture with its EXIF orientation and rotation.
    QSize nominal() {
        // An unset QSize is (-1, -1) and therefore invalid, which marks the size as not yet known;
        // later calls answer from here without touching the file.
        if (nominal_.isValid()) return nominal_;
        // The file header is enough only for quarter turns, which at most swap the two sides. Any
        // other angle changes the outer size in a way that is left to the real rotation below.
        if (reduced_ && rotation_ % 90 == 0) {
            detail::ensure_image_reader_limits();
            QImageReader reader(QString::fromStdString(path_));
            reader.setAutoTransform(true);
            QSize s = reader.size();
            if (s.isValid() && !s.isEmpty()) {
                // QImageReader::size() reports the stored size, before the EXIF orientation. The
                // Rotate90 bit is also part of the 270 degree and the mirrored quarter-turn
                // values, so this one test catches every orientation that swaps the sides.
                if (reader.transformation() & QImageIOHandler::TransformationRotate90) s.transpose();
                // Comes on top of the EXIF swap: a 4000x3000 file with an EXIF quarter turn
                // becomes 3000x4000, and a record rotation of 90 brings it back to 4000x3000.
                if (rotation_ % 180 != 0) s.transpose();
                nominal_ = s;
                return nominal_;
            }
        }
        // The header gave no size or does not apply, so the whole picture is decoded. It is kept
        // in full_, which spares bitmap() a second read.
        full_ = ImageProcessor::load_image_with_rotation(path_, rotation_);
        nominal_ = full_.size();
        return nominal_;
    }

    // A bitmap of the picture at least `needed` on both sides (the whole one
    // when no reduction applies).
    QImage bitmap(const QSize& needed) {
        if (!full_.isNull()) return full_;
        const QSize n = nominal();
        // Asked again because nominal() may just have decoded the whole picture. Angles that are
        // no quarter turn end here too when reduction is on, so the code below can treat the
        // rotation as a plain swap of sides.
        if (!full_.isNull()) return full_;
        // Reduction starts only when the picture is at least twice the needed size on both sides.
        // A 4000x3000 picture needed at 1000x500 qualifies; needed at 2100x500 it is read whole.
        if (reduced_ && needed.width() > 0 && needed.height() > 0 && 2 * needed.width() <= n.width() &&
            2 * needed.height() <= n.height()) {
            const bool turned = rotation_ % 180 != 0;
            // The decoder is given only the path and a box and does not know rotation_, so both
            // sizes are turned back to the unrotated direction first.
            const QSize on = turned ? n.transposed() : n;
            const QSize need = turned ? needed.transposed() : needed;
            // The larger ratio makes the reduced picture cover the needed size on both sides. For
            // 4000x3000 and 1000x500 the ratios are 0.25 and 0.167; 0.25 gives cw 1000 and ch 750,
            // and so a box of 501x376 below.
            const double sc = std::max(double(need.width()) / on.width(), double(need.height()) / on.height());
            const int cw = static_cast<int>(std::ceil(on.width() * sc)), ch = static_cast<int>(std::ceil(on.height() * sc));
            // The decoder keeps at least twice the box: half the cover size.
            const QSize box((cw + 1) / 2 + 1, (ch + 1) / 2 + 1);
            QImage img = detail::decode_image_file(path_, box);
            if (rotation_ % 360 != 0) img = ImageProcessor::apply_rotation(img, rotation_);
            // The promised minimum size is checked, not assumed. A result that is too small falls
            // through to the whole picture, because using it would mean enlarging. The reduced
            // bitmap is not kept, since a later call may ask for more pixels.
            if (img.width() >= needed.width() && img.height() >= needed.height()) return img;
        }
        full_ = ImageProcessor::load_image_with_rotation(path_, rotation_);
        return full_;
    }

    // The picture's pixel size as the algorithm sees it (the whole decode).
    QSize size_for_geometry() { return nominal(); }

private:
    QImage full_;
    std::string path_;
    int rotation_ = 0;
    bool reduced_ = false;
    QSize nominal_;
};

const Value& empty_map() {
    // Static, so that a reference or pointer to it stays valid for the whole run. That lets
    // config_ and first_meta_ point here instead of being null.
    static const Value empty = Value::object();
    return empty;
}

// Returns a reference into the record, so the record must outlive whoever keeps it.
const Value& meta_of(const ImageModel* m) {
    return m && m->metadata && m->metadata->is_object() ? *m->metadata : empty_map();
}

// The box-fitting rule of slots: keep the aspect ratio, fill one side.
QSize fit_into_box(const QSize& image, long long bw, long long bh) {
    // A 2000x1000 picture in a 300x300 box has ratio 2 against 1, so the width is filled and the
    // height becomes 300 / 2 = 150. A height of 0 on either side counts as ratio 1, which avoids
    // the division by zero.
    const double ia = image.height() == 0 ? 1.0 : double(image.width()) / image.height();
    const double ba = bh == 0 ? 1.0 : double(bw) / double(bh);
    long long fw, fh;
    if (ia > ba) {
        fw = bw;
        fh = truncate_to_int(double(bw) / ia);
    } else {
        fh = bh;
        fw = truncate_to_int(double(bh) * ia);
    }
    // The cap keeps a computed side from passing the box through rounding. A side can still come
    // out as 0: 1000x1 in a 100x100 box gives a height of 0, which resample() later refuses.
    return QSize(static_cast<int>(std::min(fw, bw)), static_cast<int>(std::min(fh, bh)));
}

// ---------------------------------------------------------------------------
// One page

class PageComposer {
public:
    explicit PageComposer(const ComposeRequest& r)
        : req_(r),
          pdf_(r.mode == ComposeMode::Pdf),
          texts_(pdf_ ? kPdfTexts : kPreviewTexts),
          s_(r.scale),
          filter_(r.filter ? *r.filter : default_compose_filter(r.mode)) {
        if (!r.template_record) throw std::invalid_argument("page without a template record");
        const Value* c = map_at(*r.template_record, "config");
        config_ = c ? c : &empty_map();
        const PageSize pt = get_page_size_from_template(*r.template_record);
        // Very small pages or scales still give one pixel, because a bitmap of width or height 0
        // would be null.
        pw_ = static_cast<int>(std::max<long long>(1, round_half_even(pt.first * s_)));
        ph_ = static_cast<int>(std::max<long long>(1, round_half_even(pt.second * s_)));
        // Metadata given in the request wins over that of the first record. Like config_, this is
        // a pointer to the caller's data, so the request and what it points to must live until
        // run() returns.
        first_meta_ = r.metadata ? r.metadata : &meta_of(r.first_record);
        settings_ = DecorationSettings{r.mode, s_, filter_, r.max_threads, r.templates};
    }

    QImage run() {
        if (value_is_true_at(*first_meta_, META_FULL_PAGE)) return full_page();

        const Value* page_map = map_at(*config_, "page");
        page_ = take_canvas(QImage::Format_ARGB32);
        // QImage reports a failed allocation by being null, not by throwing, so this has to be
        // asked before anything is drawn.
        if (page_.isNull()) throw ImageMemoryError("حافظه برای ساختن صفحه کافی نیست (" + size_text(page_.size()) + ")");
        page_.fill(page_background_colour(page_map));
        if (page_map) background_image(*page_map);

        const Value* image_map = map_at(*config_, "image");
        const Value* border = image_map ? map_at(*image_map, "border") : nullptr;
        // Still in page points and cut to a whole number; the scale is applied where a frame is
        // drawn, and so is that of margin_. A width of 1 at scale 0.5 therefore ends as 0 pixels
        // and no frame.
        border_width_ = truncate_to_int(number_at(border, "width", compositor_defaults::image_border_width));
        border_colour_ = page_block_colour(border ? value_at(*border, "color") : nullptr,
                                     compositor_defaults::image_border_color, qRgb(0, 0, 0), "قاب تصویر");
        margin_ = number_at(image_map, "margin", compositor_defaults::image_margin);

        // The canvas keeps a pointer to page_, so page_ must not be replaced while shapes are
        // drawn. Its format is already ARGB32, so making the canvas converts nothing.
        ShapeCanvas canvas(page_);
        canvas_ = &canvas;
        const bool drawn = decorations();
        if (!drawn) fallback_image();
        field_texts();
        if (!pdf_)
            draw_form_fields_preview(page_, *config_, font_path(), 1.0);
        // The canvas is a local and page_ is about to be moved out, so the pointer is dropped
        // first. After this the composer has no page left and cannot run again.
        canvas_ = nullptr;
        return lay_onto_white(std::move(page_));
    }

private:
    static bool value_is_true_at(const Value& meta, const char* key) {
        const Value* v = value_at(meta, key);
        return v && value_is_true(*v);
    }

    std::optional<std::string> font_path() const {
        return req_.catalog_config ? req_.catalog_config->font_path : std::nullopt;
    }

    QImage resample(const QImage& img, long long w, long long h) const {
        // The exception ends differently by caller: a slot is logged and skipped, a background is
        // logged and left out, and in the fallback it leaves compose_page.
        if (w < 1 || h < 1)
            throw std::invalid_argument("اندازه تصویر نامعتبر است: " + std::to_string(w) + "x" + std::to_string(h));
        // A picture of the right size is returned unfiltered, which saves the work and keeps its
        // pixels exactly.
        if (img.width() == w && img.height() == h) return img;
        return resize_image(img, static_cast<int>(w), static_cast<int>(h), filter_, req_.max_threads);
    }

    // The first image for a full page or the fallback: the caller's bitmap,
    // else the first record's file.
    PageImageSource first_source(bool reload) const {
        // With `reload` the file is preferred to the caller's bitmap, which is taken only when no
        // path is known. Such a source has an empty path(), and the preview fallback uses that to
        // tell it apart.
        if (!reload && !req_.first_image.isNull()) return PageImageSource(req_.first_image);
        if (req_.first_record && !req_.first_record->path.empty())
            return PageImageSource(req_.first_record->path, ImageProcessor::rotation_of(*req_.first_record), req_.reduced_decode);
        if (!req_.first_image.isNull()) return PageImageSource(req_.first_image);
        return {};
    }

    // ------------------------------------------------------------ full page

    // The caller's bitmap of an earlier page when it fits, else a new one.
    QImage take_canvas(QImage::Format format) {
        if (req_.canvas) {
            // The bitmap is taken from the caller whether or not it fits, so the caller finds a
            // null image afterwards.
            QImage given = std::move(*req_.canvas);
            *req_.canvas = QImage();
            // isDetached() makes sure nobody else shares the pixels. Painting on a shared QImage
            // would first copy it, and the reuse would save nothing.
            const bool fits = given.size() == QSize(pw_, ph_) && given.isDetached() &&
                              (given.format() == QImage::Format_RGB32 || given.format() == QImage::Format_ARGB32);
            // Both formats use 32 bits per pixel, so only the label changes and the old page's
            // pixels are still there. Each caller must fill the whole bitmap before drawing.
            if (fits && given.reinterpretAsFormat(format)) return given;
        }
        return QImage(pw_, ph_, format);
    }

    QImage full_page() {
        QImage page = take_canvas(QImage::Format_RGB32);
        if (page.isNull()) throw ImageMemoryError("حافظه برای ساختن صفحه کافی نیست");
        page.fill(qRgb(255, 255, 255));
        // With a record, the record alone decides; without one, the metadata must carry both the
        // separator and the blank mark. A blank page is returned before any picture is looked for,
        // since it needs none.
        const bool blank = req_.first_record ? is_blank_separator(*req_.first_record)
                                             : value_is_true_at(*first_meta_, META_SEPARATOR) &&
                                                   value_is_true_at(*first_meta_, META_BLANK);
        if (blank) return page;
        PageImageSource src = first_source(false);
        if (src.empty()) throw std::runtime_error("تصویر صفحه تمام صفحه در دسترس نیست");
        const Adjustments adj = read_adjustments(*first_meta_, pdf_);
        const QSize n = src.size_for_geometry();
        if (n.isEmpty()) return page;
        // The larger ratio covers the page and lets the rest hang over. A 1000x1000 picture on a
        // 600x800 page gives max(0.6, 0.8) = 0.8, so 800x800 pixels, and x = (600 - 800) / 2 =
        // -100 cuts 100 pixels off each side.
        const double cover = std::max(double(pw_) / n.width(), double(ph_) / n.height());
        const double factor = cover * adj.scale;
        const long long nw = truncate_to_int(n.width() * factor), nh = truncate_to_int(n.height() * factor);
        // Reached for example in the preview with a scale of 0, which is not clamped there; the
        // page then stays white instead of failing in resample().
        if (nw < 1 || nh < 1) return page;
        const QImage img = resample(src.bitmap(QSize(int(nw), int(nh))), nw, nh);
        // The difference is negative when the picture hangs over, and floor_div rounds it
        // downwards: -201 gives -101, where plain integer division would give -100. The offset is
        // in page points and needs the scale.
        const long long x = truncate_to_int(double(floor_div<long long>(pw_ - nw, 2)) + adj.offset_x * s_);
        const long long y = truncate_to_int(double(floor_div<long long>(ph_ - nh, 2)) + adj.offset_y * s_);
        ImageProcessor::paste_preserving_alpha(page, img, static_cast<int>(x), static_cast<int>(y));
        return ImageProcessor::to_rgb(page);
    }

    // ----------------------------------------------------- background image

    void background_image(const Value& page_map) {
        const std::string given = text_at(page_map, "background_image");
        if (given.empty()) return;
        auto& log = app_logger();
        log.debug(std::string(texts_.side) + " background: path from template: " + given);
        fs::path resolved(given);
        if (!resolved.is_absolute()) {
            try {
                // Thrown inside the try on purpose: a missing store, an empty result and an error
                // of the resolver all end in the same log entry and a page without background
                // picture.
                if (!req_.templates) throw std::runtime_error("no template store to resolve the path");
                resolved = req_.templates->resolve_asset_path(given);
                if (resolved.empty()) throw std::runtime_error("the path leads out of the template store");
            } catch (const std::exception& e) {
                log.log_exception(texts_.bg_resolve_failed + given, e);
                return;
            }
        }
        log.debug(std::string(texts_.side) + " background: resolved path: " + resolved.string());
        std::error_code ec;
        // The error_code form keeps a file system error from throwing; it counts as "not found"
        // like a missing file.
        if (!fs::is_regular_file(resolved, ec)) {
            log.warning(texts_.bg_missing + resolved.string());
            return;
        }
        try {
            log.debug(std::string(texts_.side) + " background: loading " + resolved.string());
            const QImage img = ImageProcessor::load_image_with_rotation(resolved.string(), 0);
            std::string fit = text_at(page_map, "background_image_fit");
            // The default stands in only for an absent key. A key that is present, even with an
            // empty text, goes to place_background as it was read.
            if (!page_map.contains("background_image_fit")) fit = compositor_defaults::background_image_fit;
            std::string position = text_at(page_map, "background_image_position");
            if (!page_map.contains("background_image_position")) position = compositor_defaults::background_image_position;
            log.debug(std::string(texts_.side) + " background: fit=" + fit + " position=" + position + " image " +
                      size_text(img.size()) + " page " + size_text(QSize(pw_, ph_)));
            const BackgroundPlacement placed = place_background(
                img, fit, position, QSize(pw_, ph_),
                [this](const QImage& i, long long w, long long h) { return resample(i, w, h); });
            log.debug(std::string(texts_.side) + " background: resized to " + size_text(placed.image.size()));
            const long long x = placed.at.x(), y = placed.at.y();
            const long long nw = placed.image.width(), nh = placed.image.height();
            // Only for the log line: the part of the picture that shows. With width 800 at x =
            // -100 on a 600 pixel page it is min(700, 600) = 600. The paste below gets the uncut
            // picture and the real corner.
            const long long cw = std::min(nw - std::max(0LL, -x), static_cast<long long>(pw_));
            const long long chh = std::min(nh - std::max(0LL, -y), static_cast<long long>(ph_));
            log.debug(std::string(texts_.side) + " background: pasted at (" + std::to_string(std::max(0LL, x)) + ", " +
                      std::to_string(std::max(0LL, y)) + ") size " + std::to_string(cw) + "x" + std::to_string(chh));
            ImageProcessor::paste_preserving_alpha(page_, placed.image, int(x), int(y));
        } catch (const std::exception& e) {
            log.log_exception(texts_.bg_failed + resolved.string(), e);
        }
    }

    // ----------------------------------------------------------- decorations

    bool decorations() {
        const Value* list = value_at(*config_, "decorations");
        // False also means "no slot drew", so a template without a decoration list gets the
        // centred fallback image.
        if (!list || !list->is_array()) return false;
        bool drawn = false;
        size_t k = 0;
        for (const auto& deco : *list) {
            const std::string type = text_at(deco, "type");
            if (type == "main_image") {
                // Counted even if the slot then stays empty, so that the next slot does not take
                // this one's image. Decorations of other types do not count.
                const size_t slot = k++;
                if (slot_image(deco, slot)) drawn = true;
            } else if (type == "logo") {
                draw_logo_box(page_, deco, req_.catalog_config ? req_.catalog_config->logo_path : std::nullopt,
                              settings_);
            } else if (type == "rect") {
                draw_rect(*canvas_, deco, s_);
            } else if (type == "ellipse") {
                draw_ellipse(*canvas_, deco, s_);
            } else if (type == "line") {
                draw_line(*canvas_, deco, s_);
            } else if (type == "polygon") {
                draw_polygon(*canvas_, deco, s_);
            } else if (type == "image") {
                draw_image_overlay(page_, deco, settings_);
            }
        }
        return drawn;
    }

    // The k-th slot's image and draws it; true when the slot drew.
    bool slot_image(const Decoration& deco, size_t k) {
        const ImageModel* record = nullptr;
        bool use_first_bitmap = false;
        if (!req_.page_images.empty()) {
            // More slots than images: the surplus slots stay empty and do not repeat an earlier
            // picture.
            if (k >= req_.page_images.size()) return false;
            record = &req_.page_images[k];
        } else if (k == 0) {
            record = req_.first_record;
            // Without a record the slot lives on the caller's bitmap and first_meta_ alone. This
            // is the one case in which `record` stays null past this point.
            use_first_bitmap = record == nullptr;
        } else {
            return false;
        }
        if (record && (is_page_padding(*record) || is_category_separator(*record))) return false;
        try {
            PageImageSource src;
            const int rotation = record ? ImageProcessor::rotation_of(*record) : 0;
            // The caller's bitmap of the first image is that file already read.
            if (!req_.first_image.isNull() &&
                (use_first_bitmap || (req_.first_record && record->path == req_.first_record->path &&
                                      rotation == ImageProcessor::rotation_of(*req_.first_record))))
                src = PageImageSource(req_.first_image);
            else if (record)
                src = PageImageSource(record->path, rotation, req_.reduced_decode);
            else
                throw std::runtime_error("slot without an image");
            const Value& meta = record ? meta_of(record) : *first_meta_;
            return draw_slot(deco, src, record, rotation, meta);
        } catch (const std::exception& e) {
            app_logger().log_exception(texts_.slot_failed, e);
            // False lets run() draw the fallback image if no other slot succeeds.
            return false;
        }
    }

    bool draw_slot(const Decoration& deco, PageImageSource& src, const ImageModel* record, int rotation,
                   const Value& meta) {
        const std::string slot_id = main_image_slot_id(deco);
        const Adjustments adj = slot_adjustments(meta, slot_id);
        const Value* pos = map_at(deco, "position");
        const Value* size = map_at(deco, "size");
        const long long base_x = round_half_even(number_at(pos, "x", compositor_defaults::position_x) * s_);
        const long long base_y = round_half_even(number_at(pos, "y", compositor_defaults::position_y) * s_);
        const long long base_w = truncate_to_int(number_at(size, "width", compositor_defaults::slot_width) * s_);
        const long long base_h = truncate_to_int(number_at(size, "height", compositor_defaults::slot_height) * s_);
        // The scale changes the box, not its corner, so the box grows to the right and down. At
        // base_x 100 with base_w 200 and scale 1.5 it is 300 wide and reaches from 100 to 400.
        long long box_w = truncate_to_int(double(base_w) * adj.scale);
        long long box_h = truncate_to_int(double(base_h) * adj.scale);
        const double ox = adj.offset_x * s_, oy = adj.offset_y * s_;
        long long ix = truncate_to_int(double(base_x) + ox);
        long long iy = truncate_to_int(double(base_y) + oy);
        const Value* resize_value = value_at(deco, "resize_image");
        const bool stretch = resize_value && !resize_value->is_null() ? value_is_true(*resize_value)
                                                                       : compositor_defaults::slot_resize_image;
        // In the preview a fitted box is cut at the right and bottom page edge, before the offset
        // is added: on a 600 pixel page a 300 wide box at 400 shrinks to 200. The lower bound of 1
        // covers a corner beyond the page. The PDF keeps the full box, so such a slot can differ
        // between the two.
        if (!stretch && !pdf_) {
            box_w = std::max(1LL, std::min(box_w, std::max(1LL, pw_ - base_x)));
            box_h = std::max(1LL, std::min(box_h, std::max(1LL, ph_ - base_y)));
        }

        // Asking for the size first lets the target be known before decoding, so that bitmap() can
        // read a large file at reduced size.
        const QSize nominal = src.size_for_geometry();
        QSize target = stretch ? QSize(int(std::max(0LL, box_w)), int(std::max(0LL, box_h)))
                               : fit_into_box(nominal, box_w, box_h);
        QImage img = src.bitmap(target);

        const std::string path_key = record && !record->path.empty() ? record->path : slot_id;
        // The slot id is part of the key because each slot brings its own removal settings in
        // `deco`, and one file may fill several slots. Without a path the slot id stands in for
        // it.
        const std::string cache_key = texts_.cache_prefix + path_key + ":" + slot_id;
        const ImageSourceInfo source{path_key, rotation};
        img = ImageProcessor::apply_remove_bg_from_settings(img, deco, cache_key, record ? &source : nullptr);

        // bitmap() promises only a minimum size, so this step brings the picture to the exact
        // target. It runs after background removal, which works on the larger picture.
        img = resample(img, target.width(), target.height());
        if (!stretch) {
            // Centres the picture in its box: a 200 wide picture in a 300 wide box at 100 starts
            // at 150, plus the offset. A stretched picture fills its box and keeps the corner
            // found above.
            ix = truncate_to_int(double(base_x + floor_div<long long>(box_w - img.width(), 2)) + ox);
            iy = truncate_to_int(double(base_y + floor_div<long long>(box_h - img.height(), 2)) + oy);
        }
        const double turn = number_at(&deco, "rotation", 0.0);
        if (turn != 0.0) {
            img = ImageProcessor::rotate_image(img, -turn, true, QColor(255, 255, 255));
            if (!stretch) {
                // Turning changes the outer size, so the picture is fitted into the same box once
                // more and centred anew; the earlier corner no longer holds. A stretched slot
                // keeps the size that the rotation returned and its old corner.
                const QSize refit = fit_into_box(img.size(), box_w, box_h);
                img = resample(img, refit.width(), refit.height());
                ix = truncate_to_int(double(base_x + floor_div<long long>(box_w - img.width(), 2)) + ox);
                iy = truncate_to_int(double(base_y + floor_div<long long>(box_h - img.height(), 2)) + oy);
            }
        }

        const long long b = truncate_to_int(double(border_width_) * s_);
        if (b > 0) {
            long long x0, y0, x1, y1;
            // A fitted picture that leaves part of its box free gets the frame around the whole
            // box, so slots of equal size have equal frames. Otherwise the frame follows the
            // picture itself.
            if (!stretch && (img.width() < box_w || img.height() < box_h)) {
                x0 = truncate_to_int(double(base_x) + ox - double(b));
                y0 = truncate_to_int(double(base_y) + oy - double(b));
                x1 = truncate_to_int(double(base_x) + ox + double(box_w + b));
                y1 = truncate_to_int(double(base_y) + oy + double(box_h + b));
            } else {
                x0 = ix - b;
                y0 = iy - b;
                x1 = ix + img.width() + b;
                y1 = iy + img.height() + b;
            }
            // Drawn before the picture, so where the two meet the picture lies on top.
            frame(x0, y0, x1, y1, b);
        }

        if (!pdf_ && (ix >= pw_ || iy >= ph_ || ix + img.width() <= 0 || iy + img.height() <= 0)) {
            app_logger().debug("تصویر از محدوده صفحه خارج است: img_x=" + std::to_string(ix) +
                               ", img_y=" + std::to_string(iy) + ", paste_box=(" + std::to_string(ix) + ", " +
                               std::to_string(iy) + ", " + std::to_string(ix + img.width()) + ", " +
                               std::to_string(iy + img.height()) + "), page=" + size_text(QSize(pw_, ph_)) +
                               ", image=" + size_text(img.size()));
            // Counts as drawn although nothing shows: a picture moved off the page must not bring
            // up the fallback image in its place. At ix = -50 and width 50 the right edge is 0,
            // which is already outside.
            return true;
        }
        try {
            ImageProcessor::paste_preserving_alpha(page_, img, static_cast<int>(ix), static_cast<int>(iy));
        } catch (const std::exception& e) {
            // In the PDF the error goes up to slot_image() and the slot counts as not drawn. The
            // preview only warns, and the slot still counts.
            if (pdf_) throw;
            app_logger().warning("خطا در paste کردن تصویر در موقعیت (" + std::to_string(ix) + ", " + std::to_string(iy) +
                                 "): " + e.what());
        }
        return true;
    }

    // b one-pixel outlines, the i-th inset by i on every side.
    void frame(long long x0, long long y0, long long x1, long long y1, long long b) {
        const QRgb c = border_colour_;
        const RgbaColour colour{qRed(c), qGreen(c), qBlue(c), 255};
        // Large offsets or scales can pass the range of int. The bound lets the value be narrowed
        // without wrapping round, which could bring a far-off edge back onto the page.
        auto clampi = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -1'000'000, 1'000'000)); };
        for (long long i = 0; i < b; ++i)
            canvas_->outline_rect(clampi(x0 + i), clampi(y0 + i), clampi(x1 - i), clampi(y1 - i), colour, 1);
    }

    // -------------------------------------------------------------- fallback

    void fallback_image() {
        PageImageSource src;
        if (pdf_) {
            src = first_source(false);
            if (src.empty()) throw std::runtime_error("تصویر صفحه در دسترس نیست");
        } else {
            // The preview wants the file rather than the bitmap it was given, and draws nothing
            // when there is no path. The PDF takes the bitmap first and fails without a source.
            src = first_source(true);
            if (src.empty() || src.path().empty()) return;
        }
        const Adjustments adj = read_adjustments(*first_meta_, pdf_);
        QSize n;
        try {
            n = src.size_for_geometry();
        } catch (const std::exception& e) {
            if (pdf_) throw;
            app_logger().log_exception("تصویر جایگزین پیشنمایش بارگذاری نشد: " + src.path(), e);
            return;
        }
        if (n.isEmpty()) throw std::runtime_error("تصویر صفحه خالی است");
        const long long margin = truncate_to_int(margin_ * s_);
        const long long b = truncate_to_int(double(border_width_) * s_);
        const double aw = double(pw_ - 2 * margin - 2 * b), ah = double(ph_ - 2 * margin - 2 * b);
        // The 1.0 keeps a small picture at its own size; only the stored scale can enlarge it.
        // With 560 pixels free and height no limit, a 1120 wide picture gets factor 0.5 and a 200
        // wide one 1.0, so scale 1.5 makes it 300.
        double factor = std::min({aw / n.width(), ah / n.height(), 1.0}) * adj.scale;
        // Margins wider than the page make aw or ah negative, and with them the factor. The PDF
        // raises it to the minimum; the preview leaves at the size test below.
        if (pdf_) factor = std::max(factor, kMinScale);
        const long long nw = truncate_to_int(n.width() * factor), nh = truncate_to_int(n.height() * factor);
        if (!pdf_ && (nw < 1 || nh < 1)) {
            app_logger().debug("تصویر جایگزین پیشنمایش جایی در صفحه ندارد: " + std::to_string(nw) + "x" +
                               std::to_string(nh));
            return;
        }
        QImage img;
        try {
            img = src.bitmap(QSize(int(std::max(1LL, nw)), int(std::max(1LL, nh))));
        } catch (const std::exception& e) {
            if (pdf_) throw;
            app_logger().log_exception("تصویر جایگزین پیشنمایش بارگذاری نشد: " + src.path(), e);
            return;
        }
        // In the PDF a side can still be 0 here for a very small picture; resample() then throws
        // and no page is returned.
        img = resample(img, nw, nh);
        // Halved as a real number, unlike in the slots, so the half pixel counts together with the
        // offset: (600 - 301) / 2 = 149.5 and an offset of 0.5 give 150, not 149.
        const long long x = truncate_to_int((pw_ - nw) / 2.0 + adj.offset_x * s_);
        const long long y = truncate_to_int((ph_ - nh) / 2.0 + adj.offset_y * s_);
        if (b > 0) frame(x - b, y - b, x + img.width() + b, y + img.height() + b, b);
        ImageProcessor::paste_preserving_alpha(page_, img, static_cast<int>(x), static_cast<int>(y));
    }

    // ----------------------------------------------------------- field texts

    void field_texts() {
        const Value* fields = value_at(*config_, "fields");
        if (!fields || !fields->is_array() || fields->empty()) return;
        // Built once for the page and then looked up by field id, so fields without an id cannot
        // have a text.
        const Value values = build_fields_metadata_for_page(*config_, *first_meta_, req_.first_record,
                                                            Value(req_.image_index), req_.page_images);
        const std::optional<std::string> font = font_path();
        for (const auto& field : *fields) {
            const std::string id = text_at(field, "id");
            if (id.empty()) continue;
            std::string type = text_at(field, "type");
            if (type.empty()) type = "text";
            // These entries get no text here; the preview draws boxes for them after all field
            // texts.
            if (type == "form_field") continue;
            const Value* v = value_at(values, id.c_str());
            // A field without a value is left out, so neither a null nor an empty text leaves a
            // mark on the page.
            if (!v || v->is_null()) continue;
            const std::string text = field_value_text(*v);
            if (text.empty()) continue;
            if (type == "paragraph") draw_paragraph_field(page_, field, text, s_, font);
            else draw_single_line_field(page_, field, text, s_, font);
        }
    }

    const ComposeRequest& req_;
    // Declared before texts_ because members are initialised in this order and texts_ is chosen by
    // pdf_.
    const bool pdf_;
    const ModeTexts& texts_;
    const double s_;
    const ResampleFilter filter_;
    const Value* config_ = nullptr;
    const Value* first_meta_ = nullptr;
    DecorationSettings settings_;
    // Page size in bitmap pixels, already scaled, unlike border_width_ and margin_, which are in
    // page points.
    int pw_ = 1, ph_ = 1;
    QImage page_;
    ShapeCanvas* canvas_ = nullptr;
    long long border_width_ = 0;
    QRgb border_colour_ = qRgb(0, 0, 0);
    double margin_ = compositor_defaults::image_margin;
};

}  // namespace

// A fresh composer for each page, since run() gives its bitmap away. The request is only
// referenced and has to live until this returns.
QImage compose_page(const ComposeRequest& request) { return PageComposer(request).run(); }

// Sets no filter, so the PDF default applies. The request points at the arguments without owning
// them, which holds because the page is finished before the call returns.
QImage apply_template_pdf(const QImage& img, const TemplateRecord& template_record, const CatalogConfig* catalog_config,
                          const Value& metadata, double render_scale, const TemplateManager* templates,
                          int image_index, std::span<const ImageModel> all_images, const ImageModel* image_model,
                          int max_threads) {
    ComposeRequest r;
    r.mode = ComposeMode::Pdf;
    r.scale = render_scale;
    r.template_record = &template_record;
    r.first_image = img;
    r.first_record = image_model;
    r.metadata = &metadata;
    r.image_index = image_index;
    r.page_images = all_images;
    r.catalog_config = catalog_config;
    r.templates = templates;
    r.max_threads = max_threads;
    return compose_page(r);
}

QImage render_preview_image(const QImage& img, const TemplateRecord& template_record, const CatalogConfig* catalog_config,
                            const ImageModel& image_model, const TemplateManager* templates, int image_index,
                            std::span<const ImageModel> all_images, std::optional<ResampleFilter> filter,
                            int max_threads) {
    ComposeRequest r;
    r.mode = ComposeMode::Preview;
    // One bitmap pixel per page point.
    r.scale = 1.0;
    r.template_record = &template_record;
    r.first_image = img;
    // No separate metadata is set in the request, so the adjustments and the full-page mark come
    // from this record.
    r.first_record = &image_model;
    r.image_index = image_index;
    r.page_images = all_images;
    r.catalog_config = catalog_config;
    r.templates = templates;
    r.filter = filter;
    r.max_threads = max_threads;
    return compose_page(r);
}

}  // namespace mirvalto
