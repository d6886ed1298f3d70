#include "core/imaging/image_loading.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include <jpeglib.h>
#include <jerror.h>
#include <zlib.h>

#include "core/imaging/image_processor.h"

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

// ----------------------------------------------------------- EXIF reading

uint16_t read16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t read32(const uint8_t* p, bool little) {
    return little ? (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24))
                  : ((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// The orientation tag (1..8) of an APP1 "Exif" payload, or 1.
int exif_orientation(const uint8_t* data, size_t len) {
    if (len < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const uint8_t* t = data + 6;
    const size_t n = len - 6;
    bool little;
    if (t[0] == 'I' && t[1] == 'I') little = true;
    else if (t[0] == 'M' && t[1] == 'M') little = false;
    else return 1;
    const uint32_t ifd = read32(t + 4, little);
    if (ifd > n - 2) return 1;
    const uint16_t count = read16(t + ifd, little);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        if (e + 12 > n) break;
        if (read16(t + e, little) == 0x0112) {
            const int v = read16(t + e + 8, little);
            return (v >= 1 && v <= 8) ? v : 1;
        }
    }
    return 1;
}

// Orientation 2..8 undone: mirror or flip first, then a clockwise quarter
// turn, the order Qt itself uses.
QImage apply_exif_orientation(const QImage& img, int orientation) {
    switch (orientation) {
        case 2: return img.mirrored(true, false);
        case 3: return ImageProcessor::rotate_image(img, 180.0);
        case 4: return img.mirrored(false, true);
        case 5: return ImageProcessor::rotate_image(img.mirrored(false, true), -90.0);
        case 6: return ImageProcessor::rotate_image(img, -90.0);
        case 7: return ImageProcessor::rotate_image(img.mirrored(true, false), -90.0);
        case 8: return ImageProcessor::rotate_image(img, 90.0);
        default: return img;
    }
}

// ------------------------------------------------- reduced JPEG decoding

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int orientation = 1;  // kept here, not in a local that longjmp could clobber
    int damage = 0;       // warnings that tell of missing or broken data
};

void jpeg_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// libjpeg goes on after these and fills what it lacks with grey: the picture
// that comes out is not the file's.
void jpeg_note_damage(j_common_ptr cinfo, int msg_level) {
    if (msg_level >= 0) return;  // trace messages, not warnings
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
            ++reinterpret_cast<JpegError*>(cinfo->err)->damage;
            break;
        default: break;
    }
}

// The JPEG decoded at 1/2, 1/4 or 1/8 of its size in the DCT domain (much
// faster than a full decode, and a clean low-pass) when that still leaves at
// least twice the box; nullptr when no reduction applies or anything fails,
// so the caller decodes in full instead. With `strict` it also decodes at
// full size when no reduction applies, and throws ImageLoadError for a file
// whose data is cut short or broken.
std::unique_ptr<QImage> decode_jpeg_reduced(const QByteArray& bytes, const QSize& box, bool strict,
                                            const std::string& path) {
    auto out = std::make_unique<QImage>();
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    auto err = std::make_unique<JpegError>();
    cinfo->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpeg_error_exit;
    err->mgr.emit_message = jpeg_note_damage;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo.get());
        if (strict) throw ImageLoadError("تصویر JPEG خراب است: " + path);
        return nullptr;
    }
    jpeg_create_decompress(cinfo.get());
    jpeg_mem_src(cinfo.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(cinfo.get(), JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo.get(), TRUE);
    const int& orientation = err->orientation;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            const int o = exif_orientation(m->data, m->data_length);
            if (o != 1) {
                err->orientation = o;
                break;
            }
        }
    }
    const bool grey = cinfo->num_components == 1;
    if (!grey && cinfo->jpeg_color_space != JCS_YCbCr && cinfo->jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(cinfo.get());  // CMYK and the like: Qt's decoder knows them
        return nullptr;
    }
    // The box applies to the turned picture; the decoder works on the stored one.
    const bool swap = orientation >= 5;
    const long long w = cinfo->image_width, h = cinfo->image_height;
    const QSize target = ImageProcessor::fit_size(swap ? QSize(int(h), int(w)) : QSize(int(w), int(h)), box);
    const long long tw = swap ? target.height() : target.width();
    const long long th = swap ? target.width() : target.height();
    unsigned denom = 1;
    for (unsigned d : {8u, 4u, 2u}) {
        if ((w + d - 1) / d >= 2 * tw && (h + d - 1) / d >= 2 * th) {
            denom = d;
            break;
        }
    }
    if (denom == 1 && !strict) {
        jpeg_destroy_decompress(cinfo.get());
        return nullptr;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(cinfo.get());
    *out = QImage(int(cinfo->output_width), int(cinfo->output_height),
                  grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (out->isNull()) {
        jpeg_destroy_decompress(cinfo.get());
        return nullptr;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->scanLine(int(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo.get(), &row, 1);
    }
    jpeg_finish_decompress(cinfo.get());
    jpeg_destroy_decompress(cinfo.get());
    if (strict && err->damage > 0) throw ImageLoadError("تصویر JPEG ناقص یا خراب است: " + path);
    if (orientation != 1) *out = apply_exif_orientation(*out, orientation);
    return out;
}

// The marker segments of a JPEG up to its end marker, the entropy-coded data
// of every scan skipped: a file cut short has no end marker. (Inside scan
// data a 0xFF byte is always followed by 0x00 or a restart marker.)
bool jpeg_markers_sound(QFile& f) {
    if (!f.seek(2)) return false;
    QByteArray data = f.readAll();
    const auto* b = reinterpret_cast<const uint8_t*>(data.constData());
    const std::size_t n = static_cast<std::size_t>(data.size());
    std::size_t i = 0;
    while (i + 1 < n) {
        if (b[i] != 0xFF) return false;
        const uint8_t marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (i + 2 > n) return false;
        const std::size_t len = (std::size_t(b[i]) << 8) | b[i + 1];
        if (len < 2 || i + len > n) return false;
        i += len;
        if (marker != 0xDA) continue;
        // Scan data up to the next marker that is not a restart.
        while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0x00 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))) ++i;
    }
    return false;
}

// A WebP's RIFF container is whole: the file holds the size its header
// states, and every chunk fits inside it.
bool webp_container_sound(QFile& f) {
    if (!f.seek(0)) return false;
    const QByteArray head = f.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP") return false;
    const uint64_t riff_end = 8 + uint64_t(read32(reinterpret_cast<const uint8_t*>(head.constData()) + 4, true));
    if (static_cast<uint64_t>(f.size()) < riff_end) return false;
    uint64_t pos = 12;
    int chunks = 0;
    while (pos + 8 <= riff_end) {
        if (!f.seek(static_cast<qint64>(pos))) return false;
        const QByteArray ch = f.read(8);
        if (ch.size() != 8) return false;
        const uint64_t len = read32(reinterpret_cast<const uint8_t*>(ch.constData()) + 4, true);
        pos += 8 + len + (len & 1);
        if (pos > riff_end + 1) return false;  // the last chunk may omit its padding byte
        ++chunks;
    }
    return chunks > 0;
}

// Every chunk of a PNG up to IEND is whole and its checksum matches; the
// pixels are not decompressed.
bool png_chunks_sound(QFile& f) {
    if (!f.seek(8)) return false;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        const QByteArray head = f.read(8);
        if (head.size() != 8) return false;
        const uint32_t len = read32(reinterpret_cast<const uint8_t*>(head.constData()), false);
        if (len > 0x7fffffffu) return false;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.constData() + 4), 4);
        qint64 left = len;
        while (left > 0) {
            const QByteArray part = f.read(std::min<qint64>(left, 1 << 20));
            if (part.isEmpty()) return false;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(part.constData()), static_cast<uInt>(part.size()));
            left -= part.size();
        }
        const QByteArray stored = f.read(4);
        if (stored.size() != 4 || read32(reinterpret_cast<const uint8_t*>(stored.constData()), false) != crc)
            return false;
        if (head.mid(4, 4) == "IEND") return true;
    }
    return false;
}

bool looks_like_jpeg(const QByteArray& head) {
    return head.size() >= 3 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8 && uint8_t(head[2]) == 0xFF;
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

QImage decode_image_file(const std::string& path, const std::optional<QSize>& box, bool strict) {
    ensure_image_reader_limits();
    QImageReader reader(qpath(path));
    reader.setAutoTransform(true);
    if (!QFileInfo::exists(qpath(path)))
        throw ImageLoadError("فایل تصویر پیدا نشد: " + path);
    if (!reader.canRead())
        throw ImageLoadError("فایل تصویر باز نشد: " + path + " (" + reader.errorString().toStdString() + ")");
    const QSize size = reader.size();
    check_pixel_limit(size, path);
    if ((strict || (box && box->width() > 0 && box->height() > 0)) && reader.format() == "jpeg") {
        QFile f(qpath(path));
        if (f.open(QIODevice::ReadOnly)) {
            try {
                const QByteArray bytes = f.readAll();
                if (looks_like_jpeg(bytes.left(3))) {
                    const QSize fit_box = box && box->width() > 0 && box->height() > 0 ? *box : size;
                    if (auto reduced = decode_jpeg_reduced(bytes, fit_box, strict, path)) return *reduced;
                }
            } catch (const std::bad_alloc&) {
                throw ImageMemoryError("حافظه برای خواندن تصویر کافی نیست: " + path);
            }
        }
    }
    if (strict && reader.format() == "webp") {
        QFile f(qpath(path));
        if (!f.open(QIODevice::ReadOnly) || !webp_container_sound(f))
            throw ImageLoadError("تصویر WebP ناقص است: " + path);
    }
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
        if (static_cast<long long>(size.width()) * size.height() > ImageProcessor::max_pixels) return false;
        // A header alone does not show a file cut short: its structure is
        // walked to the end (nothing is decoded).
        if (reader.format() == "png" || reader.format() == "jpeg" || reader.format() == "webp") {
            QFile f(qpath(path));
            if (!f.open(QIODevice::ReadOnly)) return false;
            if (reader.format() == "png") return png_chunks_sound(f);
            if (reader.format() == "jpeg") return jpeg_markers_sound(f);
            return webp_container_sound(f);
        }
        return true;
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
