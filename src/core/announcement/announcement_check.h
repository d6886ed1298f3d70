#pragma once
// The one network request of the program: the announcement of the web site,
// fetched once after start-up. It runs asynchronously on the caller's event
// loop; every failure ends it with a debug line and nothing else.
#include <cstddef>
#include <filesystem>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "core/announcement/announcement.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace mirvalto {

class AppLogger;

namespace announcement {

inline constexpr int REQUEST_TIMEOUT_MS = 4000;
inline constexpr int REDIRECT_LIMIT = 5;

// A redirect is followed only to http or https, and never from https to http.
bool redirect_allowed(const QUrl& from, const QUrl& to);

class AnnouncementCheck : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl url;                               // the announcement address setting
        std::filesystem::path state_file;       // announcement_state.json
        int timeout_ms = REQUEST_TIMEOUT_MS;    // for the whole request, redirects included
        std::size_t body_limit = REPLY_BYTE_LIMIT;
        int redirect_limit = REDIRECT_LIMIT;
        // Roots trusted besides the system's (a test's own server).
        QList<QSslCertificate> extra_trusted_roots;
    };

    AnnouncementCheck(Options options, AppLogger& log, QObject* parent = nullptr);
    // A request still under way is dropped unanswered.
    ~AnnouncementCheck() override;

    // Sends the request and returns at once. Only the first call does anything.
    void start();
    bool done() const { return done_; }

signals:
    // A new announcement: one the user has not confirmed yet.
    void announcement_found(const QString& text, qint64 updated_at_unix);
    // After every outcome, once.
    void finished();

private:
    void on_redirected(const QUrl& target);
    void on_meta_data();
    void on_ready_read();
    void on_finished();
    bool take_body();
    void fail(const std::string& why);
    void finish();
    void drop_reply();

    Options options_;
    AppLogger& log_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    QUrl current_url_;
    QByteArray body_;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace announcement
}  // namespace mirvalto
