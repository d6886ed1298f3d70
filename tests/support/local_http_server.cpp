/*
 * Runs a listener on the loopback interface and answers requests from the routes table. A
 * connection's bytes are gathered until the header is complete; the request is then recorded, its
 * path looked up and the response sent after its delay, at once or byte by byte, before the
 * connection is closed. All of this is driven by Qt signals and timers, so the thread that made
 * the server has to run its event loop.
 */
#include "support/local_http_server.h"

#include <stdexcept>

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace mirvalto::test {

namespace {

QByteArray bio_bytes(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // Copies the bytes, so the result outlives the BIO that owns them.
    return QByteArray(data, static_cast<int>(n));
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here, because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("cannot make a certificate extension");
    // Adds a copy, so the extension made above still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
    }
    return "Status";
}

}  // namespace

TlsIdentity TlsIdentity::self_signed() {
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!pkey || !cert) throw std::runtime_error("cannot make a key");
    // Versions count from 0, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starts an hour back, so a small clock difference does not make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, pkey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert, pkey, EVP_sha256());

    BIO* cert_bio = BIO_new(BIO_s_mem());
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, cert);
    PEM_write_bio_PrivateKey(key_bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    TlsIdentity id;
    id.certificate = QSslCertificate(bio_bytes(cert_bio), QSsl::Pem);
    id.key = QSslKey(bio_bytes(key_bio), QSsl::Rsa, QSsl::Pem);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    X509_free(cert);
    EVP_PKEY_free(pkey);
    return id;
}

LocalHttpServer::LocalHttpServer() : context_(std::make_unique<QObject>()) {
    server_ = new QTcpServer(context_.get());
    // Port 0 lets the system pick a free one, which url() reads back.
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
    QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, context_.get(), [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) serve(s);
    });
}

LocalHttpServer::LocalHttpServer(const TlsIdentity& tls) : tls_(true), context_(std::make_unique<QObject>()) {
    auto* ssl = new QSslServer(context_.get());
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(tls.certificate);
    config.setPrivateKey(tls.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->setSslConfiguration(config);
    server_ = ssl;
    if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
    // For TLS this signal comes once the handshake is done, so serve() gets a socket ready for
    // HTTP.
    QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, context_.get(), [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) serve(s);
    });
}

LocalHttpServer::~LocalHttpServer() = default;

// The path follows the port directly, so it has to begin with a slash.
QUrl LocalHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(server_->serverPort())
                    .arg(path));
}

void LocalHttpServer::route(const QString& path, HttpResponse response) { routes_[path] = std::move(response); }

void LocalHttpServer::serve(QTcpSocket* socket) {
    // Shared by the successive readyRead calls, since a request may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
        *buffer += socket->readAll();
        // One answer per connection; bytes after the header, such as a request body, are not
        // recorded.
        if (*answered) return;
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        *answered = true;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        HttpRequest request;
        // "GET /a HTTP/1.1" gives "GET" and "/a"; value() yields an empty string where a part is
        // missing.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            // Splits at the first colon, so a value like "localhost:80" stays whole. A repeated
            // name keeps its last value.
            const int colon = lines[i].indexOf(':');
            if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        requests.push_back(request);
        // The match is exact and includes any query: "/a?x=1" does not find the route "/a".
        const auto it = routes_.find(QString::fromUtf8(request.path));
        HttpResponse r;
        if (it != routes_.end()) r = it->second;
        else {
            r.status = 404;
            r.body = "not here";
        }
        QPointer<QTcpSocket> guard(socket);
        // The response is captured by value, so a later route() call cannot alter an answer
        // already waiting. With the socket as context, the timer lapses when the socket is
        // deleted.
        QTimer::singleShot(r.delay_ms, socket, [this, guard, r] {
            if (guard) respond(guard, r);
        });
    });
}

void LocalHttpServer::respond(QTcpSocket* socket, const HttpResponse& r) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason_of(r.status) + "\r\n";
    for (const auto& h : r.headers) head += h.first + ": " + h.second + "\r\n";
    if (r.send_length) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (r.trickle_ms <= 0) {
        socket->write(r.body);
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
        return;
    }
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    QPointer<QTcpSocket> guard(socket);
    // The body is copied because r is gone by the time the timer fires.
    QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, sent, body = r.body] {
        if (!guard) return;
        // The close takes a tick of its own: 3 bytes at 10 ms go out at 10, 20 and 30, and the
        // connection closes at 40.
        if (*sent >= body.size()) {
            timer->stop();
            guard->disconnectFromHost();
            return;
        }
        guard->write(body.mid((*sent)++, 1));
    });
    timer->start(r.trickle_ms);
}

}  // namespace mirvalto::test
