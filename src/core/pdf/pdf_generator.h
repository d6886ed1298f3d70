#pragma once
// The catalogue PDF of one run, written by walking the page plan
// (core/plan/page_plan.h). Three roads: the image-list tables alone; a
// template, every page composed as one raster image at the output quality's
// scale, with the template's form fields and the order-form block; or no
// template, every photo one page through the lossless writer. Compressed
// quality ends with MuPDF's re-save.
//
// The file is written to a temporary sibling and renamed over the target only
// when complete, so a failed or cancelled run leaves an existing PDF as it
// was. Failures never leave create_pdf: they are logged, the result says why
// and the call returns false. A run that writes its file says how many of
// the planned pages it wrote, which it left out and why, and which parts of
// the catalogue it could not make (the order form without a template, or
// when no order-form writer is set; image-list tables whose build made no
// page); none of them is reported as done. The order-form block is drawn by
// core/orderform unless a caller sets another writer. Table pages are read from the builder's page store one
// at a time, never held as bitmaps all at once.
//
// The template and no-template roads make their pages on the shared task
// pool, as many at once as the CPUs and a bound on the bytes in flight allow
// (each template page's bitmap, photos and encoding; each photo's file or
// pixels), and write them in plan order on the thread that runs create_pdf,
// which also draws the form fields, writes the order-form block and reports
// progress. The pages and the file are the same whatever the thread count.
//
// A generator works on what it was given: the caller hands it copies of the
// images and settings (deep_copy_images, core/records/image_model.h), so the UI may change its own
// records while a run is writing. A run changes neither those settings nor
// the process's performance profile.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "core/imagelist/image_list_page_store.h"
#include "core/plan/page_plan.h"
#include "core/records/app_context.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"
#include "core/pdf/jpeg_compressor.h"

namespace mirvalto {

class PdfWriter;
class TemplateManager;

// (current, total); called on the thread that runs create_pdf.
using PdfProgressCallback = std::function<void(int current, int total)>;

// The image-list tables of a catalogue: one encoded page per PDF page of this
// size in points, decoded one at a time as it is written.
struct ImageListPages {
    ImageListPageStore tables;
    double page_width = 0;
    double page_height = 0;
};

// The table pages that the image-list builder holds, or none without a
// builder or when it has no page.
std::optional<ImageListPages> image_list_pages_from_builder(const std::shared_ptr<ImageListTableBuilder>& builder);

// A planned page the run did not write.
struct SkippedPage {
    int page = 0;          // its number in the plan, from 1
    std::string name;      // plan_page_name: the file or the block page it stands for
    std::string reason;    // a Persian sentence
    bool operator==(const SkippedPage&) const = default;
};

// What one run did.
struct PdfRunResult {
    bool written = false;        // the PDF is at the target
    int pages_planned = 0;       // the pages of the plan
    int pages_written = 0;       // pages in the file
    std::vector<SkippedPage> skipped;
    // Parts of the catalogue the run could not make, each a Persian sentence.
    std::vector<std::string> left_out;
    std::string error;           // why nothing was written
};

class PDFGenerator {
public:
    // The page compositor as the template road calls it: the page as an RGB
    // bitmap at `scale` pixels per point, or a null image when it cannot be
    // drawn. `page_images` is given only for templates with several slots.
    // It is called on pool threads, for several pages at once and in any
    // order, so it must be safe to call that way.
    using PageComposer = std::function<QImage(const QImage& first_image, const Value& template_record,
                                              const CatalogConfig& config, const Value& metadata, int image_index,
                                              const ImageList* page_images, const ImageModel* image_model,
                                              double scale)>;
    // Writes the order-form block of the plan (its OrderForm pages, with the
    // entries each lists) on the open PDF, each page ended, reporting (k, F)
    // after its k-th page; returns the number of pages written.
    using OrderFormWriter = std::function<int(PdfWriter& canvas, const PagePlan& plan, const ImageList& images,
                                              const Value& template_record, double page_width, double page_height,
                                              const PdfProgressCallback& progress)>;

    // `app_context` (may be null) is read once, here: its image-list tables.
    explicit PDFGenerator(CatalogConfig config, const AppContext* app_context = nullptr);
    ~PDFGenerator();
    PDFGenerator(const PDFGenerator&) = delete;
    PDFGenerator& operator=(const PDFGenerator&) = delete;

    // True when the PDF was written and put in place.
    bool create_pdf(const ImageList& images, const std::filesystem::path& output_path,
                    const PdfProgressCallback& progress_callback = {});

    // What the last run did.
    const PdfRunResult& result() const { return result_; }
    // Why the last run returned false (a Persian sentence or the error's text).
    const std::string& last_error() const { return result_.error; }
    // Pages the last run wrote.
    int pages_written() const { return result_.pages_written; }

    // Asks a running create_pdf (on another thread) to stop between pages;
    // it then returns false and leaves the target as it was.
    void request_cancel() { cancel_.store(true); }

    // Replaceable parts, for the later pieces of the catalogue and for tests.
    void set_template_store(const std::filesystem::path& templates_dir);
    void set_page_composer(PageComposer composer) { composer_ = std::move(composer); }
    void set_order_form_writer(OrderFormWriter writer) { order_form_writer_ = std::move(writer); }
    void set_image_list_pages(std::optional<ImageListPages> pages) { image_list_pages_ = std::move(pages); }
    // Called where a bulk run gives unused memory back (after every 25th written image page).
    void set_memory_release_hook(std::function<void(int page)> hook) { release_memory_hook_ = std::move(hook); }

    const CatalogConfig& config() const { return config_; }

    // ---- steps ----
    const OutputQualitySettings& quality() const { return config_.quality(); }
    double _get_render_scale() const { return quality().render_scale; }
    static int _jpeg_quality_value(OutputQuality quality) {
        return output_quality_settings(quality).image_list_jpeg_quality;
    }
    void _save_jpeg(const QImage& img, const JpegTarget& target, int quality) const;
    QImage _apply_template(const QImage& img, const Value& template_record, const CatalogConfig& catalog_config,
                           const Value& metadata, int image_index = 0, const ImageList* all_images = nullptr,
                           const ImageModel* image_model = nullptr) const;
    bool _create_pdf_from_image_list(const ImageListPages& pages, const std::filesystem::path& output_path,
                                     const PdfProgressCallback& progress_callback);
    bool _create_pdf_with_template(const ImageList& images, const Value& template_record,
                                   const std::filesystem::path& output_path,
                                   const PdfProgressCallback& progress_callback);
    bool _create_pdf_without_template(const ImageList& images, const std::filesystem::path& output_path,
                                      const PdfProgressCallback& progress_callback);
    // The order-form block of `plan` at its place; the pages written.
    int _add_order_form_pages(PdfWriter& canvas, const PagePlan& plan, const ImageList& images,
                              const Value& template_record, double page_width, double page_height,
                              const PdfProgressCallback& progress_callback);
    void _finalize_pdf(const std::filesystem::path& output_path) const;
    static void _notify_progress(const PdfProgressCallback& callback, int current, int total);

private:
    bool fail(const std::string& reason);
    bool cancelled() const { return cancel_.load(); }
    void skip(const PagePlan& plan, const ImageList& images, int display_index, const std::string& reason);
    // The plan's order-form pages, when no writer can make them: each one
    // skipped and the form said to be left out.
    void note_unbuilt_order_form(const PagePlan& plan, const ImageList& images);

    CatalogConfig config_;
    std::optional<std::filesystem::path> templates_dir_;
    std::unique_ptr<TemplateManager> templates_;  // this run's own store
    std::optional<ImageListPages> image_list_pages_;
    bool image_list_empty_ = false;  // the catalogue is an image list whose build made no page
    PageComposer composer_;
    OrderFormWriter order_form_writer_;
    std::function<void(int)> release_memory_hook_;
    std::atomic<bool> cancel_{false};
    PdfRunResult result_;
};

namespace pdf_generator_detail {

// How a stored picture is turned to stand upright: the file's orientation
// tag (mirror, flip, a clockwise quarter turn, as Qt reads them) followed by
// the user's clockwise quarter turns.
struct Orientation {
    bool mirror = false;       // left-right, applied first
    bool flip = false;         // top-bottom
    bool rotate90 = false;     // then a clockwise quarter turn
    int extra_quarter_turns = 0;  // the user's turns, clockwise
};

// The placement matrix [a b c d e f] that draws an image stored as it is
// into the box (x, y, width, height) on the page so that it looks turned as
// `orientation` says. `width` and `height` are those of the upright picture.
std::array<double, 6> placement_matrix(const Orientation& orientation, double x, double y, double width,
                                       double height);
// True when the turns exchange width and height.
bool swaps_sides(const Orientation& orientation);

// Where one picture of `pixel_width` x `pixel_height` (upright) lies on a page
// of the no-template road: inside the margin, centred; fitted to the box
// (kept in proportion unless `keep_aspect` is off) or, with `fit` off, at
// one point per pixel, shrunk only when it would not fit.
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};
Box place_on_page(double page_width, double page_height, double margin, int pixel_width, int pixel_height, bool fit,
                  bool keep_aspect);

}  // namespace pdf_generator_detail

}  // namespace mirvalto
