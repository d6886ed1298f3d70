/*
 * Keeps rendered pages in a list ordered by use, with a hash index from key to list position.
 * insert, find and remove go through the index; entries leave one at a time through drop, which
 * keeps list, index and running total in step, while clear resets all three together.
 */
#include "core/preview/page_cache.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mirvalto {

namespace {
// Hands freed page memory back to the system.
void release_unused_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
}  // namespace

double page_image_size_mb(const QImage& image) {
    if (image.isNull()) return 0.0;
    int bytes = 0;
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGBX8888: bytes = 3; break;
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied: bytes = 4; break;
        case QImage::Format_Grayscale8:
        case QImage::Format_Indexed8:
        case QImage::Format_Alpha8: bytes = 1; break;
        case QImage::Format_Grayscale16: bytes = 2; break;
        default: return 0.0;
    }
    // Widening to double first keeps large images from overflowing int. A 1000 x 1400 RGB page is
    // 4200000 / 1048576, about 4.01 MB, so a 200 MB cap holds 49 of them.
    return static_cast<double>(image.width()) * image.height() * bytes / 1048576.0;
}

bool PageCache::insert(const PageKey& key, const QImage& page, PageKeyOwners owners) {
    if (key.empty() || page.isNull()) return false;
    // Stored as 24-bit RGB: the size counted is the memory held.
    QImage stored = page.format() == QImage::Format_RGB888 ? page : page.convertToFormat(QImage::Format_RGB888);
    // A failed conversion gives a null image of size 0, refused here before any existing entry is
    // dropped.
    const double size = page_image_size_mb(stored);
    if (size <= 0) return false;
    // The old entry goes first, so its size does not count against the new page.
    if (auto it = index_.find(key); it != index_.end()) drop(it->second);
    while (total_mb_ + size > cap_mb_ && !entries_.empty()) drop(entries_.begin());
    entries_.push_back(Entry{key, std::move(stored), size, std::move(owners)});
    index_[key] = std::prev(entries_.end());
    total_mb_ += size;
    if (++insertions_ >= 50) {
        insertions_ = 0;
        release_unused_memory();
    }
    return true;
}

std::optional<QImage> PageCache::find(const PageKey& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // splice moves the node without copying it, and list iterators stay valid, so the index needs
    // no update.
    entries_.splice(entries_.end(), entries_, it->second);
    return it->second->page;
}

std::optional<QImage> PageCache::peek(const PageKey& key) const {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second->page;
}

bool PageCache::remove(const PageKey& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    drop(it->second);
    return true;
}

void PageCache::clear() {
    entries_.clear();
    index_.clear();
    total_mb_ = 0;
}

std::vector<PageKey> PageCache::keys_by_age() const {
    std::vector<PageKey> keys;
    for (const Entry& e : entries_) keys.push_back(e.key);
    return keys;
}

// The iterator is taken by value: callers pass the one stored in index_, which the index erase
// destroys. That erase comes first because the key lives in the list node.
void PageCache::drop(std::list<Entry>::iterator it) {
    // Repeated adding and subtracting of doubles can drift, so the total is held at 0 or above and
    // reset once the list is empty.
    total_mb_ = std::max(0.0, total_mb_ - it->size_mb);
    index_.erase(it->key);
    entries_.erase(it);
    if (entries_.empty()) total_mb_ = 0;
}

}  // namespace mirvalto
