#pragma once
// A desktop opener for tests: records every link it is handed and takes or
// refuses it as told, so no browser or messenger is ever started.
#include <string>
#include <utility>
#include <vector>

#include "core/help/support_links.h"

namespace mirvalto::test {

struct OpenCall {
    std::string way;  // "shell" or "browser"
    std::string link;
    bool operator==(const OpenCall&) const = default;
};

class RecordingLinkOpener : public help::LinkOpener {
public:
    RecordingLinkOpener(std::vector<OpenCall>& calls, bool shell_takes = true, bool browser_takes_deep = true,
                        bool browser_takes_web = true)
        : calls_(calls), shell_(shell_takes), browser_deep_(browser_takes_deep), browser_web_(browser_takes_web) {}

    bool open_with_shell(const std::string& uri, std::string& error) override {
        calls_.push_back({"shell", uri});
        if (!shell_) error = "no messenger";
        return shell_;
    }
    bool open_in_browser(const std::string& url, std::string& error) override {
        calls_.push_back({"browser", url});
        const bool takes = url.rfind("tg:", 0) == 0 ? browser_deep_ : browser_web_;
        if (!takes) error = "no browser";
        return takes;
    }

private:
    std::vector<OpenCall>& calls_;
    bool shell_, browser_deep_, browser_web_;
};

// Installs a recording opener for the lifetime of the object.
class ScopedLinkOpener {
public:
    explicit ScopedLinkOpener(bool shell_takes = true, bool browser_takes_deep = true, bool browser_takes_web = true)
        : previous_(help::set_link_opener(
              std::make_unique<RecordingLinkOpener>(calls, shell_takes, browser_takes_deep, browser_takes_web))) {}
    ~ScopedLinkOpener() { help::set_link_opener(std::move(previous_)); }
    ScopedLinkOpener(const ScopedLinkOpener&) = delete;
    ScopedLinkOpener& operator=(const ScopedLinkOpener&) = delete;

    std::vector<OpenCall> calls;

private:
    std::unique_ptr<help::LinkOpener> previous_;
};

}  // namespace mirvalto::test
