#include "input/thumbnail_loader.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include "fonts/font_utils.h"
#include "input/image_check.h"
#include "input/parallel.h"
#include "logging/logger.h"

namespace mirvalto {

QSize fit_within(QSize size, QSize box) {
    if (size.width() <= 0 || size.height() <= 0 || box.width() <= 0 || box.height() <= 0) return size;
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    const int w = std::max(1, static_cast<int>(std::nearbyint(size.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::nearbyint(size.height() * scale)));
    return {std::min(w, box.width()), std::min(h, box.height())};
}

QImage read_image_scaled(const std::string& path, QSize box, std::string* error) {
    ensure_image_allocation_limit();
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && box.isValid()) {
        // The decoder scales the stored picture; EXIF turns come afterwards.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize fit = fit_within(shown, box);
        if (fit != shown) reader.setScaledSize(turned ? fit.transposed() : fit);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = reader.errorString().toStdString();
        return {};
    }
    if (box.isValid()) {
        const QSize fit = fit_within(image.size(), box);
        if (fit != image.size()) image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage rotate_clockwise(const QImage& image, int degrees) {
    const int d = ((degrees % 360) + 360) % 360;
    if (d == 0 || image.isNull()) return image;
    if (d % 90 == 0) return image.transformed(QTransform().rotate(d));
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return src.transformed(QTransform().rotate(d), Qt::SmoothTransformation);
}

QImage reduce_rgb_to_fit(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride, int box) {
    if (!pixels || width <= 0 || height <= 0) return {};
    const QSize fit = fit_within(QSize(width, height), QSize(box, box));
    const int factor = std::max(1, std::min(width / std::max(1, fit.width()), height / std::max(1, fit.height())));
    const int w = width / factor, h = height / factor;
    QImage out(w, h, QImage::Format_RGB888);
    if (out.isNull()) return {};
    const int area = factor * factor;
    std::vector<unsigned> sum(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0u);
        for (int dy = 0; dy < factor; ++dy) {
            const unsigned char* row = pixels + (static_cast<std::ptrdiff_t>(y) * factor + dy) * stride;
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = row + static_cast<std::ptrdiff_t>(x) * factor * 3;
                unsigned* s = &sum[static_cast<std::size_t>(x) * 3];
                for (int dx = 0; dx < factor; ++dx, p += 3) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        uchar* dst = out.scanLine(y);
        for (std::size_t i = 0; i < sum.size(); ++i) dst[i] = static_cast<uchar>((sum[i] + area / 2) / area);
    }
    return out;
}

Thumbnail thumbnail_from_decoded(QImage img, int rotation) {
    Thumbnail t;
    if (img.isNull()) {
        t.status = ThumbnailStatus::Unreadable;
        t.error = "no image";
        return t;
    }
    img = rotate_clockwise(img, rotation);
    const QSize fit = fit_within(img.size(), QSize(THUMBNAIL_SIZE, THUMBNAIL_SIZE));
    if (fit != img.size()) img = img.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage::Format format =
        img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (img.format() != format) img = img.convertToFormat(format);
    if (img.isNull()) {
        t.status = ThumbnailStatus::OutOfMemory;
        t.error = "out of memory";
        return t;
    }
    t.image = std::move(img);
    t.status = ThumbnailStatus::Ok;
    return t;
}

namespace {

Thumbnail load_once(const std::string& path, int rotation, int decode_box) {
    std::string error;
    QImage img = read_image_scaled(path, QSize(decode_box, decode_box), &error);
    if (img.isNull()) {
        Thumbnail t;
        t.status = image_exceeds_allocation_limit(path) ? ThumbnailStatus::OutOfMemory : ThumbnailStatus::Unreadable;
        t.error = error.empty() ? "cannot decode image" : error;
        return t;
    }
    return thumbnail_from_decoded(std::move(img), rotation);
}

}  // namespace

Thumbnail load_thumbnail(const std::string& path, int rotation, int decode_box) {
    Thumbnail t;
    try {
        if (!QFileInfo::exists(QString::fromStdString(path))) {
            t.status = ThumbnailStatus::Missing;
            t.error = "file not found";
            return t;
        }
        try {
            t = load_once(path, rotation, decode_box);
        } catch (const std::bad_alloc&) {
            t.status = ThumbnailStatus::OutOfMemory;
        }
        if (t.status == ThumbnailStatus::OutOfMemory) {
            const int half = std::max(THUMBNAIL_MIN_RETRY_SIZE, decode_box / 2);
            t = load_once(path, rotation, half);
            if (t.status == ThumbnailStatus::Unreadable) t.status = ThumbnailStatus::OutOfMemory;
        }
    } catch (const std::bad_alloc&) {
        t = Thumbnail{};
        t.status = ThumbnailStatus::OutOfMemory;
        t.error = "out of memory";
    } catch (const std::exception& e) {
        t = Thumbnail{};
        t.status = ThumbnailStatus::Unreadable;
        t.error = e.what();
    }
    return t;
}

QImage compose_thumbnail_tile(const QImage& thumbnail) {
    QImage tile(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE, QImage::Format_RGB32);
    tile.fill(QColor(0xf2, 0xf2, 0xf2));
    if (thumbnail.isNull()) return tile;
    QPainter p(&tile);
    p.drawImage(QPoint((THUMBNAIL_TILE_SIZE - thumbnail.width()) / 2, (THUMBNAIL_TILE_SIZE - thumbnail.height()) / 2),
                thumbnail);
    return tile;
}

QImage make_error_thumbnail() {
    QImage tile(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE, QImage::Format_RGB32);
    tile.fill(QColor(0xFF, 0xEB, 0xEE));
    static const QString family = [] {
        if (auto path = get_vazir_font_path()) {
            const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path->string()));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) return families.first();
        }
        return QString();
    }();
    QPainter p(&tile);
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0xC6, 0x28, 0x28));
    p.drawText(QRect(0, 0, THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE), Qt::AlignCenter, QString::fromUtf8("خطا"));
    return tile;
}

std::vector<Thumbnail> load_thumbnails(const std::vector<ThumbnailJob>& jobs, int workers) {
    std::vector<Thumbnail> out(jobs.size());
    parallel_for(jobs.size(), workers, [&](std::size_t i) {
        out[i] = load_thumbnail(jobs[i].path, jobs[i].rotation, jobs[i].decode_box);
    });
    return out;
}

ThumbnailLoader::ThumbnailLoader(int workers, std::function<void()> on_result) : on_result_(std::move(on_result)) {
    if (workers <= 0) workers = default_worker_count();
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

std::uint64_t ThumbnailLoader::submit(std::vector<ThumbnailJob> jobs) {
    std::uint64_t gen;
    {
        std::lock_guard lock(mutex_);
        gen = ++generation_;
        pending_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
        done_.clear();
    }
    wake_.notify_all();
    return gen;
}

void ThumbnailLoader::append(std::vector<ThumbnailJob> jobs) {
    {
        std::lock_guard lock(mutex_);
        for (auto& j : jobs) pending_.push_back(std::move(j));
    }
    wake_.notify_all();
}

void ThumbnailLoader::cancel() {
    std::lock_guard lock(mutex_);
    ++generation_;
    pending_.clear();
    done_.clear();
}

std::vector<ThumbnailResult> ThumbnailLoader::take_results() {
    std::lock_guard lock(mutex_);
    std::vector<ThumbnailResult> out;
    out.swap(done_);
    return out;
}

bool ThumbnailLoader::idle() const {
    std::lock_guard lock(mutex_);
    return pending_.empty() && running_ == 0;
}

std::uint64_t ThumbnailLoader::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void ThumbnailLoader::run() {
    for (;;) {
        ThumbnailJob job;
        std::uint64_t gen;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            job = std::move(pending_.front());
            pending_.pop_front();
            gen = generation_;
            ++running_;
        }
        Thumbnail thumb = load_thumbnail(job.path, job.rotation, job.decode_box);
        bool posted = false;
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (gen == generation_ && !stopping_) {
                done_.push_back({gen, std::move(job), std::move(thumb)});
                posted = true;
            }
        }
        if (posted && on_result_) {
            try {
                on_result_();
            } catch (const std::exception& e) {
                app_logger().log_exception("خطا در اعلام آماده شدن thumbnail", e);
            } catch (...) {
            }
        }
    }
}

}  // namespace mirvalto
