/*
 * Turns errno values and caught exceptions into Persian sentences for the user. The text is built
 * in layers: a phrase for the action, the path in quotes, then a reason picked from the number.
 * FileError runs these layers once, while it is constructed; user_error_text runs them on demand
 * for standard library errors that carry a number.
 */
#include "core/platform/system_errors.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "core/input/display_text.h"

namespace mirvalto {

namespace {

const char* action_text(FileAction action) {
    switch (action) {
        case FileAction::Read: return "خواندن فایل";
        case FileAction::Write: return "نوشتن فایل";
        case FileAction::Create: return "ساختن فایل";
        case FileAction::Replace: return "جایگزین کردن فایل";
        case FileAction::Remove: return "حذف فایل";
        case FileAction::CreateFolder: return "ساختن پوشه";
        case FileAction::List: return "خواندن پوشه";
        case FileAction::Use: return "کار با فایل";
    }
    // Reached just for a value outside the enumerators. As the switch has no default, compilers
    // can warn when a new FileAction lacks a phrase.
    return "کار با فایل";
}

std::string system_words(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace

// Returns a phrase without a full stop; the callers here add it when they finish the sentence.
std::string persian_error_reason(int e) {
    switch (e) {
        case EACCES:
        case EPERM: return "اجازه دسترسی به این مسیر وجود ندارد";
        case EROFS: return "این پوشه فقط خواندنی است";
        case ENOENT: return "پوشه یا فایل موردنظر وجود ندارد";
        case ENOTDIR: return "بخشی از مسیر پوشه نیست";
        // A used-up quota reads as a full disk. EDQUOT is guarded because some platforms do not
        // define it.
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "فضای دیسک پر است";
        case EBUSY:
        case ETXTBSY: return "فایل در حال استفاده است";
        case EISDIR: return "این مسیر یک پوشه است، نه فایل";
        case ENAMETOOLONG: return "نام یا مسیر فایل بیش از حد طولانی است";
        case EEXIST: return "فایلی با همین نام از قبل وجود دارد";
        case ELOOP: return "مسیر به یک پیوند نمادین میرسد";
        case EIO: return "دیسک هنگام خواندن یا نوشتن خطا داد";
        case ENOMEM: return "حافظه کافی نیست";
        case EMFILE:
        case ENFILE: return "فایلهای باز برنامه بیش از حد است";
        case EFBIG: return "فایل برای این دیسک بیش از حد بزرگ است";
        default: return "خطای سیستم (کد " + std::to_string(e) + ")";
    }
}

std::string file_error_text(FileAction action, const std::filesystem::path& path, int error_number) {
    std::string s = action_text(action);
    // An empty path drops the quotes as well, so the sentence goes straight from the action to the
    // reason.
    if (!path.empty()) s += " «" + isolate_ltr(path.string()) + "»";
    return s + " ممکن نشد: " + persian_error_reason(error_number) + ".";
}

// The number arrives by value, so calls that change errno during construction cannot alter it.
FileError::FileError(FileAction action, const std::filesystem::path& path, int error_number)
    : std::runtime_error(file_error_text(action, path, error_number)),
      action_(action),
      code_(error_number),
      path_(path),
      system_text_(system_words(error_number)) {}

std::string user_error_text(const std::exception& e) {
    if (dynamic_cast<const FileError*>(&e)) return e.what();
    // filesystem_error derives from system_error, so it is tested first; the branch below would
    // lose the path.
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        // In these categories the value is read as an errno number. Codes of other categories end
        // at e.what().
        if (fe->code().category() == std::generic_category() || fe->code().category() == std::system_category())
            return file_error_text(FileAction::Use, fe->path1(), fe->code().value());
    }
    if (const auto* se = dynamic_cast<const std::system_error*>(&e)) {
        if (se->code().category() == std::generic_category() || se->code().category() == std::system_category())
            return persian_error_reason(se->code().value()) + ".";
    }
    if (dynamic_cast<const std::bad_alloc*>(&e)) return persian_error_reason(ENOMEM) + ".";
    return e.what();
}

}  // namespace mirvalto
