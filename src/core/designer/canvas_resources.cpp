#include "core/designer/canvas_resources.h"

#include <QPainter>

#include <cmath>

#include "core/compose/decoration_drawing.h"
#include "core/compose/page_surface.h"
#include "core/designer/record_values.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/logging/logger.h"
#include "core/templates/template_manager.h"
#include "core/templates/template_record.h"

namespace mirvalto::designer {

namespace fs = std::filesystem;

namespace {

constexpr long long MAX_BACKGROUND_PIXELS = 120'000'000;

// A decoration without its place: what its drawn picture depends on.
std::string picture_key(const Value& decoration, double scale) {
    Value rest = decoration;
    if (rest.is_object()) rest.erase("position");
    char s[32];
    std::snprintf(s, sizeof s, "%.6g|", scale);
    return std::string(s) + rest.dump();
}

std::string file_stamp(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    const auto size = fs::file_size(p, ec);
    return p.string() + "|" + std::to_string(ec ? 0 : static_cast<long long>(t.time_since_epoch().count())) + "|" +
           std::to_string(ec ? 0 : static_cast<unsigned long long>(size));
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

}  // namespace

CanvasResources::CanvasResources(const TemplateManager* store) : store_(store) {}

fs::path CanvasResources::resolve(const std::string& path) const {
    const fs::path given(path);
    if (given.is_absolute()) return given;
    return store_ ? store_->resolve_asset_path(path) : fs::path();
}

// ---------------------------------------------------------------------------
// Overlay pictures

const QImage* CanvasResources::overlay_source(const std::string& path) {
    if (path.empty()) return nullptr;
    auto it = overlay_sources_.find(path);
    if (it == overlay_sources_.end()) {
        std::optional<QImage> loaded;
        try {
            const fs::path file = resolve(path);
            if (!is_file(file)) throw std::runtime_error("فایل یافت نشد: " + (file.empty() ? path : file.string()));
            ++files_read_;
            loaded = ImageProcessor::to_rgba(ImageProcessor::load_image_with_rotation(file.string(), 0));
        } catch (const std::exception& e) {
            app_logger().error(std::string("خطا در نمایش تصویر: ") + e.what());
        }
        it = overlay_sources_.emplace(path, std::move(loaded)).first;
    }
    return it->second ? &*it->second : nullptr;
}

void CanvasResources::put_overlay(const std::string& path, QImage image) {
    overlay_sources_[path] = ImageProcessor::to_rgba(image);
    std::erase_if(prepared_, [&](const auto& e) { return e.first.find(path) != std::string::npos; });
}

void CanvasResources::forget_overlay(const std::string& path) {
    overlay_sources_.erase(path);
    std::erase_if(prepared_, [&](const auto& e) { return e.first.find(path) != std::string::npos; });
}

const QImage* CanvasResources::prepared_overlay(const Value& decoration, double scale) {
    const std::string path = text_at(decoration, "path");
    const QImage* source = overlay_source(path);
    if (!source) return nullptr;
    const std::string key = picture_key(decoration, scale);
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
        QImage drawn;
        try {
            DecorationSettings settings;
            settings.mode = ComposeMode::Preview;
            settings.scale = scale;
            settings.filter = ResampleFilter::Lanczos;
            settings.max_threads = 1;
            drawn = prepare_image_overlay(*source, decoration, settings, "canvas:" + path, nullptr);
        } catch (const std::exception& e) {
            app_logger().error(std::string("خطا در نمایش تصویر: ") + e.what());
        }
        it = prepared_.emplace(key, Entry<QImage>{std::move(drawn)}).first;
    }
    it->second.used = generation_;
    return it->second.value.isNull() ? nullptr : &it->second.value;
}

// ---------------------------------------------------------------------------
// Background

const QImage* CanvasResources::background(const Value* page, QSize page_px, QRgb colour) {
    const std::string given = page ? text_at(*page, "background_image") : std::string();
    if (given.empty() || page_px.isEmpty()) return nullptr;
    auto& log = app_logger();
    // The file is looked at again only when its path, time or size changed.
    fs::path file;
    try {
        file = resolve(given);
        if (file.empty()) throw std::runtime_error("مسیر به بیرون از پوشه قالب‌ها می‌رود");
    } catch (const std::exception& e) {
        if (!background_source_ || background_source_->key != "?" + given) {
            log.log_exception("❌ خطا در resolve مسیر عکس پسزمینه: " + given, e);
            background_source_ = BackgroundSource{"?" + given, QImage(), true};
        }
        return nullptr;
    }
    const std::string stamp = is_file(file) ? file_stamp(file) : "missing|" + file.string();
    if (!background_source_ || background_source_->key != stamp) {
        background_source_ = BackgroundSource{stamp, QImage(), true};
        background_key_.clear();
        if (!is_file(file)) {
            log.warning("⚠️ Background image not found: " + file.string());
        } else {
            if (file.string() != given) log.debug("✅ Background image resolved: " + given + " -> " + file.string());
            try {
                ++files_read_;
                background_source_->image = ImageProcessor::to_rgba(ImageProcessor::load_image_with_rotation(file.string(), 0));
                background_source_->failed = false;
            } catch (const std::exception& e) {
                log.log_exception("❌ خطا در بارگذاری عکس پسزمینه: " + given, e);
            }
        }
    }
    if (background_source_->failed) return nullptr;

    std::string fit = text_at(*page, "background_image_fit");
    if (!page->contains("background_image_fit")) fit = compositor_defaults::background_image_fit;
    std::string position = text_at(*page, "background_image_position");
    if (!page->contains("background_image_position")) position = compositor_defaults::background_image_position;
    const std::string key = stamp + "|" + fit + "|" + position + "|" + std::to_string(page_px.width()) + "x" +
                            std::to_string(page_px.height()) + "|" + std::to_string(colour);
    if (key == background_key_) return background_.isNull() ? nullptr : &background_;
    background_key_.clear();
    // The page at a high zoom of a very large custom size: no picture is
    // kept that large (the page colour shows).
    if (static_cast<long long>(page_px.width()) * page_px.height() > MAX_BACKGROUND_PIXELS) {
        log.warning("⚠️ Background image not shown at this zoom: the page is " + std::to_string(page_px.width()) + "x" +
                    std::to_string(page_px.height()) + " pixels");
        background_ = QImage();
        background_key_ = key;
        return nullptr;
    }
    try {
        QImage layer(page_px, QImage::Format_ARGB32);
        if (layer.isNull()) throw ImageMemoryError("حافظه برای پسزمینه صفحه کافی نیست");
        layer.fill(colour | 0xff000000u);
        const BackgroundPlacement placed =
            place_background(background_source_->image, fit, position, page_px, [](const QImage& i, long long w, long long h) {
                if (w < 1 || h < 1) throw std::invalid_argument("اندازه عکس پسزمینه نامعتبر است");
                if (i.width() == w && i.height() == h) return i;
                return resize_image(i, static_cast<int>(w), static_cast<int>(h), ResampleFilter::Lanczos);
            });
        ImageProcessor::paste_preserving_alpha(layer, placed.image, placed.at.x(), placed.at.y());
        background_ = std::move(layer);
        background_key_ = key;
        return &background_;
    } catch (const std::exception& e) {
        log.log_exception("❌ خطا در بارگذاری عکس پسزمینه: " + given, e);
        background_ = QImage();
        background_key_ = key;
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Texts

const PlacedFieldBitmap* CanvasResources::field_text(const Value& field, const std::string& text, double scale) {
    char s[32];
    std::snprintf(s, sizeof s, "%.6g|", scale);
    const std::string key = std::string(s) + text + "|" + field.dump();
    auto it = fields_.find(key);
    if (it == fields_.end())
        it = fields_.emplace(key, Entry<std::optional<PlacedFieldBitmap>>{render_field_placed(field, text, scale)}).first;
    it->second.used = generation_;
    const auto& v = it->second.value;
    return v ? &*v : nullptr;
}

const FieldBounds& CanvasResources::field_bounds(const Value& field) {
    const std::string key = field.dump();
    auto it = bounds_.find(key);
    if (it == bounds_.end()) it = bounds_.emplace(key, Entry<FieldBounds>{estimate_text_field_bounds(field)}).first;
    it->second.used = generation_;
    return it->second.value;
}

const CanvasLabel& CanvasResources::label(const std::string& text, double px, QRgb colour, double rotation) {
    char s[64];
    std::snprintf(s, sizeof s, "%.3f|%08x|%.3f|", px, static_cast<unsigned>(colour), rotation);
    const std::string key = std::string(s) + text;
    auto it = labels_.find(key);
    if (it == labels_.end()) {
        CanvasLabel made;
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", qRed(colour), qGreen(colour), qBlue(colour));
        const Value field{{"id", "canvas_label"}, {"type", "text"},     {"position", {{"x", 0}, {"y", 0}}},
                          {"font_size", px},      {"color", hex},       {"align", "left"},
                          {"digit_mode", "none"}, {"rotation", rotation}};
        if (auto placed = render_field_placed(field, text, 1.0); placed && !placed->image.isNull()) {
            made.image = std::move(placed->image);
            made.ink_offset = QPointF(placed->origin) - placed->ink.topLeft();
            made.ink_size = placed->ink.size();
        }
        it = labels_.emplace(key, Entry<CanvasLabel>{std::move(made)}).first;
    }
    it->second.used = generation_;
    return it->second.value;
}

void CanvasResources::end_redraw() {
    const std::uint64_t g = generation_++;
    std::erase_if(prepared_, [g](const auto& e) { return e.second.used != g; });
    std::erase_if(fields_, [g](const auto& e) { return e.second.used != g; });
    std::erase_if(labels_, [g](const auto& e) { return e.second.used != g; });
    std::erase_if(bounds_, [g](const auto& e) { return e.second.used != g; });
}

}  // namespace mirvalto::designer
