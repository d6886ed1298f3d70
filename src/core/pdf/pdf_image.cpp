/*
 * Walks the marker segments of a JPEG and the chunks of a PNG held in memory, without decoding a
 * pixel. Both walks check a length against the bytes left before reading what it covers, so a
 * truncated file gives none instead of a read past the end. The two parsers share only the
 * big-endian readers and keep no state between calls. An empty result means the bytes can't be
 * embedded as they stand.
 */
#include "core/pdf/pdf_image.h"

#include <cstring>

namespace mirvalto::pdf {

namespace {

unsigned be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }
// Each byte is widened to 32 bits before the shift: as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::optional<JpegInfo> parse_jpeg_header(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    JpegInfo info;
    size_t i = 2;
    // Four bytes are the least a segment needs: two of marker and two of length.
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return std::nullopt;
        unsigned char marker = p[i + 1];
        // Steps one byte only, so the last 0xFF of a run of fill bytes is still there to introduce
        // the marker.
        if (marker == 0xFF) { ++i; continue; }  // fill byte
        i += 2;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame header
        if (i + 2 > n) return std::nullopt;
        // The length counts its own two bytes but not the marker. A segment with len 17 therefore
        // has 15 bytes of payload, and a len below 2 would make seg_len wrap round.
        const unsigned len = be16(p + i);
        if (len < 2 || i + len > n) return std::nullopt;
        const unsigned char* seg = p + i + 2;
        const unsigned seg_len = len - 2;
        // The transform byte is the twelfth of the payload, hence the 12. It is picked up only
        // when this segment stands before the frame header, because the walk returns there.
        if (marker == 0xEE && seg_len >= 12 && std::memcmp(seg, "Adobe", 5) == 0) {
            info.adobe_marker = true;
            info.adobe_transform = seg[11];
        }
        // Frame headers: every SOFn except DHT (C4), JPG (C8) and DAC (CC).
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (seg_len < 6) return std::nullopt;
            // Lossless and arithmetic-coded frames are not read by every viewer's DCT decoder.
            if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF) return std::nullopt;
            // Payload order: precision (1 byte), height (2), width (2), component count (1), the
            // six bytes checked above. Height comes before width.
            info.bits_per_component = seg[0];
            info.height = static_cast<int>(be16(seg + 1));
            info.width = static_cast<int>(be16(seg + 3));
            info.components = seg[5];
            info.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            if (info.width <= 0 || info.height <= 0) return std::nullopt;
            if (info.components != 1 && info.components != 3 && info.components != 4) return std::nullopt;
            if (info.bits_per_component != 8 && info.bits_per_component != 12) return std::nullopt;
            return info;
        }
        i += len;
    }
    return std::nullopt;
}

std::optional<PngLayout> parse_png_for_passthrough(std::string_view bytes) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // The signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4 CRC bytes make 25.
    if (n < 8 + 25 || std::memcmp(p, sig, 8) != 0) return std::nullopt;
    PngLayout out;
    size_t i = 8;
    bool header = false, end = false;
    while (i + 12 <= n) {
        const std::uint32_t len = be32(p + i);
        // The loop condition guarantees n - i - 12 is not negative. Adding len to i instead could
        // wrap where size_t has 32 bits.
        if (len > n - i - 12) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(p + i + 4), 4);
        const unsigned char* data = p + i + 8;
        if (!header && type != "IHDR") return std::nullopt;
        if (type == "IHDR") {
            if (len != 13) return std::nullopt;
            out.width = static_cast<int>(be32(data));
            out.height = static_cast<int>(be32(data + 4));
            out.bit_depth = data[8];
            out.colour_type = data[9];
            const int compression = data[10], filter = data[11], interlace = data[12];
            if (compression != 0 || filter != 0 || interlace != 0) return std::nullopt;
            // A side above 0x7FFFFFFF turned negative in the cast to int, so it is refused here
            // along with zero.
            if (out.width <= 0 || out.height <= 0) return std::nullopt;
            switch (out.colour_type) {
                case 0: out.colours = 1; break;
                case 2: out.colours = 3; if (out.bit_depth != 8 && out.bit_depth != 16) return std::nullopt; break;
                case 3: out.colours = 1; if (out.bit_depth > 8) return std::nullopt; break;
                default: return std::nullopt;  // alpha channels need decoding
            }
            if (out.bit_depth != 1 && out.bit_depth != 2 && out.bit_depth != 4 && out.bit_depth != 8 &&
                out.bit_depth != 16)
                return std::nullopt;
            header = true;
        } else if (type == "PLTE") {
            out.palette.assign(reinterpret_cast<const char*>(data), len);
        } else if (type == "tRNS") {
            return std::nullopt;
        } else if (type == "IDAT") {
            // The zlib stream may be cut between chunks at any byte, so the pieces are joined in
            // file order with nothing between them.
            out.idat.append(reinterpret_cast<const char*>(data), len);
        } else if (type == "IEND") {
            end = true;
            break;
        }
        i += 12 + len;
    }
    if (!header || !end || out.idat.empty()) return std::nullopt;
    // Palette entries are RGB triples: 768 bytes are 256 colours, while 767 bytes are refused.
    if (out.colour_type == 3 && (out.palette.empty() || out.palette.size() % 3 != 0)) return std::nullopt;
    return out;
}

}  // namespace mirvalto::pdf
