/*
 * Checks the help window's support contacts: the messenger account name and links, the website
 * address, the test for web addresses, the order in which ways of opening the messenger are tried,
 * and the loading of the QR picture. The address functions take a settings value and return text,
 * so tables of inputs cover them. Opening goes through a recording opener with preset results,
 * which lets the fallback order be checked without starting a program.
 */
#include <gtest/gtest.h>

#include "core/help/support_links.h"
#include "core/help/support_qr.h"
#include "core/logging/logger.h"
#include "support/recording_link_opener.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::help;

// Surrounding spaces and leading @ signs are removed from the handle before it is judged empty. In
// the link, the host is compared without regard to letter case and the name ends at the first
// character that cannot belong to it, so Team_2-extra gives Team_2. A link to another host names
// no account.
TEST(SupportLinks, AccountNameComesFromTheHandleThenTheLinkThenTheDefault) {
    struct Case {
        std::string handle, url, account;
    };
    const std::vector<Case> cases = {
        {"@mirvalto_support", "https://t.me/other", "mirvalto_support"},
        {"@@twice", "", "twice"},
        {"  @spaced  ", "", "spaced"},
        {"bare_name", "", "bare_name"},
        // Nothing left of the handle: the link names the account.
        {"@@", "https://t.me/from_link?start=1", "from_link"},
        {"", "  https://telegram.me/Team_2-extra  ", "Team_2"},
        {"", "https://T.ME/caps", "caps"},
        {"", "https://example.com/support", "fallback_account"},
        {"", "", "fallback_account"},
    };
    for (const auto& c : cases) {
        const SupportSettings s{c.handle, c.url, "", "", "fallback_account"};
        EXPECT_EQ(telegram_account_name(s), c.account) << c.handle << " | " << c.url;
    }
}

// The settings are filled by position: handle, messenger link, support page, site, default
// account. The support page is preferred, and the site is used when that page is empty.
TEST(SupportLinks, WebDeepAndSupportAddresses) {
    SupportSettings s{"@acc", "  https://t.me/acc  ", "https://site.example/support", "https://site.example", "dflt"};
    EXPECT_EQ(telegram_web_link(s), "https://t.me/acc");
    EXPECT_EQ(telegram_deep_link("acc"), "tg://resolve?domain=acc");
    // A name with more than letters is escaped, never passed through.
    EXPECT_EQ(telegram_deep_link("a&b c"), "tg://resolve?domain=a%26b%20c");
    EXPECT_EQ(web_support_address(s), "https://site.example/support");

    // Both messenger settings empty: the default account's public link.
    s = {"", "", "", "  https://site.example ", "dflt"};
    EXPECT_EQ(telegram_web_link(s), "https://t.me/dflt");
    EXPECT_EQ(web_support_address(s), "https://site.example");

    // These are the values the program ships with, so a change to the configured account or
    // support address has to be made here too.
    const SupportSettings shipped = support_settings_from_config();
    EXPECT_EQ(telegram_account_name(shipped), "mirvalto_support");
    EXPECT_EQ(web_support_address(shipped), "https://mirvalto.ir/support");
}

TEST(SupportLinks, OnlyWebAddressesAreWebAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://www.aparat.com/v/abc", true},
        {"http://example.com/video.mp4", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"  https://example.com/x  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/v.mp4", false},
        {"tg://resolve?domain=x", false},
        {"www.example.com/video", false},
        {"https://", false},
        {"/home/user/video.mp4", false},
        {"", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(is_web_address(url), web) << url;
}

// The deep link is tried through the shell, then through the browser, and last the web link
// through the browser. The first success ends the chain, and each failed step leaves one debug
// line. With all three failing there are three calls, three lines and a false result.
TEST(SupportLinks, MessengerFallbackOrder) {
    const std::string deep = "tg://resolve?domain=acc", web = "https://t.me/acc";
    struct Case {
        bool shell, browser_deep, browser_web;
        std::vector<test::OpenCall> calls;
        bool opened;
        std::vector<std::string> debug_lines;
    };
    const std::vector<Case> cases = {
        {true, true, true, {{"shell", deep}}, true, {}},
        {false, true, true, {{"shell", deep}, {"browser", deep}}, true, {"tg:// در دسترس نبود، fallback به وب: no messenger"}},
        {false, false, true, {{"shell", deep}, {"browser", deep}, {"browser", web}}, true,
         {"tg:// در دسترس نبود، fallback به وب: no messenger", "باز کردن deep link ناموفق: no browser"}},
        {false, false, false, {{"shell", deep}, {"browser", deep}, {"browser", web}}, false,
         {"tg:// در دسترس نبود، fallback به وب: no messenger", "باز کردن deep link ناموفق: no browser",
          "باز کردن پیوند وب تلگرام ناموفق: no browser"}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // Each case gets its own logger, so the debug lines compared below belong to that case
        // alone.
        auto log = AppLogger::with_private_sinks(dir / "logs", false);
        std::vector<test::OpenCall> calls;
        test::RecordingLinkOpener opener(calls, c.shell, c.browser_deep, c.browser_web);
        EXPECT_EQ(open_telegram(opener, *log, deep, web), c.opened);
        EXPECT_EQ(calls, c.calls);
        // Messages are compared in the order in which the steps failed.
        std::vector<std::string> debug;
        for (const auto& e : log->get_recent_logs("DEBUG", 50)) debug.push_back(e.message);
        EXPECT_EQ(debug, c.debug_lines);
    }
}

TEST(SupportLinks, QrPictureIsFittedOrMissing) {
    // The shipped picture.
    const QrPicture shipped = load_support_qr(support_qr_path());
    EXPECT_TRUE(shipped.found);
    EXPECT_TRUE(shipped.error.empty()) << shipped.error;
    EXPECT_EQ(shipped.image.size(), QSize(QR_SIDE, QR_SIDE));
    EXPECT_FALSE(shipped.image.hasAlphaChannel());

    test::TempDir dir;
    const QrPicture missing = load_support_qr(dir / "telegram_qr.jpg");
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.image.isNull());

    // The file exists but cannot be decoded. It must differ from a missing one: found is true, the
    // image is null and the error has text.
    test::write_file(dir / "broken.jpg", "\xFF\xD8\xFF not really a jpeg");
    const QrPicture broken = load_support_qr(dir / "broken.jpg");
    EXPECT_TRUE(broken.found);
    EXPECT_TRUE(broken.image.isNull());
    EXPECT_FALSE(broken.error.empty());
}
