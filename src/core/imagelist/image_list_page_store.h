#pragma once
// The table pages of an image-list catalogue, kept encoded: a drawn A4 page
// is 11.6 MB as a bitmap, so 300 pages held as bitmaps would take 3.5 GB.
// Each page is stored as a lossless PNG in a file of ours in the temporary
// folder ("mirvalto_imagelist_" prefix, removed with the store) and decoded
// again when the preview or the PDF writer asks for it. Without a usable
// temporary folder the PNGs stay in memory.
//
// Copies share one store. Pages are appended by one thread while it builds;
// afterwards any thread may decode them at the same time.
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

namespace mirvalto {

class ImageListPageStore {
public:
    ImageListPageStore();

    // Encodes the page and appends it; throws std::runtime_error when it
    // cannot be encoded or stored.
    void append(const QImage& page);

    int size() const;
    bool empty() const { return size() == 0; }
    // Encoded bytes of all pages.
    long long encoded_bytes() const;

    // The page as stored (RGB); a null image for an index out of range or a
    // page that cannot be read back (logged).
    QImage decode(int index) const;
    // The page fitted into `box` (aspect kept, Lanczos); a null image as above.
    QImage decode(int index, const QSize& box) const;
    // The page's PNG bytes; empty as above.
    std::string encoded(int index) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace mirvalto
