/*
 * Turns image files into small thumbnails, either directly or as background jobs. A file is
 * decoded and reduced, rotated, then reduced again; load_thumbnail wraps this path, turns
 * exceptions into a status and retries once when memory runs out. ThumbnailLoader runs the same
 * function in pool jobs that carry the generation they were started for. The mutex guards the
 * generation and the finished list together, so a job from an older generation cannot add its
 * result after a newer submit or a cancel.
 */
#include "core/input/thumbnail_loader.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>

#include "core/fonts/font_utils.h"
#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/logging/logger.h"

namespace mirvalto {

namespace {

// Thumbnails are small: one thread each, the pool gives the parallelism.
constexpr int kResampleThreads = 1;

// An image that already has the target size is returned as it is, which spares a resampling pass
// and its loss of sharpness.
QImage fit_into(const QImage& img, QSize box, ResampleFilter filter) {
    const QSize target = ImageProcessor::fit_size(img.size(), box);
    if (target == img.size()) return img;
    return resize_image(img, target.width(), target.height(), filter, kResampleThreads);
}

}  // namespace

QImage decode_fitted(const std::string& path, QSize box) {
    QImage img = detail::decode_image_file(path, box);
    try {
        return fit_into(img, box, ResampleFilter::Lanczos);
    } catch (const std::bad_alloc&) {
        // Gives a failed resize the same type as a decoder's lack of memory, so load_once reports
        // both as OutOfMemory.
        throw ImageMemoryError("حافظه برای کوچک کردن تصویر کافی نیست: " + path);
    }
}

QImage reduce_rgb_to_fit(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride, int box) {
    if (!pixels || width <= 0 || height <= 0) return {};
    const QSize fit = ImageProcessor::fit_size(QSize(width, height), QSize(box, box));
    // The smaller of the two ratios wins, so neither side drops below the fitted size. For 2480 x
    // 3508 and a box of 256 the fit is about 181 x 256, both ratios round down to 13, and the
    // result is 190 x 269.
    const int factor = std::max(1, std::min(width / std::max(1, fit.width()), height / std::max(1, fit.height())));
    // Whole division leaves out the remainder at the right and bottom edges: 2480 = 13 * 190 + 10,
    // so the last 10 columns are not read.
    const int w = width / factor, h = height / factor;
    QImage out(w, h, QImage::Format_RGB888);
    if (out.isNull()) return {};
    const int area = factor * factor;
    // One running sum per output channel for a single output row; it is cleared for each row, so
    // the source is read row by row in memory order.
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
        // Adding half the area rounds to nearest: with factor 2 a sum of 10 gives (10 + 2) / 4 =
        // 3. A fully white block gives (1020 + 2) / 4 = 255, so the result still fits a byte.
        for (std::size_t i = 0; i < sum.size(); ++i) dst[i] = static_cast<uchar>((sum[i] + area / 2) / area);
    }
    return out;
}

Thumbnail thumbnail_from_decoded(QImage img, int rotation, int decode_box) {
    Thumbnail t;
    if (img.isNull()) {
        t.status = ThumbnailStatus::Unreadable;
        t.error = "no image";
        return t;
    }
    try {
        // Reducing before the rotation means fewer pixels to turn.
        img = fit_into(img, QSize(decode_box, decode_box), ResampleFilter::Lanczos);
        // The remainder keeps the sign of a negative angle, hence the second step: -90 becomes
        // 270, while 360 and -720 become 0 and skip the rotation.
        if (((rotation % 360) + 360) % 360 != 0) img = ImageProcessor::apply_rotation(img, rotation);
        img = fit_into(img, QSize(THUMBNAIL_SIZE, THUMBNAIL_SIZE), ResampleFilter::Bilinear);
        const QImage::Format format =
            img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        if (img.format() != format) img = img.convertToFormat(format);
    } catch (const std::bad_alloc&) {
        img = QImage();
    }
    // Null input was turned away above, so a null image here comes from a failed step. QImage can
    // signal a failed allocation by being null instead of throwing, and both cases end in this
    // branch.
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

// One attempt; a lack of memory is reported, not thrown, so the caller can
// try again smaller.
Thumbnail load_once(const std::string& path, int rotation, int decode_box) {
    Thumbnail t;
    try {
        return thumbnail_from_decoded(decode_fitted(path, QSize(decode_box, decode_box)), rotation, decode_box);
    } catch (const ImageMemoryError& e) {
        // Has to stand before the general handler, or a lack of memory would become Unreadable and
        // load_thumbnail would not retry.
        t.status = ThumbnailStatus::OutOfMemory;
        t.error = e.what();
    } catch (const std::bad_alloc&) {
        t.status = ThumbnailStatus::OutOfMemory;
        t.error = "out of memory";
    } catch (const std::exception& e) {
        t.status = ThumbnailStatus::Unreadable;
        t.error = e.what();
    }
    return t;
}

}  // namespace

Thumbnail load_thumbnail(const std::string& path, int rotation, int decode_box) {
    Thumbnail t;
    try {
        const QFileInfo info(QString::fromStdString(path));
        if (!info.exists()) {
            t.status = ThumbnailStatus::Missing;
            t.error = "file not found";
            return t;
        }
        if (double(info.size()) / 1048576.0 > THUMBNAIL_LARGE_FILE_MB)
            app_logger().warning("فایل بزرگ برای thumbnail: " + path + " (" +
                                 std::to_string(info.size() / 1048576) + " MB)");
        t = load_once(path, rotation, decode_box);
        if (t.status == ThumbnailStatus::OutOfMemory) {
            // A box of 256 is retried at 128, one of 100 at 64.
            t = load_once(path, rotation, std::max(THUMBNAIL_MIN_RETRY_SIZE, decode_box / 2));
            // The first attempt failed for memory, so that stays the reported cause even if the
            // smaller attempt fails in another way.
            if (t.status == ThumbnailStatus::Unreadable) t.status = ThumbnailStatus::OutOfMemory;
        }
    } catch (const std::exception& e) {
        t = Thumbnail{};
        t.error = e.what();
    }
    return t;
}

QImage compose_thumbnail_tile(const QImage& thumbnail) {
    QImage tile(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE, QImage::Format_RGB32);
    tile.fill(QColor(0xf2, 0xf2, 0xf2));
    if (thumbnail.isNull()) return tile;
    QPainter p(&tile);
    // Equal margins on both sides: a 150 x 100 thumbnail in the 170 tile starts at (10, 35).
    p.drawImage(QPoint((THUMBNAIL_TILE_SIZE - thumbnail.width()) / 2, (THUMBNAIL_TILE_SIZE - thumbnail.height()) / 2),
                thumbnail);
    return tile;
}

QImage make_error_thumbnail() {
    QImage tile(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE, QImage::Format_RGB32);
    tile.fill(QColor(0xFF, 0xEB, 0xEE));
    // Runs once per process, so the font is registered a single time; without a usable font file
    // the family is empty and the default font is used.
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
    // Sized up front so that each task writes only its own element, which needs no lock and keeps
    // the job order.
    std::vector<Thumbnail> out(jobs.size());
    TaskRunner::shared().for_each_index(static_cast<int>(jobs.size()), workers, [&](int i) {
        const ThumbnailJob& job = jobs[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>(i)] = load_thumbnail(job.path, job.rotation, job.decode_box);
    });
    return out;
}

ThumbnailLoader::ThumbnailLoader(std::function<void()> on_result, TaskRunner& runner)
    : on_result_(std::move(on_result)), jobs_(runner) {}

// The jobs hold `this` and use the mutex, the result list and the callback, so none may outlive
// these members.
ThumbnailLoader::~ThumbnailLoader() { jobs_.cancel_and_wait(); }

void ThumbnailLoader::start(std::vector<ThumbnailJob> jobs, std::uint64_t gen) {
    for (auto& job : jobs) {
        jobs_.submit([this, job = std::move(job), gen](const CancelToken& token) {
            if (token.cancelled()) return;
            Thumbnail thumb = load_thumbnail(job.path, job.rotation, job.decode_box);
            {
                std::lock_guard lock(mutex_);
                // Checked under the same lock that submit and cancel take to raise the generation.
                // A job that was still decoding when that happened sees the mismatch here and
                // drops its thumbnail.
                if (gen != generation_ || token.cancelled()) return;
                done_.push_back({gen, job, std::move(thumb)});
            }
            // Called after the lock is released, because the mutex is not recursive and a callback
            // that calls take_results would otherwise deadlock. The results may already be gone by
            // then, so a wake-up can find an empty list.
            if (on_result_) on_result_();
        });
    }
}

std::uint64_t ThumbnailLoader::submit(std::vector<ThumbnailJob> jobs) {
    std::uint64_t gen;
    jobs_.cancel_all();
    {
        std::lock_guard lock(mutex_);
        gen = ++generation_;
        // Raising the number and clearing the list in one locked step leaves no gap: an old result
        // was either added before and is removed here, or comes later and fails the generation
        // check.
        done_.clear();
    }
    start(std::move(jobs), gen);
    return gen;
}

// If a submit or cancel slips in after the generation is read, these jobs carry the old number and
// their results are dropped.
void ThumbnailLoader::append(std::vector<ThumbnailJob> jobs) { start(std::move(jobs), generation()); }

void ThumbnailLoader::cancel() {
    jobs_.cancel_all();
    std::lock_guard lock(mutex_);
    // Cancelling the group alone would not cover a job already past its last token check; the new
    // number makes it discard its result.
    ++generation_;
    done_.clear();
}

std::vector<ThumbnailResult> ThumbnailLoader::take_results() {
    std::lock_guard lock(mutex_);
    std::vector<ThumbnailResult> out;
    out.swap(done_);
    return out;
}

bool ThumbnailLoader::idle() { return jobs_.idle(); }

std::uint64_t ThumbnailLoader::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

}  // namespace mirvalto
