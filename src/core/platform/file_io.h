#pragma once
// Whole files in and out. Everything a user could lose is written to a
// temporary sibling and renamed into place only when complete, so a reader
// never sees half a file and a failed write leaves the old file as it was.
//
// A temporary sibling is made exclusively under a fresh random name: a file
// or a symbolic link that someone planted beside the target is never opened,
// followed or renamed into place. Failures of the system throw FileError,
// whose text says in Persian what happened.
#include <filesystem>
#include <functional>
#include <string>

#include "core/platform/system_errors.h"

namespace mirvalto {

// The whole file. Throws FileError when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// A fresh name beside `target` (hidden, random) for a file being written.
std::filesystem::path unique_temp_sibling(const std::filesystem::path& target, const std::string& suffix = ".tmp");

// Writes all bytes to a file that must not exist yet, flushed to disk when
// `sync` is true. Throws FileError; a failed file is removed.
void write_new_file(const std::filesystem::path& path, const std::string& bytes, bool sync = true);

// Writes the bytes to `path` through a temporary sibling and a rename,
// creating missing parent folders. `sync` false skips the flush to disk, for
// files that only live as long as the run. Throws FileError.
void write_bytes_atomically(const std::filesystem::path& path, const std::string& bytes, bool sync = true);

// A temporary sibling of `target`, created at once (exclusively, under a
// random name that holds `suffix`), and put in place by `commit`; removed
// unless committed. Write through `fd()` where you can (its name is then
// never opened again).
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target, std::string suffix = ".tmp");
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& temp_path() const { return temp_; }
    const std::filesystem::path& target() const { return target_; }
    // The open temporary file (owned here; dup it to keep it).
    int fd() const { return fd_; }
    // Flushes the temporary file to disk and renames it over the target, but
    // only while its name holds a regular file (never a link). Throws
    // FileError when that fails (the target is then left as it was).
    void commit();
    bool committed() const { return committed_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Runs `write` with a temporary sibling path and puts the result in place.
// Any error of `write` or of the rename propagates; the target is then unchanged.
void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(const std::filesystem::path& temp)>& write,
                           const std::string& suffix = ".tmp");

// Flushes a written file to disk. False on failure.
bool sync_file_to_disk(const std::filesystem::path& path);

// Flushes the folder that holds `file`, so a rename into it survives a crash.
void sync_parent_folder(const std::filesystem::path& file);

}  // namespace mirvalto
