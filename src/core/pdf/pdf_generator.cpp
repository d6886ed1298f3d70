#include "core/pdf/pdf_generator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <span>
#include <variant>

#include <malloc.h>

#include <QImageIOHandler>
#include <QImageReader>

#include "core/catalog/catalog_category_index.h"
#include "core/compose/compose_values.h"
#include "core/compose/page_compositor.h"
#include "core/config/config.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/parallel.h"
#include "core/orderform/order_form_pdf.h"
#include "core/logging/logger.h"
#include "core/pdf/generation_rules.h"
#include "core/pdf/page_encoder.h"
#include "core/pdf/pdf_forms.h"
#include "core/pdf/pdf_image.h"
#include "core/pdf/pdf_optimizer.h"
#include "core/pdf/pdf_writer.h"
#include "core/performance/performance_manager.h"
#include "core/tasks/ordered_results.h"
#include "core/tasks/task_runner.h"
#include "core/templates/template_manager.h"
#include "core/templates/template_record.h"

namespace mirvalto {

namespace fs = std::filesystem;
using namespace pdf_generator_detail;

namespace {

// Pages of a bulk run between two returns of unused memory.
constexpr int BULK_RELEASE_EVERY = 25;

const Value& metadata_of(const ImageModel& image) {
    static const Value empty = Value::object();
    return image.metadata ? *image.metadata : empty;
}

std::string size_in_mb(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return generation::format_megabytes(ec ? std::uintmax_t{0} : size);
}

void release_unused_memory() { ::malloc_trim(0); }

// A name under which the photo is most likely a JPEG, which the compositor
// and the lossless road read reduced or as stored.
bool has_jpeg_name(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg";
}

// Expressions linear in the image's unit square (u, v): k_u * u + k_v * v + k_0.
struct Linear {
    double ku = 0, kv = 0, k0 = 0;
    Linear one_minus() const { return {-ku, -kv, 1 - k0}; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Placement

namespace pdf_generator_detail {

bool swaps_sides(const Orientation& o) {
    const int turns = (o.rotate90 ? 1 : 0) + o.extra_quarter_turns;
    return ((turns % 4) + 4) % 4 % 2 == 1;
}

std::array<double, 6> placement_matrix(const Orientation& o, double x, double y, double width, double height) {
    // (s, t): where a stored pixel lies in the picture, left to right and
    // top to bottom, each 0..1. The image's unit square has its first row at
    // v = 1, so a stored pixel starts at s = u, t = 1 - v.
    Linear s{1, 0, 0};
    Linear t{0, -1, 1};
    auto quarter_turn = [&] {  // clockwise: the left column becomes the top row
        const Linear ns = t.one_minus();
        t = s;
        s = ns;
    };
    if (o.mirror) s = s.one_minus();
    if (o.flip) t = t.one_minus();
    if (o.rotate90) quarter_turn();
    for (int k = 0, n = ((o.extra_quarter_turns % 4) + 4) % 4; k < n; ++k) quarter_turn();
    // On the page: x grows with s, y falls with t.
    return {width * s.ku, -height * t.ku, width * s.kv, -height * t.kv, x + width * s.k0, y + height - height * t.k0};
}

Box place_on_page(double pw, double ph, double margin, int pixel_width, int pixel_height, bool fit, bool keep_aspect) {
    const double m = std::clamp(margin, 0.0, std::max(0.0, std::min(pw, ph) / 2 - 1));
    const double bw = pw - 2 * m, bh = ph - 2 * m;
    const double iw = std::max(1, pixel_width), ih = std::max(1, pixel_height);
    double w, h;
    if (fit && !keep_aspect) {
        w = bw;
        h = bh;
    } else {
        double factor = std::min(bw / iw, bh / ih);
        if (!fit) factor = std::min(factor, 1.0);
        w = iw * factor;
        h = ih * factor;
    }
    return {(pw - w) / 2, (ph - h) / 2, w, h};
}

}  // namespace pdf_generator_detail

// ---------------------------------------------------------------------------

std::optional<ImageListPages> image_list_pages_from_builder(const std::shared_ptr<ImageListTableBuilder>& builder) {
    if (!builder || builder->page_count() == 0) return std::nullopt;
    return ImageListPages{builder->tables, builder->page_width, builder->page_height};
}

namespace {

constexpr const char* REASON_INVALID_PHOTO = "عکس این صفحه خوانده نشد یا معتبر نیست";
constexpr const char* REASON_PAGE_FAILED = "ساختن این صفحه با خطا روبهرو شد";
constexpr const char* REASON_FORM_UNBUILT = "فرم سفارش ساخته نشد";
constexpr const char* LEFT_OUT_IMAGE_LIST =
    "جدولهای لیست تصویری هیچ صفحهای نداشتند؛ کاتالوگ با صفحات عکس ساخته شد.";
constexpr const char* LEFT_OUT_FORM_WITHOUT_TEMPLATE = "فرم سفارش فقط در کاتالوگ با قالب ساخته میشود.";

std::string left_out_form(int pages) {
    return "فرم سفارش (" + std::to_string(pages) + " صفحه) ساخته نشد و در PDF نیست.";
}

}  // namespace

PDFGenerator::PDFGenerator(CatalogConfig config, const AppContext* app_context)
    : config_(std::move(config)), order_form_writer_(make_order_form_writer(config_)) {
    if (app_context && app_context->project.image_list_table_builder) {
        image_list_pages_ = image_list_pages_from_builder(app_context->project.image_list_table_builder);
        image_list_empty_ = !image_list_pages_;
    }
}

PDFGenerator::~PDFGenerator() = default;

void PDFGenerator::set_template_store(const fs::path& templates_dir) { templates_dir_ = templates_dir; }

void PDFGenerator::_save_jpeg(const QImage& img, const JpegTarget& target, int quality) const {
    save_catalog_jpeg(img, target, quality, config_.output_quality);
}

void PDFGenerator::_notify_progress(const PdfProgressCallback& callback, int current, int total) {
    if (!callback) return;
    try {
        callback(current, total);
    } catch (...) {
        // A failing listener never stops a run.
    }
}

bool PDFGenerator::fail(const std::string& reason) {
    result_.error = reason;
    result_.written = false;
    return false;
}

void PDFGenerator::skip(const PagePlan& plan, const ImageList& images, int display_index, const std::string& reason) {
    result_.skipped.push_back({display_index + 1, plan_page_name(plan, images, display_index), reason});
}

void PDFGenerator::note_unbuilt_order_form(const PagePlan& plan, const ImageList& images) {
    if (plan.form_pages == 0) return;
    for (int d = plan.form_start; d < plan.form_start + plan.form_pages; ++d) skip(plan, images, d, REASON_FORM_UNBUILT);
    result_.left_out.push_back(left_out_form(plan.form_pages));
    app_logger().warning("فرم سفارش به PDF افزوده نشد: سازنده فرم سفارش تعیین نشده است");
}

void PDFGenerator::_finalize_pdf(const fs::path& output_path) const {
    if (quality().resaves_pdf) optimize_compressed_pdf(output_path);
}

QImage PDFGenerator::_apply_template(const QImage& img, const Value& template_record,
                                     const CatalogConfig& catalog_config, const Value& metadata, int image_index,
                                     const ImageList* all_images, const ImageModel* image_model) const {
    if (composer_)
        return composer_(img, template_record, catalog_config, metadata, image_index, all_images, image_model,
                         _get_render_scale());
    std::span<const ImageModel> page_images;
    if (all_images) page_images = std::span<const ImageModel>(all_images->data(), all_images->size());
    return apply_template_pdf(img, template_record, &catalog_config, metadata, _get_render_scale(), templates_.get(),
                              image_index, page_images, image_model);
}

int PDFGenerator::_add_order_form_pages(PdfWriter& canvas, const PagePlan& plan, const ImageList& images,
                                        const Value& template_record, double page_width, double page_height,
                                        const PdfProgressCallback& progress_callback) {
    if (plan.form_pages == 0) return 0;
    if (!order_form_writer_) {
        note_unbuilt_order_form(plan, images);
        return 0;
    }
    return order_form_writer_(canvas, plan, images, template_record, page_width, page_height, progress_callback);
}

// ---------------------------------------------------------------------------

bool PDFGenerator::create_pdf(const ImageList& images, const fs::path& output_path,
                              const PdfProgressCallback& progress_callback) {
    result_ = PdfRunResult{};
    try {
        if (image_list_pages_ && !image_list_pages_->tables.empty()) {
            app_logger().info("📋 Export لیست تصویری با " + std::to_string(image_list_pages_->tables.size()) +
                              " صفحه");
            return _create_pdf_from_image_list(*image_list_pages_, output_path, progress_callback);
        }
        if (images.empty()) {
            app_logger().error("هیچ عکسی انتخاب نشده است");
            app_logger().error("خطا در ایجاد PDF");
            return fail("هیچ عکسی انتخاب نشده است");
        }
        if (output_path.empty()) {
            app_logger().error("خطا در ایجاد PDF");
            return fail("مسیر فایل خروجی داده نشده است");
        }
        if (image_list_empty_) result_.left_out.push_back(LEFT_OUT_IMAGE_LIST);
        app_logger().info("شروع تبدیل " + std::to_string(images.size()) + " عکس به PDF");
        if (config_.template_id && !config_.template_id->empty()) {
            templates_ = templates_dir_ ? std::make_unique<TemplateManager>(*templates_dir_)
                                        : std::make_unique<TemplateManager>();
            // A chosen template that cannot be read fails the run: its pages
            // must not silently become plain photo pages.
            TemplateLookup found = templates_->find_template(*config_.template_id);
            if (!found.record) {
                app_logger().error("قالب کاتالوگ خوانده نشد: " + *config_.template_id);
                app_logger().error("خطا در ایجاد PDF");
                return fail(found.error);
            }
            return _create_pdf_with_template(images, *found.record, output_path, progress_callback);
        }
        return _create_pdf_without_template(images, output_path, progress_callback);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ایجاد PDF", e);
        return fail(user_error_text(e));
    } catch (...) {
        app_logger().log_exception("خطا در ایجاد PDF", std::current_exception());
        return fail("خطا در ایجاد PDF");
    }
}

// ---------------------------------------------------------------------------
// Image-list road

bool PDFGenerator::_create_pdf_from_image_list(const ImageListPages& pages, const fs::path& output_path,
                                               const PdfProgressCallback& progress_callback) {
    try {
        const int n = static_cast<int>(pages.tables.size());
        const PagePlan plan = build_page_plan({}, nullptr, std::nullopt, n);
        result_.pages_planned = plan.size();
        AtomicFile file(output_path);
        PdfWriter writer(file);
        if (!config_.catalog_name.empty()) writer.set_title(config_.catalog_name);
        app_logger().info("📋 Export " + std::to_string(n) + " صفحه لیست تصویری به PDF");
        const int jpeg_quality = quality().image_list_jpeg_quality;
        int written = 0;
        for (int d = 0; d < plan.size(); ++d) {
            if (cancelled()) return fail("تولید PDF متوقف شد");
            const int k = plan.at(d).table + 1;
            try {
                const QImage table = pages.tables.decode(k - 1);
                if (table.isNull()) throw std::runtime_error("table page cannot be read back");
                std::string jpeg;
                _save_jpeg(ImageProcessor::to_rgb(table), &jpeg, jpeg_quality);
                const PdfImage image = writer.add_jpeg(jpeg);
                writer.begin_page(pages.page_width, pages.page_height);
                writer.draw_image(image, 0, 0, pages.page_width, pages.page_height);
                writer.end_page();
                ++written;
                app_logger().debug("صفحه لیست تصویری " + std::to_string(k) + "/" + std::to_string(n) +
                                   " به PDF اضافه شد");
            } catch (const FileError&) {
                throw;  // the disk failed: no later page can be written either
            } catch (const std::exception& e) {
                if (writer.page_open()) writer.end_page();
                app_logger().log_exception("خطا در افزودن صفحه لیست تصویری " + std::to_string(k) + " به PDF", e);
                skip(plan, {}, d, REASON_PAGE_FAILED);
            }
            _notify_progress(progress_callback, k, n);
        }
        if (written == 0) {
            app_logger().error("خطا در ایجاد PDF از لیست تصویری");
            return fail("هیچ صفحهای در PDF نوشته نشد");
        }
        writer.close();
        file.commit();
        result_.pages_written = written;
        result_.written = true;
        app_logger().info("✅ PDF لیست تصویری با " + std::to_string(n) + " صفحه با موفقیت ایجاد شد");
        _finalize_pdf(output_path);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ایجاد PDF از لیست تصویری", e);
        return fail(user_error_text(e));
    }
}

// ---------------------------------------------------------------------------
// Template road

namespace {

// What the pages of one template run may work in at once, beside the
// writer (which holds at most 64 MB of page data not yet on the disk) and
// the process itself (see template_page_costs): a dozen print pages of four
// photo slots, each print page about 70 MB, so a print run on every core
// stays under a gigabyte.
constexpr std::size_t TEMPLATE_PAGES_BUDGET = std::size_t{832} << 20;

// One image page as a worker made it, for the writer.
struct ComposedPage {
    enum class Kind { NotAnImagePage, InvalidPhoto, Failed, Encoded };
    Kind kind = Kind::NotAnImagePage;
    std::exception_ptr error;  // Failed
    bool lossless = false;     // Encoded: `flate`, else `jpeg`
    pdf::FlateImage flate;
    std::string jpeg;
    std::size_t bytes() const { return flate.data.capacity() + jpeg.capacity(); }
};

// What a worker keeps from page to page: its page bitmap and its encoder,
// so a run allocates them once per worker rather than once per page.
struct PageWorker {
    QImage canvas;
    pdf::LosslessPageEncoder encoder;
};

// The workers and the JPEG page buffers of one run, lent to whichever
// pool thread makes the next page. Thread-safe.
class PageWorkshop {
public:
    std::unique_ptr<PageWorker> take_worker() {
        std::lock_guard lock(mutex_);
        if (workers_.empty()) return std::make_unique<PageWorker>();
        auto w = std::move(workers_.back());
        workers_.pop_back();
        return w;
    }
    void give_back(std::unique_ptr<PageWorker> w) {
        std::lock_guard lock(mutex_);
        workers_.push_back(std::move(w));
    }
    std::string take_buffer() {
        std::lock_guard lock(mutex_);
        if (buffers_.empty()) return {};
        std::string b = std::move(buffers_.back());
        buffers_.pop_back();
        return b;
    }
    void recycle(std::string&& b) {
        b.clear();
        std::lock_guard lock(mutex_);
        buffers_.push_back(std::move(b));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<PageWorker>> workers_;
    std::vector<std::string> buffers_;
};

// The memory each planned page works in while it is made, in bytes (0 for
// the order-form pages, which the writer makes itself): the page bitmap, 4
// bytes a pixel; the encoded page with the room its buffer grows into; and
// the largest photo box's photo, decoded and resized, as the compositor
// reads one slot after another. A JPEG is decoded reduced, to less than
// twice its box on each side; another kind whole, as large as its header
// says. The box is the largest photo slot of the template at the render
// scale, or the whole page for a full-page entry or a template without
// slots (its fallback image).
std::vector<std::size_t> template_page_costs(const PagePlan& plan, const ImageList& images, const Value& template_config,
                                             double page_width_pt, double page_height_pt, double scale, bool lossless) {
    using compose_detail::number_at;
    const double page_px = std::max(1.0, std::nearbyint(page_width_pt * scale)) *
                           std::max(1.0, std::nearbyint(page_height_pt * scale));
    double slot_px = 0;
    if (const Value* decos = template_config.is_object() ? value_at(template_config, "decorations") : nullptr;
        decos && decos->is_array())
        for (const Value& deco : *decos) {
            const Value* type = deco.is_object() ? value_at(deco, "type") : nullptr;
            if (!type || !type->is_string() || type->get_ref<const std::string&>() != "main_image") continue;
            const Value* size = value_at(deco, "size");
            const double w = std::clamp(number_at(size, "width", 0) * scale, 0.0, 1e5);
            const double h = std::clamp(number_at(size, "height", 0) * scale, 0.0, 1e5);
            slot_px = std::max(slot_px, w * h);
        }
    const double fixed = page_px * 4 + page_px * (lossless ? 1.0 : 0.4);
    std::vector<std::size_t> costs(static_cast<size_t>(plan.size()), 0);
    for (int d = 0; d < plan.size(); ++d) {
        const PlanPage& planned = plan.at(d);
        if (planned.kind == PlanPageKind::OrderForm) continue;
        const int f = planned.first_record;
        const ImageModel& first = images[static_cast<size_t>(f)];
        const Value& meta = metadata_of(first);
        const Value* full = meta.is_object() ? value_at(meta, META_FULL_PAGE) : nullptr;
        const double box = (full && value_is_true(*full)) || slot_px <= 0 ? page_px : slot_px;
        double photo = 0;
        for (int k = f; k < f + std::max(1, planned.record_count) && k < static_cast<int>(images.size()); ++k) {
            const std::string& path = images[static_cast<size_t>(k)].path;
            double decoded = 4 * box;
            if (!has_jpeg_name(path)) {
                const QSize s = QImageReader(QString::fromStdString(path)).size();
                decoded = s.isValid() ? double(s.width()) * s.height() : 4 * box;
            }
            photo = std::max(photo, (decoded + box) * 4);
        }
        costs[static_cast<size_t>(d)] = static_cast<std::size_t>(fixed + photo);
    }
    return costs;
}

}  // namespace

bool PDFGenerator::_create_pdf_with_template(const ImageList& images, const Value& template_record,
                                             const fs::path& output_path,
                                             const PdfProgressCallback& progress_callback) {
    try {
        const int count = static_cast<int>(images.size());
        // A bulk run tunes itself by the bulk profile; the process's profile
        // stays as it is.
        const bool bulk = count >= BULK_COUNT_THRESHOLD;
        if (bulk) {
            int workers = 0;
            try {
                workers = get_performance_manager().profile_for(true).value("max_workers", 0);
            } catch (...) {
            }
            app_logger().info("خروجی PDF حجیم: " + std::to_string(count) + " محصول، workers=" + std::to_string(workers));
        }

        const PageSize page = get_page_size_from_template(template_record);
        const double pw = page.first, ph = page.second;
        AtomicFile file(output_path);
        PdfWriter writer(file);
        if (!config_.catalog_name.empty()) writer.set_title(config_.catalog_name);

        static const Value empty_config = Value::object();
        const Value& template_config =
            template_record.is_object() && template_record.contains("config") && template_record["config"].is_object()
                ? template_record["config"]
                : empty_config;
        const PagePlan plan = build_page_plan(images, &template_config, config_.order_form_config);
        result_.pages_planned = plan.size();
        if (config_.order_form_enabled() && plan.form_pages == 0)
            app_logger().warning("هیچ محصولی برای فرم سفارش یافت نشد");
        const int per_page = plan.images_per_page;
        const int image_pages = plan.image_pages;
        const int total = std::max(1, image_pages);
        const bool lossless = quality().page_encoding == PageEncoding::Lossless;
        const double scale = _get_render_scale();

        // Pages are composed and encoded on the pool, each worker with its
        // own bitmap and encoder and one thread per page; this thread writes
        // them in plan order, with the form fields and the order-form block.
        PageWorkshop workshop;
        auto make_page = [&](int d) -> ComposedPage {
            ComposedPage out;
            const PlanPage& planned = plan.at(d);
            if (planned.kind == PlanPageKind::OrderForm || cancelled()) return out;
            const int p = planned.image_page + 1;
            const int f = planned.first_record;
            const ImageModel& first = images[static_cast<size_t>(f)];
            if (!ImageProcessor::validate_image(first.path)) {
                app_logger().warning("عکس نامعتبر نادیده گرفته شد: " + path_file_name(first.path));
                out.kind = ComposedPage::Kind::InvalidPhoto;
                return out;
            }
            std::unique_ptr<PageWorker> worker = workshop.take_worker();
            try {
                app_logger().debug("پردازش صفحه " + std::to_string(p) + "/" + std::to_string(image_pages) +
                                   " (شروع از عکس " + std::to_string(f + 1) + ")");
                QImage composed;
                if (composer_) {
                    const QImage img = ImageProcessor::load_image_with_rotation(first.path, ImageProcessor::rotation_of(first));
                    if (per_page > 1) {
                        const ImageList page_images(images.begin() + f, images.begin() + f + planned.record_count);
                        composed = _apply_template(img, template_record, config_, metadata_of(first), f,
                                                   &page_images, &first);
                    } else {
                        composed = _apply_template(img, template_record, config_, metadata_of(first), f, nullptr,
                                                   &first);
                    }
                } else {
                    // The compositor reads the photos itself, each at the
                    // size its slot needs (the first one only when the page
                    // shows it outside a slot); a photo that cannot be read
                    // still fails its page there.
                    ComposeRequest r;
                    r.mode = ComposeMode::Pdf;
                    r.scale = scale;
                    r.template_record = &template_record;
                    r.first_record = &first;
                    r.metadata = &metadata_of(first);
                    r.image_index = f;
                    if (per_page > 1)
                        r.page_images = std::span<const ImageModel>(images.data() + f,
                                                                    static_cast<size_t>(planned.record_count));
                    r.catalog_config = &config_;
                    r.templates = templates_.get();
                    r.max_threads = 1;  // the pages themselves are the parallel work
                    r.canvas = &worker->canvas;
                    composed = compose_page(r);
                }
                if (composed.isNull()) throw std::runtime_error("the page could not be composed");
                if (lossless) {
                    worker->encoder.encode(composed, out.flate, 1);
                    out.lossless = true;
                } else {
                    out.jpeg = workshop.take_buffer();
                    _save_jpeg(composed, &out.jpeg, config_.image_quality);
                }
                out.kind = ComposedPage::Kind::Encoded;
                worker->canvas = std::move(composed);
            } catch (...) {
                out = ComposedPage{};
                out.kind = ComposedPage::Kind::Failed;
                out.error = std::current_exception();
            }
            workshop.give_back(std::move(worker));
            return out;
        };

        int written = 0;
        auto write_page = [&](int d, ComposedPage& made) {
            const int p = plan.at(d).image_page + 1;
            const ImageModel& first = images[static_cast<size_t>(plan.at(d).first_record)];
            try {
                const PdfImage encoded =
                    made.lossless ? writer.add_flate_image(std::move(made.flate)) : writer.add_jpeg(made.jpeg);
                writer.begin_page(pw, ph);
                writer.draw_image(encoded, 0, 0, pw, ph);
                if (config::ENABLE_PDF_FORMS) {
                    try {
                        PDFFormFieldManager forms(writer);
                        if (forms.is_available()) {
                            const int added =
                                forms.render_form_fields_from_template(template_config, metadata_of(first), pw, ph);
                            if (added > 0)
                                app_logger().info("✅ PDF Forms: " + std::to_string(added) + " فیلد فرم به صفحه " +
                                                  std::to_string(p) + " اضافه شد");
                            else
                                app_logger().debug("صفحه " + std::to_string(p) + " فیلد فرمی ندارد");
                        } else {
                            app_logger().debug("فیلدهای فرم PDF در دسترس نیست");
                        }
                    } catch (const FileError&) {
                        throw;
                    } catch (const std::exception& e) {
                        app_logger().log_exception("❌ خطا در افزودن فیلدهای فرم به صفحه " + std::to_string(p), e);
                    }
                } else {
                    app_logger().debug("فیلدهای فرم PDF خاموش است");
                }
                writer.end_page();
                ++written;
                if (bulk && p % BULK_RELEASE_EVERY == 0) {
                    release_unused_memory();
                    if (release_memory_hook_) release_memory_hook_(p);
                }
            } catch (const FileError&) {
                throw;  // the disk failed: no later page can be written either
            } catch (const std::exception& e) {
                if (writer.page_open()) writer.end_page();
                app_logger().log_exception("خطا در پردازش صفحه " + std::to_string(p), e);
                skip(plan, images, d, REASON_PAGE_FAILED);
            }
        };

        TaskRunner& runner = TaskRunner::shared();
        CancelToken stop;
        OrderedRunOptions options;
        // Twice the threads, so that pages done early can wait for a slower
        // one ahead of them while the next ones are already being made.
        options.max_in_flight = 2 * default_pixel_threads();
        options.byte_budget = TEMPLATE_PAGES_BUDGET;
        const std::vector<std::size_t> costs =
            template_page_costs(plan, images, template_config, pw, ph, scale, lossless);
        options.start_cost = [&costs](int d) { return costs[static_cast<size_t>(d)]; };
        options.cancel = &stop;
        const bool complete = run_ordered<ComposedPage>(
            runner, plan.size(), options, make_page, [](const ComposedPage& made) { return made.bytes(); },
            [&](int, std::optional<ComposedPage>&) {
                if (cancelled()) stop.cancel();
            },
            [&](int d, std::optional<ComposedPage>& made) {
                const PlanPage& planned = plan.at(d);
                if (planned.kind == PlanPageKind::OrderForm) {
                    // The block is written whole at its first page.
                    if (planned.form_page == 0)
                        written += _add_order_form_pages(writer, plan, images, template_record, pw, ph, progress_callback);
                    return;
                }
                if (cancelled()) {
                    stop.cancel();
                    return;
                }
                const int p = planned.image_page + 1;
                if (!made) {
                    app_logger().error("خطا در پردازش صفحه " + std::to_string(p));
                    skip(plan, images, d, REASON_PAGE_FAILED);
                } else if (made->kind == ComposedPage::Kind::InvalidPhoto) {
                    skip(plan, images, d, REASON_INVALID_PHOTO);
                } else if (made->kind == ComposedPage::Kind::Failed) {
                    app_logger().log_exception("خطا در پردازش صفحه " + std::to_string(p), made->error);
                    skip(plan, images, d, REASON_PAGE_FAILED);
                } else if (made->kind == ComposedPage::Kind::Encoded) {
                    write_page(d, *made);  // a lossless page's data goes on to the writer
                    if (!made->lossless) workshop.recycle(std::move(made->jpeg));
                }
                _notify_progress(progress_callback, p, total);
            });
        if (!complete || cancelled()) return fail("تولید PDF متوقف شد");

        result_.pages_written = written;
        if (written == 0) {
            app_logger().error("خطا در ایجاد PDF با قالب");
            return fail("هیچ صفحهای در PDF نوشته نشد");
        }
        writer.close();
        file.commit();
        result_.written = true;
        app_logger().info("PDF با قالب " + config_.template_id.value_or("") + " با موفقیت ایجاد شد");
        _finalize_pdf(output_path);
        return true;
    } catch (const std::exception& e) {
        result_.pages_written = 0;
        app_logger().log_exception("خطا در ایجاد PDF با قالب", e);
        return fail(user_error_text(e));
    }
}

// ---------------------------------------------------------------------------
// No-template road

namespace {

// One encoded page of the no-template road.
struct PhotoPage {
    std::string bytes;         // an encoded file (JPEG, or any image file in print quality)
    QImage pixels;             // or decoded pixels, written losslessly
    Orientation orientation;   // how the stored picture is turned upright
};

// monostate: the file was left out (already logged); a text: the task's error.
using PhotoResult = std::variant<std::monostate, std::string, PhotoPage>;

Orientation file_orientation(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    const auto t = reader.transformation();
    Orientation o;
    if (t == QImageIOHandler::TransformationRotate270) {
        o.rotate90 = true;
        o.extra_quarter_turns = 2;
    } else {
        o.mirror = t.testFlag(QImageIOHandler::TransformationMirror);
        o.flip = t.testFlag(QImageIOHandler::TransformationFlip);
        o.rotate90 = t.testFlag(QImageIOHandler::TransformationRotate90);
    }
    return o;
}

// What the no-template road may hold at once: the photos being read or
// encoded and the pages waiting for their turn. Files that go in as stored
// need little, so they get a tighter bound than photos that are decoded.
constexpr std::size_t STORED_PHOTOS_BUDGET = std::size_t{128} << 20;
constexpr std::size_t DECODED_PHOTOS_BUDGET = std::size_t{640} << 20;

// The memory one photo's task works in, in bytes: the file's bytes, and,
// when it is decoded, its pixels twice (the decoded and the turned or
// converted bitmap, 4 bytes a pixel) and its JPEG. Read from the file's size
// and header only.
std::size_t photo_task_cost(const std::string& path, bool stored_jpeg_likely) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    std::size_t cost = ec ? 0 : static_cast<std::size_t>(size);
    if (!stored_jpeg_likely) {
        const QSize s = QImageReader(QString::fromStdString(path)).size();
        if (s.isValid()) cost += static_cast<std::size_t>(s.width()) * static_cast<std::size_t>(s.height()) * 9;
    }
    return std::max<std::size_t>(cost, 64 * 1024);
}

bool embeddable_as_stored(std::string_view bytes) {
    if (auto jpeg = pdf::parse_jpeg_header(bytes); jpeg && jpeg->bits_per_component == 8) return true;
    return pdf::parse_png_for_passthrough(bytes).has_value();
}

}  // namespace

bool PDFGenerator::_create_pdf_without_template(const ImageList& images, const fs::path& output_path,
                                                const PdfProgressCallback& progress_callback) {
    // One photo a page; the order form belongs to template pages only.
    if (cancelled()) return fail("تولید PDF متوقف شد");
    const PagePlan plan = build_page_plan(images, nullptr, std::nullopt);
    result_.pages_planned = plan.size();
    if (config_.order_form_enabled()) result_.left_out.push_back(LEFT_OUT_FORM_WITHOUT_TEMPLATE);
    const int n = plan.size();
    const bool keep_files = quality().keeps_photo_files;
    const int jpeg_quality = config_.image_quality;

    auto task = [&](int d) -> PhotoResult {
        const int i = d + 1;
        const ImageModel& image = images[static_cast<size_t>(plan.at(d).first_record)];
        try {
            if (!ImageProcessor::validate_image(image.path)) {
                app_logger().warning("عکس نامعتبر نادیده گرفته شد: " + path_file_name(image.path));
                return std::monostate{};
            }
            app_logger().debug("پردازش عکس " + std::to_string(i) + "/" + std::to_string(n) + ": " +
                               path_file_name(image.path));
            const int rotation = ImageProcessor::rotation_of(image);
            PhotoPage page;
            if (keep_files && rotation % 90 == 0) {
                // The file's own encoding goes in untouched; its orientation
                // tag and the user's turn become the page's placement.
                page.bytes = read_file_bytes(image.path);
                page.orientation = file_orientation(image.path);
                page.orientation.extra_quarter_turns += rotation / 90;
                if (!embeddable_as_stored(page.bytes)) {
                    page.pixels = ImageProcessor::load_image_with_rotation(image.path, rotation);
                    page.bytes.clear();
                    page.orientation = {};
                }
                return page;
            }
            QImage img = ImageProcessor::load_image_with_rotation(image.path, rotation);
            if (keep_files) {  // a turn that is no quarter turn: drawn once, kept lossless
                page.pixels = std::move(img);
                return page;
            }
            if (image_mode(img) != "RGB") {
                img = ImageProcessor::to_rgb(img);
                app_logger().debug("عکس به RGB تبدیل شد: " + path_file_name(image.path));
            }
            _save_jpeg(img, &page.bytes, jpeg_quality);
            return page;
        } catch (const std::exception& e) {
            app_logger().error("خطا در پردازش عکس " + image.path);
            return std::string(e.what());
        } catch (...) {
            app_logger().error("خطا در پردازش عکس " + image.path);
            return std::string("unknown error");
        }
    };

    try {
        AtomicFile file(output_path);
        PdfWriter writer(file);
        writer.set_title(config_.catalog_name.empty() ? std::string("Catalog") : config_.catalog_name);
        const double pw = config_.page_size.first, ph = config_.page_size.second;

        int stored = 0;
        int written = 0;
        auto write_page = [&](int d, PhotoPage& page) {
            try {
                PdfImage image;
                int w, h;
                if (!page.bytes.empty()) {
                    image = writer.add_encoded_image(page.bytes);
                    const bool swap = swaps_sides(page.orientation);
                    w = swap ? image.height : image.width;
                    h = swap ? image.width : image.height;
                } else {
                    image = writer.add_image(page.pixels);
                    w = image.width;
                    h = image.height;
                }
                const Box box = place_on_page(pw, ph, config_.image_margin, w, h, config_.fit_to_page,
                                              config_.maintain_aspect_ratio);
                const auto m = placement_matrix(page.bytes.empty() ? Orientation{} : page.orientation, box.x, box.y,
                                                box.width, box.height);
                writer.begin_page(pw, ph);
                writer.draw_image_matrix(image, m[0], m[1], m[2], m[3], m[4], m[5]);
                writer.end_page();
                ++written;
            } catch (const FileError&) {
                throw;  // the disk failed: no later page can be written either
            } catch (const std::exception& e) {
                if (writer.page_open()) writer.end_page();
                app_logger().error("خطا در پردازش عکس " + std::to_string(d + 1) + ": " + e.what());
                skip(plan, images, d, REASON_PAGE_FAILED);
            }
        };

        // The photos are encoded on the pool, ahead of the page being
        // written as far as the bytes they hold allow; this thread writes
        // them in list order.
        std::vector<std::size_t> costs(static_cast<size_t>(n));
        bool all_stored = true;
        for (int d = 0; d < n; ++d) {
            const ImageModel& image = images[static_cast<size_t>(plan.at(d).first_record)];
            const bool stored = keep_files && ImageProcessor::rotation_of(image) % 90 == 0 && has_jpeg_name(image.path);
            all_stored = all_stored && stored;
            costs[static_cast<size_t>(d)] = photo_task_cost(image.path, stored);
        }
        TaskRunner& runner = TaskRunner::shared();
        CancelToken stop;
        OrderedRunOptions options;
        options.max_in_flight = std::max(8, (runner.worker_count() + 1) * 4);
        options.byte_budget = all_stored ? STORED_PHOTOS_BUDGET : DECODED_PHOTOS_BUDGET;
        options.start_cost = [&costs](int d) { return costs[static_cast<size_t>(d)]; };
        options.cancel = &stop;
        const bool complete = run_ordered<PhotoResult>(
            runner, n, options, task,
            [](const PhotoResult& r) -> std::size_t {
                const auto* page = std::get_if<PhotoPage>(&r);
                return page ? page->bytes.size() + static_cast<std::size_t>(page->pixels.sizeInBytes()) : 0;
            },
            [&](int d, std::optional<PhotoResult>& r) {
                if (r && std::holds_alternative<PhotoPage>(*r)) {
                    ++stored;
                } else if (r && std::holds_alternative<std::string>(*r)) {
                    app_logger().error("خطا در پردازش عکس " + std::to_string(d + 1) + ": " + std::get<std::string>(*r));
                } else if (!r) {
                    app_logger().error("خطا در دریافت نتیجه پردازش عکس " + std::to_string(d + 1));
                }
                _notify_progress(progress_callback, stored, n);
                if (cancelled()) stop.cancel();
            },
            [&](int d, std::optional<PhotoResult>& r) {
                if (r) {
                    if (auto* page = std::get_if<PhotoPage>(&*r)) {
                        write_page(d, *page);
                        return;
                    }
                    skip(plan, images, d,
                         std::holds_alternative<std::monostate>(*r) ? REASON_INVALID_PHOTO : REASON_PAGE_FAILED);
                    return;
                }
                skip(plan, images, d, REASON_PAGE_FAILED);
            });
        if (!complete || cancelled()) return fail("تولید PDF متوقف شد");

        if (stored == 0 || written == 0) {
            app_logger().error("هیچ عکس معتبری برای تبدیل یافت نشد");
            app_logger().error("خطا در ایجاد PDF");
            return fail("هیچ عکس معتبری برای تبدیل یافت نشد");
        }
        app_logger().info("تبدیل " + std::to_string(stored) + " عکس به بایتهای PDF");
        writer.close();
        file.commit();
        result_.pages_written = written;
        result_.written = true;
        app_logger().info("PDF با موفقیت ایجاد شد. حجم: " + size_in_mb(output_path) + " MB");
        _finalize_pdf(output_path);
        return true;
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در ایجاد PDF", e);
        return fail(user_error_text(e));
    }
}

}  // namespace mirvalto
