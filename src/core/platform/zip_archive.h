#pragma once
// Reading ZIP archives that come from outside (project packages, workbooks).
// Names, declared sizes and file kinds are taken from the central directory
// before any data is read, so a hostile archive can be refused before it costs
// disk or memory; entry data is streamed and never allowed past its declared
// size.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct zip;

namespace mirvalto {

// The archive is not a ZIP archive, or is damaged: unreadable central
// directory, an entry whose data runs longer or shorter than it declares,
// a bad CRC, an unsupported method or encryption.
class ZipDamagedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ZipEntryInfo {
    std::uint64_t index = 0;
    std::string name;                 // as stored, converted to UTF-8
    std::uint64_t size = 0;           // declared uncompressed size
    std::uint64_t compressed_size = 0;
    bool is_dir = false;              // the name ends with "/"
    bool is_regular = true;           // false for links, FIFOs, devices (from the Unix mode, when one is stored)
};

class ZipArchive {
public:
    // Opens a regular file (links followed; FIFOs and devices refused without
    // blocking). Throws ZipDamagedError when it is not a readable archive,
    // std::runtime_error when the file cannot be opened.
    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Number of entries in the central directory (read without listing them).
    std::uint64_t entry_count() const;
    // Every entry in archive order.
    std::vector<ZipEntryInfo> entries() const;

    // The whole data of an entry; ZipDamagedError when its data differs from
    // its declared size or fails its CRC, std::length_error when it declares
    // more than `max_bytes`.
    std::string read(const ZipEntryInfo& entry, std::uint64_t max_bytes) const;

    // Streams an entry's data into a new file (exclusive create, links never
    // followed), in chunks of `chunk_bytes`, flushed to disk only when `sync`.
    // `on_bytes` is told each chunk's size. Throws ZipDamagedError for bad
    // data (the partial file is removed), FileError for disk errors.
    void extract(const ZipEntryInfo& entry, const std::filesystem::path& target,
                 const std::function<void(std::uint64_t)>& on_bytes = {},
                 std::size_t chunk_bytes = 1 << 20) const;

private:
    template <class Sink>
    void stream(const ZipEntryInfo& entry, std::size_t chunk_bytes, Sink&& sink) const;

    zip* za_ = nullptr;
};

// Bomb guards for an archive that a reader is about to open.
struct ZipLimits {
    std::uint64_t max_entries = 10000;
    std::uint64_t max_entry_bytes = 419430400;  // declared uncompressed size of one entry
    std::uint64_t max_total_bytes = 419430400;  // sum of all declared sizes
};

enum class ZipProblem {
    None,
    NotAnArchive,    // not a ZIP archive, damaged, or unreadable
    TooManyEntries,
    EntryTooLarge,
    TotalTooLarge,
    UnsafeName,      // absolute, a drive letter, a ".." step
    NotRegularFile,  // a link, FIFO or device entry
};

struct ZipCheck {
    ZipProblem problem = ZipProblem::None;
    std::string detail;  // the entry or the system's reason, for the log
    bool ok() const { return problem == ZipProblem::None; }
};

// Checks an archive's central directory against the limits without reading
// any entry's data. Readers still cap each entry while streaming it (the
// ZipArchive reads do), since declared sizes can lie. Never throws.
ZipCheck check_zip_limits(const std::filesystem::path& path, const ZipLimits& limits = {});

// The limits an embedded or chosen Excel workbook is read under.
ZipLimits workbook_zip_limits();

}  // namespace mirvalto
