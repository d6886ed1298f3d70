/*
 * Checks announcements from the raw reply up to a whole request. The first tests call the parsing,
 * seen-state and redirect rules directly, with tables of inputs and expected answers. The server
 * tests go through run_check(), which drives one AnnouncementCheck against a local server and
 * gathers its signals and log messages into an Outcome. A state file in a temporary folder decides
 * whether a served announcement still counts as new, so the order of steps within a test matters.
 * The last test drives the check by hand, because it has to destroy it halfway.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include "core/announcement/announcement.h"
#include "core/announcement/announcement_check.h"
#include "core/logging/logger.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::announcement;
namespace fs = std::filesystem;

// A reply has three possible results: an announcement, nothing to show without an error, or an
// error. The last two both leave the announcement empty, so each case states the error separately.
TEST(Announcement, RepliesAndWhatTheySay) {
    struct Case {
        std::string body;
        std::optional<Announcement> announcement;
        bool error;
    };
    // Numbers lose their fraction, so 1700000002.9 gives 1700000002, while 0.4 becomes 0 and
    // counts as nothing to show. Strings are stricter: " 42 " passes with its spaces, but "1.5"
    // and "12a" are errors, as is a digit string too long for 64 bits. In the last case the text
    // alone fills REPLY_BYTE_LIMIT, so the JSON around it pushes the body over.
    const std::vector<Case> cases = {
        {R"({"text": "  نسخه تازه آمد  ", "updated_at_unix": 1700000000, "other": [1]})",
         Announcement{"نسخه تازه آمد", 1700000000}, false},
        {R"({"text": "x", "updated_at_unix": "1700000001"})", Announcement{"x", 1700000001}, false},
        {R"({"text": "x", "updated_at_unix": " 42 "})", Announcement{"x", 42}, false},
        {R"({"text": "x", "updated_at_unix": 1700000002.9})", Announcement{"x", 1700000002}, false},
        {"\xEF\xBB\xBF{\"text\": \"bom\", \"updated_at_unix\": 5}", Announcement{"bom", 5}, false},
        // Nothing to show, and nothing wrong.
        {R"({"text": "   ", "updated_at_unix": 1700000000})", std::nullopt, false},
        {R"({"text": "x", "updated_at_unix": 0})", std::nullopt, false},
        {R"({"text": "x", "updated_at_unix": 0.4})", std::nullopt, false},
        {R"({"updated_at_unix": 5})", std::nullopt, false},
        {R"({"text": "x"})", std::nullopt, false},
        {R"({"text": null, "updated_at_unix": null})", std::nullopt, false},
        {R"({})", std::nullopt, false},
        // Refused.
        {R"({"text": 12, "updated_at_unix": 5})", std::nullopt, true},
        {R"({"text": ["x"], "updated_at_unix": 5})", std::nullopt, true},
        {R"({"text": "x", "updated_at_unix": "12a"})", std::nullopt, true},
        {R"({"text": "x", "updated_at_unix": "1.5"})", std::nullopt, true},
        {R"({"text": "x", "updated_at_unix": true})", std::nullopt, true},
        {R"({"text": "x", "updated_at_unix": 1e300})", std::nullopt, true},
        {R"({"text": "x", "updated_at_unix": "99999999999999999999"})", std::nullopt, true},
        {R"(["text", "x"])", std::nullopt, true},
        {"<html>maintenance</html>", std::nullopt, true},
        {"", std::nullopt, true},
        {"{\"text\": \"\xC3\x28\", \"updated_at_unix\": 5}", std::nullopt, true},
        {"{\"text\": \"" + std::string(REPLY_BYTE_LIMIT, 'a') + "\", \"updated_at_unix\": 5}", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const ParsedReply r = parse_reply(c.body);
        EXPECT_EQ(r.announcement, c.announcement) << c.body.substr(0, 60);
        // Only the presence of an error is compared; its wording is printed when the case fails.
        EXPECT_EQ(!r.error.empty(), c.error) << c.body.substr(0, 60) << " -> " << r.error;
    }
}

// An announcement counts as seen when its time is not later than the stored last_seen. With
// 1700000000 stored, 1700000000 itself is seen and 1700000001 is new.
TEST(Announcement, SeenStateRule) {
    test::TempDir dir;
    const fs::path state = dir / "data" / "announcement_state.json";
    // Nothing stored yet: nothing seen.
    EXPECT_FALSE(is_seen(state, 1));

    ASSERT_TRUE(mark_seen(state, 1700000000));  // the folder is made as well
    EXPECT_EQ(test::read_file(state), R"({"last_seen":1700000000})");
    EXPECT_TRUE(is_seen(state, 1699999999));
    EXPECT_TRUE(is_seen(state, 1700000000));
    EXPECT_FALSE(is_seen(state, 1700000001));

    // Whatever the file held before, it holds only last_seen afterwards.
    test::write_file(state, R"({"last_seen": 5, "note": "old"})");
    // The new value replaces the stored one along with the extra "note" key, so the file is
    // written afresh and not merged.
    ASSERT_TRUE(mark_seen(state, 6));
    EXPECT_EQ(test::read_file(state), R"({"last_seen":6})");
    // No temporary sibling is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(state.parent_path()), fs::directory_iterator()), 1);

    // Each file is asked about time 10. A stored "10" or 10.7 covers it, while content that gives
    // no usable number means not seen, so a damaged file leads to the announcement showing again
    // and not to its being lost.
    const std::vector<std::pair<std::string, bool>> files = {
        {R"({"last_seen": "10"})", true},
        {R"({"last_seen": 10.7})", true},
        {R"({"other": 1})", false},  // missing counts as 0
        {R"({"last_seen": "soon"})", false},
        {R"({"last_seen": null})", false},
        {R"([10])", false},
        {"{broken", false},
        {"", false},
        {std::string(STATE_BYTE_LIMIT + 1, ' '), false},
    };
    for (const auto& [bytes, seen] : files) {
        test::write_file(state, bytes);
        EXPECT_EQ(is_seen(state, 10), seen) << bytes.substr(0, 40);
    }
    // A folder where the file should be cannot be written over.
    fs::remove(state);
    // With a directory at the path, mark_seen() has to report the failure through its result, and
    // is_seen() has to answer false without throwing.
    fs::create_directories(state);
    EXPECT_FALSE(mark_seen(state, 3));
    EXPECT_FALSE(is_seen(state, 3));
}

// A redirect may change host and may go from http to https, but not from https back to http, nor
// to another scheme. Upper-case schemes get the same answer.
TEST(Announcement, RedirectRule) {
    const std::vector<std::tuple<const char*, const char*, bool>> cases = {
        {"https://a.example/x", "https://b.example/y", true},
        {"http://a.example/x", "https://a.example/x", true},
        {"http://a.example/x", "http://b.example/x", true},
        {"https://a.example/x", "http://a.example/x", false},
        {"HTTPS://a.example/x", "HTTP://a.example/x", false},
        {"https://a.example/x", "ftp://a.example/x", false},
        {"http://a.example/x", "file:///etc/passwd", false},
        {"http://a.example/x", "data:text/plain,hi", false},
    };
    for (const auto& [from, to, allowed] : cases)
        EXPECT_EQ(redirect_allowed(QUrl(QString::fromLatin1(from)), QUrl(QString::fromLatin1(to))), allowed)
            << from << " -> " << to;
}

namespace {

// What one run produced. `finished` stays false if the 10 s limit ended the wait, and `found`
// stays empty if no announcement was signalled.
struct Outcome {
    bool finished = false;
    std::optional<std::pair<QString, qint64>> found;
    std::vector<std::string> debug;
    qint64 elapsed_ms = 0;
};

// Its time, 1700000000, is the value the tests pass to mark_seen() to turn this same reply into an
// old one.
constexpr const char* GOOD = R"({"text": "نسخه ۵.۷ آماده است", "updated_at_unix": 1700000000})";

// Runs one check to its end (or 10 s) on the test's event loop.
Outcome run_check(AnnouncementCheck::Options options) {
    // Static, so the folder outlasts each run and is shared by them all. The logger is made anew
    // per run, because says() counts the messages of a single run.
    static test::TempDir logs;
    auto log = AppLogger::with_private_sinks(logs / "logs", false);
    Outcome out;
    // Declared after the logger it refers to, so it is destroyed first.
    AnnouncementCheck check(std::move(options), *log);
    QEventLoop loop;
    QObject::connect(&check, &AnnouncementCheck::announcement_found, &loop,
                     [&](const QString& text, qint64 t) { out.found = std::make_pair(text, t); });
    QObject::connect(&check, &AnnouncementCheck::finished, &loop, [&] {
        out.finished = true;
        loop.quit();
    });
    // With the loop as its context, the timer is dropped when the loop goes out of scope and
    // cannot fire into a later run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    check.start();
    // A check can end inside start(). The quit() it triggers then has no effect, as the loop is
    // not running yet, and exec() would sit waiting for the 10 s timer.
    if (!check.done()) loop.exec();
    out.elapsed_ms = clock.elapsed();
    for (const auto& e : log->get_recent_logs("DEBUG", 50)) out.debug.push_back(e.message);
    return out;
}

AnnouncementCheck::Options options_for(const QUrl& url, const fs::path& state) {
    AnnouncementCheck::Options o;
    o.url = url;
    o.state_file = state;
    return o;
}

// True for exactly one message that begins with the failure prefix and contains `part`. An empty
// `part` matches whatever reason follows, which suits failures whose wording is not fixed here.
bool says(const Outcome& o, const std::string& part) {
    return o.debug.size() == 1 && o.debug[0].rfind("خطا در دریافت اعلان: ", 0) == 0 &&
           o.debug[0].find(part) != std::string::npos;
}

}  // namespace

// The state file is absent at first, so GOOD counts as new. It is then marked as seen, and the
// file is removed again before the failures, so that none of them can come up empty merely because
// the announcement was old.
TEST(AnnouncementCheckServer, ServedAnnouncementsAndFailures) {
    test::TempDir dir;
    const fs::path state = dir / "announcement_state.json";
    test::LocalHttpServer server;
    server.route("/ok", {200, GOOD});
    server.route("/missing", {404, R"({"text": "x", "updated_at_unix": 9})"});
    // A valid body under status 500 shows that the status alone is enough to fail the check.
    server.route("/error", {500, GOOD});
    server.route("/blank", {200, R"({"text": "", "updated_at_unix": 9})"});
    server.route("/html", {200, "<html>maintenance</html>"});
    server.route("/slow", test::HttpResponse(200, GOOD).delayed(3000));
    server.route("/trickle", test::HttpResponse(200, GOOD).trickled(60));
    server.route("/moved", test::HttpResponse(302).header("Location", server.url("/ok").toEncoded()));
    server.route("/to-file", test::HttpResponse(302).header("Location", "file:///etc/passwd"));
    // The target is relative and leads back to itself, so only a limit on redirects can end this
    // before the time runs out.
    server.route("/loop", test::HttpResponse(302).header("Location", "/loop"));
    // JSON allows leading spaces, so this body would parse if it were read whole; its size is the
    // only reason to refuse it.
    server.route("/huge", {200, QByteArray(int(REPLY_BYTE_LIMIT) + 1, ' ') + GOOD});
    // No length is announced here, so the excess shows only by counting the bytes as they arrive.
    server.route("/huge-unsized", test::HttpResponse(200, GOOD + QByteArray(300 * 1024, ' ')).without_length());

    // A new announcement.
    Outcome o = run_check(options_for(server.url("/ok"), state));
    ASSERT_TRUE(o.found);
    EXPECT_EQ(o.found->first, QString::fromUtf8("نسخه ۵.۷ آماده است"));
    EXPECT_EQ(o.found->second, 1700000000);
    EXPECT_TRUE(o.debug.empty());
    ASSERT_FALSE(server.requests.empty());
    EXPECT_EQ(server.requests.back().method, "GET");
    // The header is looked up by its lower-case name.
    EXPECT_EQ(server.requests.back().headers["user-agent"], "Mirvalto");

    // A redirect within http is followed.
    o = run_check(options_for(server.url("/moved"), state));
    ASSERT_TRUE(o.found);
    EXPECT_EQ(o.found->second, 1700000000);

    // Seen already: the check ends quietly.
    ASSERT_TRUE(mark_seen(state, 1700000000));
    o = run_check(options_for(server.url("/ok"), state));
    // The finished signal comes even with nothing to show, and callers rely on it to clean up
    // after the check.
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(o.debug.empty());
    fs::remove(state);

    // Failures: one debug line each, nothing found.
    struct Failure {
        const char* path;
        std::string says;
        int timeout_ms;
    };
    const std::vector<Failure> failures = {
        {"/missing", "HTTP status 404", REQUEST_TIMEOUT_MS},
        {"/error", "HTTP status 500", REQUEST_TIMEOUT_MS},
        {"/html", "parse error", REQUEST_TIMEOUT_MS},
        {"/slow", "no reply within 300 ms", 300},
        // The time limit covers the whole request, not each pause in it.
        {"/trickle", "no reply within 500 ms", 500},
        {"/to-file", "redirect refused", REQUEST_TIMEOUT_MS},
        {"/loop", "", REQUEST_TIMEOUT_MS},
        {"/huge", "larger than", REQUEST_TIMEOUT_MS},
        {"/huge-unsized", "larger than", REQUEST_TIMEOUT_MS},
    };
    for (const auto& f : failures) {
        // Options are built anew for each case, so the short limits of /slow and /trickle do not
        // carry over to the next one.
        auto options = options_for(server.url(QString::fromLatin1(f.path)), state);
        options.timeout_ms = f.timeout_ms;
        o = run_check(options);
        EXPECT_TRUE(o.finished) << f.path;
        EXPECT_FALSE(o.found) << f.path;
        EXPECT_TRUE(says(o, f.says)) << f.path << ": " << (o.debug.empty() ? "(no debug line)" : o.debug[0]);
    }
    // Nothing that could be the announcement was stored.
    EXPECT_FALSE(fs::exists(state));

    // Blank text: nothing to show, no failure either.
    o = run_check(options_for(server.url("/blank"), state));
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(o.debug.empty());
}

TEST(AnnouncementCheckServer, UnreachableAndBadAddresses) {
    test::TempDir dir;
    // A port that was just free: nobody listens there.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe afterwards leaves a number at
    // which a connection should be refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Outcome o = run_check(options_for(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), dir / "s.json"));
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(says(o, "")) << (o.debug.empty() ? "" : o.debug[0]);

    // Two schemes other than http and https, and a string without a scheme. All must end with the
    // same message, and still with the finished signal.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url"}) {
        o = run_check(options_for(QUrl(QString::fromLatin1(url)), dir / "s.json"));
        EXPECT_TRUE(o.finished) << url;
        EXPECT_TRUE(says(o, "not an http or https address")) << url;
    }
}

// Both servers offer the same announcement at /ok, so what differs between the runs is the
// certificate setting and the redirect.
TEST(AnnouncementCheckServer, HttpsIsVerifiedAndNeverLeftForHttp) {
    test::TempDir dir;
    const fs::path state = dir / "announcement_state.json";
    const test::TlsIdentity identity = test::TlsIdentity::self_signed();
    test::LocalHttpServer secure(identity);
    test::LocalHttpServer plain;
    plain.route("/ok", {200, GOOD});
    secure.route("/ok", {200, GOOD});
    secure.route("/down", test::HttpResponse(302).header("Location", plain.url("/ok").toEncoded()));
    secure.route("/across", test::HttpResponse(302).header("Location", secure.url("/ok").toEncoded()));

    // Adds the server's self-signed certificate as a root for this one check. The last run leaves
    // it out and must fail against the same server and path.
    auto trusted = [&](const char* path) {
        auto o = options_for(secure.url(QString::fromLatin1(path)), state);
        o.extra_trusted_roots = {identity.certificate};
        return o;
    };
    Outcome o = run_check(trusted("/ok"));
    ASSERT_TRUE(o.found) << (o.debug.empty() ? "" : o.debug[0]);
    o = run_check(trusted("/across"));
    EXPECT_TRUE(o.found) << (o.debug.empty() ? "" : o.debug[0]);

    // https to http: refused, and the plain server is never asked.
    o = run_check(trusted("/down"));
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(says(o, "redirect refused")) << (o.debug.empty() ? "" : o.debug[0]);
    // An empty request list shows that the redirect was refused before any connection to its
    // target, and not after the reply had come back.
    EXPECT_TRUE(plain.requests.empty());

    // A certificate nobody vouches for.
    o = run_check(options_for(secure.url("/ok"), state));
    // The state file was never written, so the missing announcement comes from the failed
    // connection and not from having been seen.
    EXPECT_FALSE(o.found);
    EXPECT_TRUE(says(o, "")) << (o.debug.empty() ? "" : o.debug[0]);
}

// Destroying a check while its request is open must cancel it without a signal. The logger and
// `found` are declared outside the inner scope, so both outlive the check.
TEST(AnnouncementCheckServer, ACheckDroppedBeforeTheReplyShowsNothing) {
    test::TempDir dir;
    test::LocalHttpServer server;
    server.route("/slow", test::HttpResponse(200, GOOD).delayed(400));
    auto log = AppLogger::with_private_sinks(dir / "logs", false);
    bool found = false;
    {
        AnnouncementCheck check(options_for(server.url("/slow"), dir / "s.json"), *log);
        QObject::connect(&check, &AnnouncementCheck::announcement_found, [&] { found = true; });
        check.start();
        QElapsedTimer t;
        t.start();
        while (server.requests.empty() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The request must have reached the server before the scope ends, otherwise the test would
        // pass without any reply being on its way.
        ASSERT_FALSE(server.requests.empty());
    }
    // Events are processed for 800 ms, twice the server's 400 ms delay, so that a late reply would
    // have time to arrive and set `found`.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 800) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(found);
}
