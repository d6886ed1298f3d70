#pragma once
// Failures of the operating system told in Persian. The user reads what
// happened in words of the program's own ("the disk is full"); the system's
// own text stays with the error for the log.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace mirvalto {

// What the program was doing with a file when the system refused.
enum class FileAction { Read, Write, Create, Replace, Remove, CreateFolder, List, Use };

// A file operation the system refused. what() is the Persian sentence for the
// user, with the path bidi-isolated; system_text() is the system's own words.
class FileError : public std::runtime_error {
public:
    FileError(FileAction action, const std::filesystem::path& path, int error_number);

    FileAction action() const { return action_; }
    int code() const { return code_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& system_text() const { return system_text_; }

private:
    FileAction action_;
    int code_;
    std::filesystem::path path_;
    std::string system_text_;
};

// The Persian reason for a system error number: permission, a missing file
// or folder, a full disk, a file in use and the other common causes; a
// general sentence with the number for the rest.
std::string persian_error_reason(int error_number);

// The Persian sentence for an action refused with `error_number` on `path`.
std::string file_error_text(FileAction action, const std::filesystem::path& path, int error_number);

// What a caught error says to the user: the Persian sentence of a FileError,
// of a file-system or system error, of a lack of memory; the error's own text
// for everything else (our own errors are Persian already).
std::string user_error_text(const std::exception& e);

}  // namespace mirvalto
