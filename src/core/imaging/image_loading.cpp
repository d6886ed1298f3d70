#include "imaging/image_loading.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <mutex>
#include <new>

#include "imaging/image_processor.h"

namespace mirvalto::detail {

namespace {

QString qpath(const std::string& path) { return QString::fromStdString(path); }

std::string size_text(const QSize& s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

void check_pixel_limit(const QSize& size, const std::string& path) {
    if (!size.isValid()) return;
    if (static_cast<long long>(size.width()) * size.height() > ImageProcessor::max_pixels)
        throw ImageTooLargeError("تصویر بیش از حد بزرگ است (" + size_text(size) +
                                 " پیکسل؛ بیشترین اندازه 500 مگاپیکسل است): " + path);
}

std::string png_mode(const QByteArray& head) {
    // IHDR: 8 signature bytes, 4 length, "IHDR", width, height, bit depth, colour type.
    if (head.size() < 26 || head.mid(12, 4) != "IHDR") return {};
    const int depth = static_cast<uint8_t>(head[24]);
    switch (static_cast<uint8_t>(head[25])) {
        case 0: return depth == 1 ? "1" : (depth == 16 ? "I;16" : "L");
        case 2: return "RGB";
        case 3: return "P";
        case 4: return "LA";
        case 6: return "RGBA";
        default: return {};
    }
}

std::string jpeg_mode(QFile& f) {
    // Walk the marker segments up to the frame header.
    if (!f.seek(2)) return {};
    for (int guard = 0; guard < 1000; ++guard) {
        char m[4];
        if (f.read(m, 2) != 2 || static_cast<uint8_t>(m[0]) != 0xFF) return {};
        const uint8_t marker = static_cast<uint8_t>(m[1]);
        if (marker == 0xFF) {  // fill byte
            f.seek(f.pos() - 1);
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        if (f.read(m, 2) != 2) return {};
        const int len = (static_cast<uint8_t>(m[0]) << 8) | static_cast<uint8_t>(m[1]);
        if (len < 2) return {};
        const bool sof = (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            QByteArray sofdata = f.read(6);
            if (sofdata.size() < 6) return {};
            switch (static_cast<uint8_t>(sofdata[5])) {
                case 1: return "L";
                case 3: return "RGB";
                case 4: return "CMYK";
                default: return {};
            }
        }
        if (!f.seek(f.pos() + len - 2)) return {};
    }
    return {};
}

std::string format_name(const QByteArray& qt_format) {
    const QByteArray f = qt_format.toLower();
    if (f == "jpg" || f == "jpeg") return "JPEG";
    if (f == "tif" || f == "tiff") return "TIFF";
    return f.toUpper().toStdString();
}

}  // namespace

void ensure_image_reader_limits() {
    static std::once_flag once;
    std::call_once(once, [] {
        // 500 megapixels at four bytes each, with some room: Qt's own limit
        // (256 MB) would refuse ordinary large scans.
        QImageReader::setAllocationLimit(2100);
    });
}

std::string stored_image_mode(const std::string& path) {
    QFile f(qpath(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = f.read(32);
    if (head.startsWith("\x89PNG\r\n\x1a\n")) return png_mode(head);
    if (head.size() >= 3 && static_cast<uint8_t>(head[0]) == 0xFF && static_cast<uint8_t>(head[1]) == 0xD8)
        return jpeg_mode(f);
    return {};
}

QImage decode_image_file(const std::string& path, const std::optional<QSize>& box) {
    (void)box;
    ensure_image_reader_limits();
    QImageReader reader(qpath(path));
    reader.setAutoTransform(true);
    if (!QFileInfo::exists(qpath(path)))
        throw ImageLoadError("فایل تصویر پیدا نشد: " + path);
    if (!reader.canRead())
        throw ImageLoadError("فایل تصویر باز نشد: " + path + " (" + reader.errorString().toStdString() + ")");
    const QSize size = reader.size();
    check_pixel_limit(size, path);
    QImage img;
    try {
        img = reader.read();
    } catch (const std::bad_alloc&) {
        throw ImageMemoryError("حافظه برای خواندن تصویر کافی نیست: " + path);
    }
    if (img.isNull()) {
        if (size.isValid() && QImage(size, QImage::Format_ARGB32).isNull())
            throw ImageMemoryError("حافظه برای خواندن تصویر کافی نیست (" + size_text(size) + "): " + path);
        throw ImageLoadError("تصویر خوانده نشد: " + path + " (" + reader.errorString().toStdString() + ")");
    }
    check_pixel_limit(img.size(), path);
    return img;
}

bool verify_image_file(const std::string& path) {
    try {
        ensure_image_reader_limits();
        QImageReader reader(qpath(path));
        if (!reader.canRead()) return false;
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) return false;
        return static_cast<long long>(size.width()) * size.height() <= ImageProcessor::max_pixels;
    } catch (...) {
        return false;
    }
}

Value read_image_info(const std::string& path) {
    try {
        ensure_image_reader_limits();
        const QFileInfo fi(qpath(path));
        if (!fi.exists()) return Value{{"error", "فایل پیدا نشد: " + path}};
        QImageReader reader(qpath(path));
        reader.setAutoTransform(false);
        if (!reader.canRead())
            return Value{{"error", "فایل تصویر باز نشد: " + reader.errorString().toStdString()}};
        const QSize size = reader.size();
        if (!size.isValid())
            return Value{{"error", "اندازه تصویر خوانده نشد: " + reader.errorString().toStdString()}};
        std::string mode = stored_image_mode(path);
        if (mode.empty()) {
            const QImage::Format f = reader.imageFormat();
            QImage probe(1, 1, f == QImage::Format_Invalid ? QImage::Format_RGB32 : f);
            if (f == QImage::Format_Indexed8 || f == QImage::Format_Mono) probe.setColorCount(2);
            mode = image_mode(probe);
        }
        Value info = Value::object();
        info["width"] = size.width();
        info["height"] = size.height();
        info["format"] = format_name(reader.format());
        info["mode"] = mode;
        info["size_mb"] = static_cast<double>(fi.size()) / 1048576.0;
        return info;
    } catch (const std::exception& e) {
        return Value{{"error", std::string(e.what())}};
    } catch (...) {
        return Value{{"error", "unknown error"}};
    }
}

}  // namespace mirvalto::detail
