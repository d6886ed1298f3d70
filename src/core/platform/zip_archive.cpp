/*
 * Reads ZIP archives through libzip and judges their directory against size, name and kind limits.
 * A ZipArchive owns one libzip handle from constructor to destructor; entries() yields the records
 * that read() and extract() take back, and both pass their data through stream(), which enforces
 * the declared size. check_zip_limits opens an archive of its own and looks at directory data
 * alone, so a caller can run it before reading anything.
 */
#include "core/platform/zip_archive.h"

#include "core/platform/system_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

std::string zip_error_text(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // Copied into a string first, because the text belongs to the zip_error_t that zip_error_fini
    // releases.
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return text;
}

// Unix file kinds stored by the archiving tool in the high half of the
// external attributes; archives from other systems carry none.
bool entry_is_regular(zip_t* za, zip_uint64_t index, bool is_dir) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Without attributes, or without a Unix kind in them, there is nothing to hold against the
    // entry, so it counts as regular.
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) < 0) return true;
    if (opsys != ZIP_OPSYS_UNIX) return true;
    // For attributes 0x81A40000 the high half is 0x81A4, octal 100644; the mask leaves S_IFREG. A
    // symbolic link leaves S_IFLNK and is turned down below, as is a kind that disagrees with the
    // name's trailing slash.
    const unsigned kind = (attributes >> 16) & S_IFMT;
    if (kind == 0) return true;
    return kind == (is_dir ? S_IFDIR : S_IFREG);
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipArchive::ZipArchive(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open; the kind check follows.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file examined is the very one read
    // later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ZipDamagedError("not a regular file: " + path.string());
    }
    // Non-blocking mode was needed just for the open; libzip gets an ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int err = 0;
    // On success libzip takes over the descriptor. On failure it stays ours and must be closed
    // here, since the destructor does not run when a constructor throws.
    za_ = zip_fdopen(fd, ZIP_RDONLY, &err);
    if (!za_) {
        ::close(fd);
        throw ZipDamagedError("not a ZIP archive: " + zip_error_text(err));
    }
}

ZipArchive::~ZipArchive() {
    // Frees the handle without writing any changes back.
    if (za_) zip_discard(za_);
}

std::uint64_t ZipArchive::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::vector<ZipEntryInfo> ZipArchive::entries() const {
    const std::uint64_t n = entry_count();
    std::vector<ZipEntryInfo> out;
    out.reserve(n);
    for (zip_uint64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // One entry without a name or size fails the whole listing, since the limit checks depend
        // on both.
        if (zip_stat_index(za_, i, ZIP_FL_ENC_GUESS, &st) < 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw ZipDamagedError("unreadable entry " + std::to_string(i) + ": " + zip_strerror(za_));
        ZipEntryInfo e;
        e.index = i;
        e.name = st.name;
        e.size = st.size;
        e.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        // A trailing backslash also marks a folder, which matters for the kind comparison in
        // entry_is_regular.
        e.is_dir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        e.is_regular = entry_is_regular(za_, i, e.is_dir);
        out.push_back(std::move(e));
    }
    return out;
}

template <class Sink>
void ZipArchive::stream(const ZipEntryInfo& entry, std::size_t chunk_bytes, Sink&& sink) const {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(za_, entry.index, 0));
    if (!file) throw ZipDamagedError("cannot read entry " + entry.name + ": " + zip_strerror(za_));
    // At least one byte: a read into an empty buffer returns 0, which the loop would take for the
    // end of the data.
    std::vector<char> buffer(std::max<std::size_t>(chunk_bytes, 1));
    // Never exceeds entry.size, so the subtraction below cannot wrap. With size 10 and 8 bytes
    // got, a chunk of 3 is more than the 2 left and throws.
    std::uint64_t got = 0;
    while (true) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw ZipDamagedError("bad data in entry " + entry.name + ": " + zip_file_strerror(file.get()));
        // The loop runs on to this zero read even when all declared bytes are in, because libzip
        // compares the CRC at the end of the data.
        if (n == 0) break;
        // The declared size is the most an entry may yield: the excess is
        // never handed on, whatever the decompressor produces.
        if (static_cast<std::uint64_t>(n) > entry.size - got)
            throw ZipDamagedError("entry " + entry.name + " is longer than it declares");
        got += static_cast<std::uint64_t>(n);
        sink(buffer.data(), static_cast<std::size_t>(n));
    }
    if (got != entry.size) throw ZipDamagedError("entry " + entry.name + " is shorter than it declares");
}

std::string ZipArchive::read(const ZipEntryInfo& entry, std::uint64_t max_bytes) const {
    // Must come before the reserve, which would otherwise allocate whatever size the archive
    // declares.
    if (entry.size > max_bytes) throw std::length_error("entry " + entry.name + " is too large");
    std::string out;
    out.reserve(static_cast<std::size_t>(entry.size));
    stream(entry, 1 << 16, [&](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

void ZipArchive::extract(const ZipEntryInfo& entry, const fs::path& target,
                         const std::function<void(std::uint64_t)>& on_bytes, std::size_t chunk_bytes) const {
    // O_EXCL makes an existing target fail with EEXIST, so the clean-up below removes a file
    // created by this call and no other.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(FileAction::Create, target, errno);
    auto remove_partial = [&] {
        ::close(fd);
        ::unlink(target.c_str());
    };
    try {
        stream(entry, chunk_bytes, [&](const char* data, std::size_t n) {
            // write may take fewer bytes than asked, so the rest is offered again; a call
            // interrupted by a signal is repeated.
            std::size_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(fd, data + done, n - done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw FileError(FileAction::Write, target, errno);
                }
                done += static_cast<std::size_t>(w);
            }
            if (on_bytes) on_bytes(n);
        });
    } catch (...) {
        // Covers bad data, disk errors and an exception from on_bytes alike; the caller gets the
        // first error unchanged.
        remove_partial();
        throw;
    }
    // Some file systems report a failed write only on close. This sits outside the try block so
    // the descriptor is not closed twice, and errno is saved before unlink can overwrite it.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        throw FileError(FileAction::Write, target, err);
    }
}

ZipCheck check_zip_limits(const fs::path& path, const ZipLimits& limits) {
    try {
        ZipArchive archive(path);
        // Counted before entries() builds its list, so an archive with too many entries costs no
        // memory for their names.
        if (archive.entry_count() > limits.max_entries)
            return {ZipProblem::TooManyEntries, std::to_string(archive.entry_count()) + " entries"};
        std::uint64_t total = 0;
        for (const auto& e : archive.entries()) {
            std::string name = e.name;
            for (char& c : name)
                if (c == '\\') c = '/';
            // A colon anywhere is refused, not just after a drive letter.
            if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos)
                return {ZipProblem::UnsafeName, e.name};
            std::size_t start = 0;
            // Walks the name step by step: "a/../b" gives "a", then "..", and is refused, while
            // "a..b" is a single step and passes. After the last step start is size + 1, which
            // ends the loop.
            while (start <= name.size()) {
                std::size_t end = name.find('/', start);
                if (end == std::string::npos) end = name.size();
                if (name.compare(start, end - start, "..") == 0 && end - start == 2)
                    return {ZipProblem::UnsafeName, e.name};
                start = end + 1;
            }
            if (!e.is_regular) return {ZipProblem::NotRegularFile, e.name};
            if (e.size > limits.max_entry_bytes) return {ZipProblem::EntryTooLarge, e.name};
            total += e.size;
            if (total > limits.max_total_bytes) return {ZipProblem::TotalTooLarge, e.name};
        }
        return {};
    } catch (const std::exception& e) {
        // A file that cannot be opened lands here too; the detail text tells the cases apart.
        return {ZipProblem::NotAnArchive, e.what()};
    }
}

ZipLimits workbook_zip_limits() {
    // A workbook's parts are a few XML files per sheet plus media; the total
    // matches what a project package may hold.
    return ZipLimits{10000, 419430400, 419430400};
}

}  // namespace mirvalto
