#include "core/platform/file_io.h"

#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

// A new file that did not exist, never through a link: O_EXCL refuses any
// name that exists, a dangling symbolic link included.
int create_exclusive(const fs::path& p) {
    int fd;
    do {
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void make_parent_folders(const fs::path& path) {
    if (!path.has_parent_path()) return;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw FileError(FileAction::CreateFolder, path.parent_path(), ec.value());
}

}  // namespace

void sync_parent_folder(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string read_file_bytes(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileError(FileAction::Read, path, errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw FileError(FileAction::Read, path, EISDIR);
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw FileError(FileAction::Read, path, err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

fs::path unique_temp_sibling(const fs::path& target, const std::string& suffix) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.append(suffix);
    name.push_back('-');
    name.append(std::to_string(rng()));
    return target.parent_path() / name;
}

void write_new_file(const fs::path& p, const std::string& bytes, bool sync) {
    const int fd = create_exclusive(p);
    if (fd < 0) throw FileError(FileAction::Create, p, errno);
    auto give_up = [&](FileAction what, int err) {
        ::close(fd);
        ::unlink(p.c_str());
        throw FileError(what, p, err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up(FileAction::Write, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) give_up(FileAction::Write, errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(p.c_str());
        throw FileError(FileAction::Write, p, err);
    }
}

void write_bytes_atomically(const fs::path& path, const std::string& bytes, bool sync) {
    make_parent_folders(path);
    const fs::path tmp = unique_temp_sibling(path);
    write_new_file(tmp, bytes, sync);
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw FileError(FileAction::Replace, path, ec.value());
    }
}

bool sync_file_to_disk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

AtomicFile::AtomicFile(fs::path target, std::string suffix) : target_(std::move(target)) {
    // A handful of tries: a name of 64 random bits is taken only when someone
    // is guessing, and then a new one is as good as any.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp_ = unique_temp_sibling(target_, suffix);
        fd_ = create_exclusive(temp_);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throw FileError(FileAction::Create, temp_, errno);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::commit() {
    if (committed_) return;
    // A link put under the temporary name in the meantime is never renamed
    // into the target's place. (Writers that work by name may remove and
    // make the file again, as MuPDF does, so the name may hold a new file.)
    struct stat named {};
    if (::lstat(temp_.c_str(), &named) != 0) throw FileError(FileAction::Replace, temp_, errno);
    if (!S_ISREG(named.st_mode)) throw FileError(FileAction::Replace, target_, ELOOP);
    // What goes to the disk is the file under the name: our own descriptor's
    // when it is still that file, else the one made again by name (our
    // first, emptied file then needs no flush of its own).
    struct stat ours {};
    const bool same = ::fstat(fd_, &ours) == 0 && ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
    if (same) {
        if (::fsync(fd_) != 0) throw FileError(FileAction::Write, temp_, errno);
    } else if (!sync_file_to_disk(temp_)) {
        throw FileError(FileAction::Write, temp_, errno ? errno : EIO);
    }
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) throw FileError(FileAction::Replace, target_, ec.value());
    committed_ = true;
    sync_parent_folder(target_);
}

void write_file_atomically(const fs::path& target, const std::function<void(const fs::path& temp)>& write,
                           const std::string& suffix) {
    AtomicFile file(target, suffix);
    write(file.temp_path());
    file.commit();
}

}  // namespace mirvalto
