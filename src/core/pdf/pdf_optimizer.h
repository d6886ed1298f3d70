#pragma once
// The compressed-quality re-save: the finished PDF goes through MuPDF with
// garbage collection, stream compression and content clean-up, without its
// images being decoded, and replaces the file atomically.
#include <filesystem>
#include <string>

namespace mirvalto {

// True when the file was re-saved and replaced. Never throws; on any failure
// the PDF is left as it was and no "<path>.opt.tmp" stays behind.
bool optimize_compressed_pdf(const std::filesystem::path& path);

namespace pdf_optimizer_detail {
// MuPDF's save of `source` into `destination` (garbage 4, deflate, clean).
// Checks that the copy has as many pages. False with `error` set on failure.
bool resave_with_mupdf(const std::string& source, const std::string& destination, std::string& error);
}  // namespace pdf_optimizer_detail

}  // namespace mirvalto
