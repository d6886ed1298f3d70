#pragma once
// File writing for the template store: whole files or nothing. A record or a
// picture is written to a temporary sibling and renamed into place once
// complete, so a reader never sees half a file and a failed write leaves the
// old file as it was.
#include <filesystem>
#include <string>

#include "core/platform/file_io.h"  // read_file_bytes, write_bytes_atomically
#include "core/records/value.h"

namespace mirvalto::template_files {

namespace fs = std::filesystem;

// The record as stored: UTF-8 with non-ASCII characters as themselves,
// two-space indentation, keys in insertion order.
std::string dump_record(const Value& record);

// Copies a file with its modification time, creating missing parent folders.
// With `overwrite` false an existing target is kept and false is returned.
// Throws std::runtime_error (or std::filesystem::filesystem_error) on failure.
bool copy_file_atomic(const fs::path& source, const fs::path& target, bool overwrite);

}  // namespace mirvalto::template_files
