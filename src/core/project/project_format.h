#pragma once
// The fixed facts of a project package: its entries, limits and the
// messages a refused package is reported with.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mirvalto::project {

inline constexpr const char* PROJECT_EXTENSION = ".mirvalto";
inline constexpr int PROJECT_FORMAT_VERSION = 1;
inline constexpr const char* PROJECT_MAGIC = "Mirvalto Project";
inline constexpr const char* PROJECT_MAGIC_NAME = "META-INF/mirvalto";
inline constexpr const char* PROJECT_JSON_NAME = "project.json";
inline constexpr const char* PROJECT_SIG_NAME = "project.sig";
inline constexpr std::uint64_t MAX_EMBED_FILE_BYTES = 125829120;    // 120 MiB
inline constexpr std::uint64_t MAX_TOTAL_UNCOMPRESSED = 419430400;  // 400 MiB
// Bounds of our own on what a reader takes in before looking at it: a
// payload is a few kilobytes per image, a signature 64 digits.
inline constexpr std::uint64_t MAX_PAYLOAD_BYTES = 67108864;  // 64 MiB
inline constexpr std::uint64_t MAX_SIGNATURE_BYTES = 4096;
inline constexpr std::uint64_t MAX_ENTRIES = 100000;
// Extraction copies this much at a time.
inline constexpr std::size_t EXTRACT_CHUNK_BYTES = 1048576;

namespace messages {
inline constexpr const char* SOURCE_MISSING = "فایل پروژه پیدا نشد.";
inline constexpr const char* INVALID_PATH = "مسیر نامعتبر در پروژه: ";  // + the path as read
inline constexpr const char* UNSAFE_PATH = "مسیر ناامن در فایل پروژه شناسایی شد.";
inline constexpr const char* TOO_LARGE = "حجم پروژه از حد ایمن بیشتر است.";
inline constexpr const char* NOT_A_PROJECT = "این فایل یک پروژه معتبر Mirvalto نیست.";
inline constexpr const char* INCOMPLETE = "ساختار پروژه ناقص است.";
inline constexpr const char* BAD_SIGNATURE = "امضای یکپارچگی پروژه معتبر نیست (فایل خراب یا دستکاری شده).";
inline constexpr const char* UNKNOWN_FORMAT = "فرمت پروژه ناشناخته است.";
inline constexpr const char* OLD_VERSION = "نسخه فرمت پروژه پشتیبانی نمیشود.";
inline constexpr const char* DAMAGED_ZIP = "فایل پروژه معتبر نیست (ZIP خراب).";
inline constexpr const char* OPEN_FAILED = "خطا در باز کردن پروژه";  // + ": " + the reason
inline constexpr const char* UNREADABLE_PAYLOAD = "فایل project.json خوانا نیست.";
inline constexpr const char* BAD_PAYLOAD = "ساختار داده پروژه نامعتبر است.";
inline constexpr const char* SAVE_SOURCE_MISSING = "فایل برای ذخیره پیدا نشد: ";  // + the source path
inline constexpr const char* EMBED_TOO_LARGE = "حجم فایل برای embed بیش از حد مجاز است: ";  // + the file name
inline constexpr const char* NO_JSON_FORM = "بخشی از داده پروژه در فایل پروژه قابل نوشتن نیست.";

// "این پروژه با نسخهٔ جدیدتر فرمت ({n}) ذخیره شده؛ ..."
std::string newer_format_warning(long long version);
}  // namespace messages

// A refusal with the Persian message the user sees.
class ProjectFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace mirvalto::project
