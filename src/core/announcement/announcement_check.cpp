/*
 * Fetches one announcement over HTTP and reports it only if the state file does not already cover
 * its time. start() wires the reply's signals to the slots, which check each redirect, watch the
 * size and collect the body until on_finished judges the whole reply. All slots share done_ and
 * reply_: once an outcome is reached, done_ is set and the reply dropped, so late signals change
 * nothing. Failures go through fail(), which logs and then ends in finish().
 */
#include "core/announcement/announcement_check.h"

#include <algorithm>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "core/logging/logger.h"

namespace mirvalto::announcement {

namespace {
bool is_web_scheme(const QUrl& u) {
    const QString s = u.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}
}  // namespace

bool redirect_allowed(const QUrl& from, const QUrl& to) {
    if (!to.isValid() || to.host().isEmpty() || !is_web_scheme(to)) return false;
    return !(from.scheme().toLower() == QLatin1String("https") && to.scheme().toLower() != QLatin1String("https"));
}

AnnouncementCheck::AnnouncementCheck(Options options, AppLogger& log, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        fail("no reply within " + std::to_string(options_.timeout_ms) + " ms");
    });
}

AnnouncementCheck::~AnnouncementCheck() {
    // Set before the reply is dropped, so that nothing can report an outcome or emit finished()
    // from a half-destroyed object.
    done_ = true;
    drop_reply();
}

void AnnouncementCheck::start() {
    if (started_) return;
    started_ = true;
    current_url_ = options_.url;
    if (!current_url_.isValid() || current_url_.host().isEmpty() || !is_web_scheme(current_url_)) {
        // This path emits finished() before start() returns, so listeners must be connected before
        // start() is called.
        fail("not an http or https address: " + options_.url.toString().toStdString());
        return;
    }
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(current_url_);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mirvalto"));
    // Every redirect is looked at here (redirect_allowed) before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(options_.redirect_limit);
    request.setTransferTimeout(options_.timeout_ms);
    if (!options_.extra_trusted_roots.isEmpty()) {
        // Starting from the default configuration keeps the usual roots; the extra ones are added
        // to them.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(options_.extra_trusted_roots);
        request.setSslConfiguration(ssl);
    }
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::redirected, this, &AnnouncementCheck::on_redirected);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &AnnouncementCheck::on_meta_data);
    connect(reply_, &QNetworkReply::readyRead, this, &AnnouncementCheck::on_ready_read);
    connect(reply_, &QNetworkReply::finished, this, &AnnouncementCheck::on_finished);
    // The transfer timeout set above only notices a stalled connection. This timer bounds the
    // total time, so a server that keeps sending a few bytes is cut off too.
    deadline_.start(options_.timeout_ms);
}

void AnnouncementCheck::on_redirected(const QUrl& target) {
    if (done_ || !reply_) return;
    // A target may be relative, so it is resolved against the latest hop and not against the first
    // address.
    const QUrl next = current_url_.resolved(target);
    if (!redirect_allowed(current_url_, next)) {
        fail("redirect refused: " + current_url_.toString().toStdString() + " -> " + next.toString().toStdString());
        return;
    }
    current_url_ = next;
    body_.clear();
    // Under the user-verified policy the request waits for this signal; without it the redirect
    // would not be followed.
    emit reply_->redirectAllowed();
}

void AnnouncementCheck::on_meta_data() {
    if (done_ || !reply_) return;
    // An early way out when the server announces its size. The header may be absent, so take_body
    // still counts the bytes.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > static_cast<qint64>(options_.body_limit))
        fail("the reply is larger than " + std::to_string(options_.body_limit) + " bytes");
}

void AnnouncementCheck::on_ready_read() {
    if (done_ || !reply_) return;
    take_body();
}

bool AnnouncementCheck::take_body() {
    // Read in steps so that an endless body is cut off at the limit.
    while (reply_ && reply_->bytesAvailable() > 0) {
        // One byte more than fits is asked for, which is enough to prove the body too long. With a
        // limit of 65536 and 65000 bytes held, at most 537 are read.
        const qint64 room = static_cast<qint64>(options_.body_limit) - body_.size() + 1;
        body_ += reply_->read(std::max<qint64>(room, 1));
        if (static_cast<std::size_t>(body_.size()) > options_.body_limit) {
            fail("the reply is larger than " + std::to_string(options_.body_limit) + " bytes");
            return false;
        }
    }
    return true;
}

void AnnouncementCheck::on_finished() {
    if (done_ || !reply_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400) {
        // A redirect the network layer would not follow itself (to another scheme).
        const QUrl target = current_url_.resolved(reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        fail("redirect refused: " + current_url_.toString().toStdString() + " -> " + target.toString().toStdString());
        return;
    }
    // Tested before error(), because Qt also reports statuses such as 404 as errors and the plain
    // number makes the clearer log line.
    if (status.isValid() && status.toInt() != 200) {
        fail("HTTP status " + std::to_string(status.toInt()));
        return;
    }
    if (reply_->error() != QNetworkReply::NoError) {
        fail(reply_->errorString().toStdString());
        return;
    }
    if (!status.isValid()) {
        fail("no HTTP status in the reply");
        return;
    }
    // Bytes may still be waiting when the reply finishes. On false, take_body has already called
    // fail().
    if (!take_body()) return;
    const ParsedReply parsed = parse_reply(body_.toStdString());
    if (!parsed.error.empty()) {
        fail(parsed.error);
        return;
    }
    if (!parsed.announcement || is_seen(options_.state_file, parsed.announcement->updated_at_unix)) {
        finish();
        return;
    }
    const Announcement a = *parsed.announcement;
    // The steps of finish() are repeated here because announcement_found must be emitted before
    // finished(), with done() already true for its receivers.
    done_ = true;
    deadline_.stop();
    drop_reply();
    emit announcement_found(QString::fromStdString(a.text), static_cast<qint64>(a.updated_at_unix));
    emit finished();
}

void AnnouncementCheck::fail(const std::string& why) {
    if (done_) return;
    log_.debug("خطا در دریافت اعلان: " + why);
    finish();
}

void AnnouncementCheck::finish() {
    if (done_) return;
    done_ = true;
    deadline_.stop();
    drop_reply();
    emit finished();
}

// abort() can emit finished() at once, so reply_ is cleared and the signals are cut first;
// otherwise on_finished would be entered again. deleteLater() is used because this often runs
// inside one of the reply's own signals.
void AnnouncementCheck::drop_reply() {
    if (!reply_) return;
    QNetworkReply* r = reply_;
    reply_ = nullptr;
    r->disconnect(this);
    r->abort();
    r->deleteLater();
}

}  // namespace mirvalto::announcement
