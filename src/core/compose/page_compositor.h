#pragma once
// The page compositor: one catalogue page of a template as an opaque RGB
// bitmap of the page size times the scale (pixels per PDF point). The PDF
// writer draws at its render scale, the step-4 preview at 1 pixel per point;
// both run the same algorithm, and ComposeMode carries the few places where
// they differ (resampling filter, cache keys, log texts, the preview's
// form-field boxes, and some edge rules on slot boxes, fallback images and
// adjustments).
//
// A page, in drawing order: the page colour and background image; the
// decorations in list order, with the page's photos in the `main_image`
// slots; the page's first image centred inside the margin when no slot drew
// (the fallback image); the field texts; in the preview, the form-field
// boxes. A first image marked `is_full_page` shows alone over the whole page
// instead.
//
// The compositor keeps no state and only reads the records it is given. The
// preview's adjustment defaults are written beforehand, on the thread that
// owns the records, by fill_preview_adjustment_defaults. compose_page may run
// on several threads at once; what it shares (the background-removal cache,
// the asset-path memo, the performance profile) is guarded by its owners.
//
// Failures: a slot that fails is logged and the page goes on; so do a
// background image, a logo or an overlay that cannot be drawn. Errors in the
// fallback image and the field texts end the page: compose_page throws
// (std::exception and its kinds), and the caller reports the page.
#include <QImage>

#include <optional>
#include <span>
#include <string>

#include "core/compose/decoration_drawing.h"
#include "core/imaging/resample_filter.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"
#include "core/templates/template_record.h"

namespace mirvalto {

class TemplateManager;

// Offsets in page points and the size factor of a photo in its place.
struct Adjustments {
    double offset_x = 0.0;
    double offset_y = 0.0;
    double scale = 1.0;
    bool operator==(const Adjustments&) const = default;
};

// `adjustments` of a metadata map; missing or unreadable numbers take their
// defaults; with `clamp_scale` the scale is at least 0.1.
Adjustments read_adjustments(const Value& metadata, bool clamp_scale = true);
// The map a photo slot reads: `adjustments_<slot_id>` when the metadata has
// that key, else `adjustments`; the scale is at least 0.1.
Adjustments slot_adjustments(const Value& metadata, const std::string& slot_id);

// Stores the default {offset_x 0, offset_y 0, scale 1} as `adjustments`
// wherever the preview reads adjustments and finds none (missing, null or an
// empty map): in the page's first image, and in each page image that fills a
// slot without a key of its own for that slot. Run on the thread that owns
// the records (the UI thread) before the page goes to a worker. `page_images`
// is empty on single-image templates.
void fill_preview_adjustment_defaults(const Value& template_config, ImageModel& first_image,
                                      std::span<ImageModel> page_images = {});

struct ComposeRequest {
    ComposeMode mode = ComposeMode::Pdf;
    // Pixels per point: the output quality's render scale, or 1 for the preview.
    double scale = 1.0;
    // The template record; its `config` map is read.
    const Value* template_record = nullptr;
    // The first image's bitmap as the caller loaded it (EXIF orientation and
    // `rotation` applied). Optional: when null, the compositor reads the
    // first record's file itself, and only when the page needs it (a full
    // page or a fallback image), at a reduced size where that is enough.
    QImage first_image;
    // The first image's record (path, metadata); may be null in the PDF mode
    // when a bitmap is given.
    const ImageModel* first_record = nullptr;
    // The first image's metadata; null: the first record's.
    const Value* metadata = nullptr;
    // The first image's index in the catalogue's image list.
    int image_index = 0;
    // The page's images, starting with the first, when the template has more
    // than one slot; empty otherwise.
    std::span<const ImageModel> page_images;
    // Logo and field-text font; null: none.
    const CatalogConfig* catalog_config = nullptr;
    // Resolves template picture paths; null: only absolute paths are found.
    const TemplateManager* templates = nullptr;
    // None: Lanczos for the PDF, the performance profile's preview filter
    // for the preview.
    std::optional<ResampleFilter> filter;
    // Threads of each resize (0: the resampler chooses). Pass 1 when pages
    // are drawn in parallel.
    int max_threads = 0;
    // JPEG photos may be decoded at 1/2, 1/4 or 1/8 of their size when that
    // still leaves every pixel the page needs; the geometry is always worked
    // out from the full size.
    bool reduced_decode = true;
    // A worker's page bitmap from its previous page, to draw this page into
    // instead of allocating tens of megabytes afresh (a print page is 35 MB).
    // Taken when it has the page's size, a 32-bit format and no other owner;
    // it is left null either way. Every pixel is drawn anew.
    QImage* canvas = nullptr;
};

// The filter a mode resamples with when the request names none.
ResampleFilter default_compose_filter(ComposeMode mode);

// The page as an opaque RGB bitmap (Format_RGB32) of max(1, rounded(page
// size x scale)) pixels. Throws on the failures that end a page.
QImage compose_page(const ComposeRequest& request);

// The PDF writer's form of the call: `img` the first image's bitmap,
// `metadata` its metadata, `all_images` the page's images (templates with
// several slots), `image_model` its record (may be null).
QImage apply_template_pdf(const QImage& img, const TemplateRecord& template_record, const CatalogConfig* catalog_config,
                          const Value& metadata, double render_scale, const TemplateManager* templates,
                          int image_index = 0, std::span<const ImageModel> all_images = {},
                          const ImageModel* image_model = nullptr, int max_threads = 0);

// The preview's form: at 1 pixel per point, the record's own metadata. Run
// fill_preview_adjustment_defaults on the owning thread first.
QImage render_preview_image(const QImage& img, const TemplateRecord& template_record, const CatalogConfig* catalog_config,
                            const ImageModel& image_model, const TemplateManager* templates, int image_index = 0,
                            std::span<const ImageModel> all_images = {},
                            std::optional<ResampleFilter> filter = std::nullopt, int max_threads = 1);

}  // namespace mirvalto
