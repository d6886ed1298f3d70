#include "core/platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace mirvalto {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& p, int err) {
    throw std::runtime_error(what + " " + p.string() + ": " + std::strerror(err));
}

}  // namespace

void sync_parent_folder(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return s.str();
}

fs::path unique_temp_sibling(const fs::path& target) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.append(".tmp-");
    name.append(std::to_string(rng()));
    return target.parent_path() / name;
}

void write_new_file(const fs::path& p, const std::string& bytes, bool sync) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create", p, errno);
    auto give_up = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(p.c_str());
        fail(what, p, err);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up("cannot write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) give_up("cannot flush", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(p.c_str());
        fail("cannot close", p, err);
    }
}

void write_bytes_atomically(const fs::path& path, const std::string& bytes, bool sync) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path tmp = unique_temp_sibling(path);
    try {
        write_new_file(tmp, bytes, sync);
        fs::rename(tmp, path);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

bool sync_file_to_disk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

AtomicFile::AtomicFile(fs::path target, std::string suffix)
    : target_(std::move(target)), temp_(target_.string() + suffix) {}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void AtomicFile::commit() {
    if (committed_) return;
    if (!sync_file_to_disk(temp_)) throw std::runtime_error("cannot flush " + temp_.string() + " to disk");
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) throw std::runtime_error("cannot replace " + target_.string() + ": " + ec.message());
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
