/*
 * Builds an archive in memory in one pass over the entries. Each entry's local header and data go
 * to the output while its matching directory record collects in a second buffer, which is appended
 * at the end with the closing record. A declared size or CRC replaces the real one in both
 * headers, but the data and its compressed size stay true.
 */
#pragma once
// ZIP archives written byte by byte, so tests can say exactly what a hostile
// archive declares: names, sizes, CRCs, Unix file kinds.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace mirvalto::test {

struct CraftedEntry {
    CraftedEntry(std::string n, std::string d, bool def = true, std::optional<std::uint32_t> size = std::nullopt,
                 std::optional<std::uint32_t> c = std::nullopt, std::uint32_t mode = 0100644)
        : name(std::move(n)), data(std::move(d)), deflate(def), declared_size(size), crc(c), unix_mode(mode) {}
    std::string name;
    std::string data;                      // the entry's real content
    bool deflate = true;
    std::optional<std::uint32_t> declared_size;  // in place of data.size()
    std::optional<std::uint32_t> crc;            // in place of the real CRC
    std::uint32_t unix_mode = 0100644;           // 0120777 a link, 0010644 a FIFO
};

inline std::string raw_deflate(const std::string& data) {
    // Zeroed, because zlib reads the allocator fields and takes null as its default allocator.
    z_stream zs{};
    // Negative window bits give a bare deflate stream; ZIP entries carry no zlib header or
    // trailer.
    deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound covers the worst case, so a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string crafted_zip(const std::vector<CraftedEntry>& entries) {
    std::string out, central;
    // Low byte first, as ZIP demands: 0x0800 is written as 00 08. Higher bits are dropped.
    auto u16 = [](std::string& s, std::uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const auto& e : entries) {
        const std::string body = e.deflate ? raw_deflate(e.data) : e.data;
        const std::uint32_t crc =
            e.crc ? *e.crc
                  : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                     static_cast<uInt>(e.data.size())));
        const std::uint32_t size = e.declared_size ? *e.declared_size : static_cast<std::uint32_t>(e.data.size());
        // Taken before the header is appended, since the directory record must point at the
        // header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t method = e.deflate ? 8 : 0;
        u32(out, 0x04034b50);
        u16(out, 20);
        u16(out, 0x0800);
        u16(out, method);
        u16(out, 0);
        // A DOS date of month 1 (1 << 5) and day 1; zero would name no valid day.
        u16(out, 0x21);
        u32(out, crc);
        // The stored length, even when the declared size is false, so a reader can still find the
        // next header.
        u32(out, static_cast<std::uint32_t>(body.size()));
        u32(out, size);
        u16(out, static_cast<std::uint32_t>(e.name.size()));
        u16(out, 0);
        out += e.name;
        out += body;

        u32(central, 0x02014b50);
        u16(central, (3u << 8) | 20);  // made on Unix
        u16(central, 20);
        u16(central, 0x0800);
        u16(central, method);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, static_cast<std::uint32_t>(body.size()));
        u32(central, size);
        u16(central, static_cast<std::uint32_t>(e.name.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        // The upper half holds the Unix mode: 0100644 is 0x81A4 and becomes 0x81A40000.
        u32(central, e.unix_mode << 16);
        u32(central, offset);
        central += e.name;
    }
    // Measured before the directory is appended, so it equals the directory's start.
    const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, cd_offset);
    u16(out, 0);
    return out;
}

}  // namespace mirvalto::test
