#pragma once
// Where the help window's buttons lead: the messenger support account (its
// name, its deep link and its web link), the web support page, and the order
// in which a link is handed to the desktop until something takes it.
#include <memory>
#include <string>

namespace mirvalto {

class AppLogger;

namespace help {

// The settings the help window reads, as they stand.
struct SupportSettings {
    std::string handle;               // the account name with its at-sign
    std::string telegram_url;         // the account's public web link
    std::string website_support_url;  // the site's support page
    std::string site_base_url;        // the site itself
    std::string default_account;      // when neither handle nor link names one
};
SupportSettings support_settings_from_config();

// The handle without blanks and leading at-signs; else the first run of
// A-Z, a-z, 0-9 and "_" after "t.me/" or "telegram.me/" in the link; else
// the default account.
std::string telegram_account_name(const SupportSettings& s);
// The link setting trimmed, or the public link of the account when it is empty.
std::string telegram_web_link(const SupportSettings& s);
// "tg://resolve?domain=" + the account name.
std::string telegram_deep_link(const std::string& account);
// The support page, or the site when the page setting is empty; trimmed.
std::string web_support_address(const SupportSettings& s);

// True for an absolute http or https address with a host: the only addresses
// taken from outside (a user's tutorial file) that are handed to the desktop.
bool is_web_address(const std::string& url);

// The desktop's openers. Each returns false, with the reason in `error`, when
// nothing took the link; neither waits for the application it starts.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // The application registered for the link's scheme (the messenger for tg:).
    virtual bool open_with_shell(const std::string& uri, std::string& error) = 0;
    // The default web browser, asked for a new tab.
    virtual bool open_in_browser(const std::string& url, std::string& error) = 0;
};

// The process's opener (the desktop's, until replaced).
LinkOpener& link_opener();
// Replaces the process's opener (tests); returns the previous one. A null
// pointer restores the desktop's.
std::unique_ptr<LinkOpener> set_link_opener(std::unique_ptr<LinkOpener> opener);

// The messenger: the deep link through the shell, else the deep link in the
// browser, else the web link in the browser; each fallback is logged at
// debug level. True when one of them was taken.
bool open_telegram(LinkOpener& opener, AppLogger& log, const std::string& deep_link, const std::string& web_link);

}  // namespace help
}  // namespace mirvalto
