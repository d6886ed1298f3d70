#include "input/image_check.h"

#include <mutex>
#include <new>

#include <QImageReader>

#include "input/thumbnail_loader.h"

namespace mirvalto {

namespace {
constexpr int kAllocationLimitMb = 2048;
}

void ensure_image_allocation_limit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() > 0 && QImageReader::allocationLimit() < kAllocationLimitMb)
            QImageReader::setAllocationLimit(kAllocationLimitMb);
    });
}

bool image_exceeds_allocation_limit(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize s = reader.size();
    if (!s.isValid()) return false;
    const int limit = QImageReader::allocationLimit();
    if (limit <= 0) return false;
    return double(s.width()) * double(s.height()) * 4.0 > double(limit) * 1024.0 * 1024.0;
}

ImageCheck check_image_file(const std::string& path, int box) {
    ImageCheck c;
    try {
        std::string error;
        QImage img = read_image_scaled(path, QSize(box, box), &error);
        if (!img.isNull()) {
            c.ok = true;
            c.image = std::move(img);
            return c;
        }
        c.out_of_memory = image_exceeds_allocation_limit(path);
        c.error = error;
    } catch (const std::bad_alloc&) {
        c.out_of_memory = true;
        c.error = "out of memory";
    } catch (const std::exception& e) {
        c.error = e.what();
    }
    return c;
}

}  // namespace mirvalto
