#include "templates/template_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace mirvalto::template_files {

namespace {

fs::path temporary_sibling(const fs::path& target) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.append(".tmp-");
    name.append(std::to_string(rng()));
    return target.parent_path() / name;
}

[[noreturn]] void fail(const std::string& what, const fs::path& p, int err) {
    throw std::runtime_error(what + " " + p.string() + ": " + std::strerror(err));
}

// Writes all bytes to a new file and flushes it to disk.
void write_new_file(const fs::path& p, const std::string& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create", p, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            fail("cannot write", p, err);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail("cannot flush", p, err);
    }
    if (::close(fd) != 0) fail("cannot close", p, errno);
}

}  // namespace

std::string dump_record(const Value& record) { return record.dump(2); }

void write_file_atomic(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path tmp = temporary_sibling(path);
    try {
        write_new_file(tmp, bytes);
        fs::rename(tmp, path);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

bool copy_file_atomic(const fs::path& source, const fs::path& target, bool overwrite) {
    std::error_code ec;
    if (!overwrite && fs::exists(target, ec)) return false;
    const std::string bytes = read_file_bytes(source);
    const auto mtime = fs::last_write_time(source);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    const fs::path tmp = temporary_sibling(target);
    try {
        write_new_file(tmp, bytes);
        fs::last_write_time(tmp, mtime);
        if (!overwrite && fs::exists(target, ec)) {
            fs::remove(tmp, ec);
            return false;
        }
        fs::rename(tmp, target);
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
    return true;
}

std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return s.str();
}

}  // namespace mirvalto::template_files
