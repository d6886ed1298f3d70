/*
 * Checks that system failures reach the user as Persian sentences while the system's own words are
 * kept for the log. Error codes are first mapped directly to reasons. A real failed read then
 * shows the same reason inside a FileError, and user_error_text is tried on standard library
 * exceptions.
 */
#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include <gtest/gtest.h>

#include "core/logging/logger.h"
#include "core/platform/file_io.h"
#include "core/platform/system_errors.h"
#include "support/test_support.h"

using namespace mirvalto;

TEST(SystemErrors, CommonCausesReadInPersianAndTheSystemsWordsStayForTheLog) {
    // Codes with the same meaning for the user share one text. A code outside the table still gets
    // a sentence that carries its number.
    const std::vector<std::pair<int, std::string>> reasons = {
        {EACCES, "اجازه دسترسی به این مسیر وجود ندارد"}, {EPERM, "اجازه دسترسی به این مسیر وجود ندارد"},
        {EROFS, "این پوشه فقط خواندنی است"},             {ENOENT, "پوشه یا فایل موردنظر وجود ندارد"},
        {ENOSPC, "فضای دیسک پر است"},                     {EDQUOT, "فضای دیسک پر است"},
        {EBUSY, "فایل در حال استفاده است"},               {ETXTBSY, "فایل در حال استفاده است"},
        {12345, "خطای سیستم (کد 12345)"},
    };
    for (const auto& [code, text] : reasons) EXPECT_EQ(persian_error_reason(code), text) << code;

    // A file that cannot be read: the sentence names it, isolated, and says why.
    test::TempDir dir;
    try {
        read_file_bytes(dir / "missing.txt");
        // Reached only if the read did not throw.
        FAIL();
    } catch (const FileError& e) {
        // U+2066 and U+2069 isolate the path as left-to-right text, so its slashes and Latin
        // letters are not reordered inside the right-to-left sentence.
        EXPECT_EQ(std::string(e.what()), "خواندن فایل «\u2066" + (dir / "missing.txt").string() +
                                             "\u2069» ممکن نشد: پوشه یا فایل موردنظر وجود ندارد.");
        EXPECT_EQ(e.system_text(), "No such file or directory");
        EXPECT_EQ(user_error_text(e), e.what());
        const ErrorInfo logged = describe_exception(e);
        EXPECT_NE(logged.text.find("No such file or directory"), std::string::npos);
    }
    // Errors of the standard library say the same in Persian.
    const std::filesystem::filesystem_error fe("rename", "/a/b", std::make_error_code(std::errc::permission_denied));
    // Only the reason is searched for, which leaves the rest of the sentence free to change.
    EXPECT_NE(user_error_text(fe).find("اجازه دسترسی"), std::string::npos) << user_error_text(fe);
    EXPECT_EQ(user_error_text(std::system_error(std::make_error_code(std::errc::no_space_on_device))),
              "فضای دیسک پر است.");
    EXPECT_EQ(user_error_text(std::bad_alloc()), "حافظه کافی نیست.");
    // An exception with no system code behind it passes its own message through unchanged.
    EXPECT_EQ(user_error_text(std::runtime_error("پیام خود برنامه")), "پیام خود برنامه");
}
