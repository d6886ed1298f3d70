/*
 * Derives the support links from the settings and hands them to the desktop. The account name
 * feeds both the deep link and, when no web link is set, the public link. open_telegram tries its
 * ways in turn through a LinkOpener, which reports failure by returning false and filling in the
 * reason. The process-wide opener sits in one slot behind a mutex and can be replaced at run time.
 */
#include "core/help/support_links.h"

#include <mutex>
#include <regex>

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "core/config/config.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"

namespace mirvalto::help {

SupportSettings support_settings_from_config() {
    return SupportSettings{config::TELEGRAM_SUPPORT_HANDLE, config::TELEGRAM_SUPPORT_URL,
                           config::WEBSITE_SUPPORT_URL, config::SITE_BASE_URL, config::TELEGRAM_DEFAULT_ACCOUNT};
}

std::string telegram_account_name(const SupportSettings& s) {
    std::string handle = strip_blanks(s.handle);
    // "@@name" becomes "name", and a handle of at-signs alone becomes empty and so falls through
    // to the link.
    const std::size_t first = handle.find_first_not_of('@');
    handle = first == std::string::npos ? std::string() : handle.substr(first);
    if (!handle.empty()) return handle;

    // Searched for anywhere in the link, so a scheme before it or a query after it does not
    // matter: "t.me/some_name?x=1" gives "some_name".
    static const std::regex from_link(R"((?:t\.me|telegram\.me)/([A-Za-z0-9_]+))", std::regex::icase);
    const std::string url = strip_blanks(s.telegram_url);
    std::smatch m;
    if (std::regex_search(url, m, from_link)) return m[1].str();
    return s.default_account;
}

std::string telegram_web_link(const SupportSettings& s) {
    const std::string url = strip_blanks(s.telegram_url);
    if (!url.empty()) return url;
    return "https://t.me/" + telegram_account_name(s);
}

// Letters, digits and "_" pass through the escaping unchanged, while "a&b" becomes "a%26b" and
// cannot add a second parameter to the link.
std::string telegram_deep_link(const std::string& account) {
    // The name comes from our settings, but it goes into a link handed to
    // another program: anything beyond a plain account name is escaped.
    const QByteArray escaped = QUrl::toPercentEncoding(QString::fromStdString(account));
    return "tg://resolve?domain=" + escaped.toStdString();
}

std::string web_support_address(const SupportSettings& s) {
    const std::string page = strip_blanks(s.website_support_url);
    return page.empty() ? strip_blanks(s.site_base_url) : page;
}

bool is_web_address(const std::string& url) {
    // The blanks are trimmed only for this check. A caller that goes on to open the address has to
    // trim it again, as open_in_browser does.
    const QUrl u(QString::fromStdString(strip_blanks(url)), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

// The desktop of this system: the shell's opener is the application that the
// desktop has registered for the link's scheme (asked of xdg-mime, so that a
// missing messenger is noticed and the next way is tried); the browser is
// the desktop's opener of web addresses.
class DesktopLinkOpener final : public LinkOpener {
public:
    bool open_with_shell(const std::string& uri, std::string& error) override {
        const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            error = "not a link: " + uri;
            return false;
        }
        // The arguments go to the program as a list, with no shell to interpret them. The waits
        // block the calling thread, for about three seconds at worst: 1000 ms to start, 1500 ms to
        // answer and 500 ms to end after the kill.
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"),
                     QStringLiteral("x-scheme-handler/") + url.scheme().toLower()});
        if (!query.waitForStarted(1000)) {
            error = "xdg-mime is not available";
            return false;
        }
        if (!query.waitForFinished(1500)) {
            query.kill();
            query.waitForFinished(500);
            error = "xdg-mime did not answer";
            return false;
        }
        // The answer is judged by its output alone, not by the exit code: xdg-mime prints nothing
        // when no default application is set for the scheme.
        if (query.readAllStandardOutput().trimmed().isEmpty()) {
            error = "no application is registered for " + url.scheme().toStdString() + ":";
            return false;
        }
        if (!QDesktopServices::openUrl(url)) {
            error = "the desktop did not open " + uri;
            return false;
        }
        return true;
    }

    bool open_in_browser(const std::string& url, std::string& error) override {
        // Only http and https pass, so a tg: link is turned down here before the desktop is asked.
        if (!is_web_address(url)) {
            error = "the browser takes only web addresses: " + url;
            return false;
        }
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(strip_blanks(url))))) {
            error = "no browser took " + url;
            return false;
        }
        return true;
    }
};

std::mutex g_opener_mutex;
std::unique_ptr<LinkOpener>& opener_slot() {
    static std::unique_ptr<LinkOpener> slot = std::make_unique<DesktopLinkOpener>();
    return slot;
}

}  // namespace

// The lock covers only the reading of the slot, not the use of the reference. After a replacement
// the old opener lives only as long as the pointer returned by set_link_opener, so that pointer
// must outlast any reference still in use.
LinkOpener& link_opener() {
    std::lock_guard lock(g_opener_mutex);
    return *opener_slot();
}

std::unique_ptr<LinkOpener> set_link_opener(std::unique_ptr<LinkOpener> opener) {
    std::lock_guard lock(g_opener_mutex);
    std::unique_ptr<LinkOpener> previous = std::move(opener_slot());
    opener_slot() = opener ? std::move(opener) : std::make_unique<DesktopLinkOpener>();
    return previous;
}

bool open_telegram(LinkOpener& opener, AppLogger& log, const std::string& deep_link, const std::string& web_link) {
    std::string error;
    if (opener.open_with_shell(deep_link, error)) return true;
    log.debug("tg:// در دسترس نبود، fallback به وب: " + error);
    // Cleared so that the next log line cannot repeat the reason of the previous attempt.
    error.clear();
    if (opener.open_in_browser(deep_link, error)) return true;
    log.debug("باز کردن deep link ناموفق: " + error);
    error.clear();
    if (opener.open_in_browser(web_link, error)) return true;
    log.debug("باز کردن پیوند وب تلگرام ناموفق: " + error);
    return false;
}

}  // namespace mirvalto::help
