#pragma once
// The step-4 page cache: rendered pages under their page keys
// (core/preview/page_model.h), least recently used first, bounded by size
// in MB. A page's size is width x height x bytes per pixel / 1048576, with
// 3 bytes for RGB, 4 for RGBA, 1 for grey or palette, 2 for grey with alpha;
// pages are stored as 24-bit RGB, so the figure is the memory they hold.
// A page larger than the cap empties the cache and is then its only entry.
// Each entry holds the metadata maps its key names, so their addresses stay
// unique while the key is in use. UI thread only.
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>

#include <QImage>

#include "core/preview/page_model.h"

namespace mirvalto {

// 0 for a null image or an unknown format.
double page_image_size_mb(const QImage& image);

class PageCache {
public:
    explicit PageCache(double cap_mb = 200.0) : cap_mb_(cap_mb) {}

    double cap_mb() const { return cap_mb_; }
    // A new cap applies from the next insertion.
    void set_cap_mb(double cap_mb) { cap_mb_ = cap_mb; }
    double total_mb() const { return total_mb_; }
    std::size_t size() const { return entries_.size(); }
    bool contains(const PageKey& key) const { return index_.count(key) != 0; }

    // Replaces an entry of the same key; evicts the least recently used
    // until the page fits; nothing for an empty key or a page of size 0.
    // Returns whether the page was stored.
    bool insert(const PageKey& key, const QImage& page, PageKeyOwners owners = {});
    // The page, made the most recently used; none when missing. The image
    // shares its pixels with the entry and stays valid after eviction.
    std::optional<QImage> find(const PageKey& key);
    // Without changing the order.
    std::optional<QImage> peek(const PageKey& key) const;
    bool remove(const PageKey& key);
    void clear();
    // Insertions since the last reclamation pass; every 50th runs one.
    int insertions_since_reclaim() const { return insertions_; }
    // Keys from least to most recently used.
    std::vector<PageKey> keys_by_age() const;

private:
    struct Entry {
        PageKey key;
        QImage page;
        double size_mb = 0;
        PageKeyOwners owners;
    };
    void drop(std::list<Entry>::iterator it);

    std::list<Entry> entries_;  // front: least recently used
    std::unordered_map<PageKey, std::list<Entry>::iterator> index_;
    double cap_mb_;
    double total_mb_ = 0;
    int insertions_ = 0;
};

}  // namespace mirvalto
