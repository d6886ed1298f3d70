/*
 * Keeps finished table pages as PNG data, in one temporary file as long as that works and in
 * memory otherwise. append() encodes a page and records where its bytes went; encoded() fetches
 * them from either place, and both decode() calls build on it. One mutex guards the file, its
 * position and the page list, while encoding, decoding and resizing run outside it.
 */
#include "core/imagelist/image_list_page_store.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QTemporaryFile>

#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/input/png_writer.h"
#include "core/logging/logger.h"

namespace mirvalto {

struct ImageListPageStore::Impl {
    mutable std::mutex mutex;
    std::unique_ptr<QTemporaryFile> file;  // pages on disk, one after another
    // Remembers a failed open, so later pages go straight to memory without another try or another
    // warning.
    bool file_failed = false;
    struct Page {
        qint64 offset = 0;
        qint64 size = 0;
        std::string bytes;  // when it is kept in memory
        bool in_memory = false;
    };
    std::vector<Page> pages;
    long long total = 0;

    // Call with the mutex held. The file is created at the first append, so a store without pages
    // makes none.
    bool open_file() {
        if (file) return true;
        if (file_failed) return false;
        auto f = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("mirvalto_imagelist_XXXXXX.bin")));
        if (!f->open()) {
            file_failed = true;
            app_logger().warning("پوشه موقت برای صفحههای لیست تصویری در دسترس نیست؛ صفحهها در حافظه میمانند");
            return false;
        }
        file = std::move(f);
        return true;
    }
};

ImageListPageStore::ImageListPageStore() : impl_(std::make_shared<Impl>()) {}

void ImageListPageStore::append(const QImage& page) {
    if (page.isNull()) throw std::runtime_error("empty table page");
    // Transparent parts go over white paper.
    const QImage rgb =
        page.format() == QImage::Format_RGB888 ? page : ImageProcessor::to_rgb(page).convertToFormat(QImage::Format_RGB888);
    std::string png = encode_png_rgb(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine());
    std::lock_guard lock(impl_->mutex);
    Impl::Page p;
    p.size = static_cast<qint64>(png.size());
    bool stored = false;
    if (impl_->open_file()) {
        // Always the end of the file, because reads move the position. Bytes left by a write that
        // broke off are skipped over, and no page refers to them.
        p.offset = impl_->file->size();
        // The flush brings a write error to light here, while png still holds the page and can go
        // to memory instead.
        if (impl_->file->seek(p.offset) && impl_->file->write(png.data(), p.size) == p.size && impl_->file->flush())
            stored = true;
        else
            app_logger().warning("نوشتن صفحه لیست تصویری در پوشه موقت نشد؛ در حافظه میماند");
    }
    if (!stored) {
        p.bytes = std::move(png);
        p.in_memory = true;
    }
    impl_->total += p.size;
    impl_->pages.push_back(std::move(p));
}

int ImageListPageStore::size() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->pages.size());
}

long long ImageListPageStore::encoded_bytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->total;
}

std::string ImageListPageStore::encoded(int index) const {
    // Held across seek and read, since another call moving the file position in between would give
    // the wrong bytes. An empty string stands for a bad index or a failed read.
    std::lock_guard lock(impl_->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->pages.size()) return {};
    const Impl::Page& p = impl_->pages[static_cast<std::size_t>(index)];
    if (p.in_memory) return p.bytes;
    std::string out(static_cast<std::size_t>(p.size), '\0');
    if (!impl_->file->seek(p.offset) || impl_->file->read(out.data(), p.size) != p.size) {
        app_logger().error("خواندن صفحه " + std::to_string(index + 1) + " لیست تصویری از پوشه موقت نشد");
        return {};
    }
    return out;
}

QImage ImageListPageStore::decode(int index) const {
    const std::string png = encoded(index);
    if (png.empty()) return {};
    QImage img;
    if (!img.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")) {
        app_logger().error("صفحه " + std::to_string(index + 1) + " لیست تصویری خوانده نشد");
        return {};
    }
    return img;
}

QImage ImageListPageStore::decode(int index, const QSize& box) const {
    QImage img = decode(index);
    // An invalid or empty box means no limit, so the page comes back at full size.
    if (img.isNull() || !box.isValid() || box.isEmpty()) return img;
    const QSize target = ImageProcessor::fit_size(img.size(), box);
    if (target == img.size()) return img;
    try {
        return resize_image(img, target.width(), target.height(), ResampleFilter::Lanczos);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در کوچک کردن صفحه لیست تصویری", e);
        // A failed resize gives a null image, not the full-size page, so callers have to test for
        // null here as after a failed decode.
        return {};
    }
}

}  // namespace mirvalto
