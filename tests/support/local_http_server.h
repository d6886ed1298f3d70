#pragma once
// A small HTTP (or HTTPS) server in the test process, on 127.0.0.1 and a free
// port, answering each path with a response set up by the test.
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace mirvalto::test {

struct HttpResponse {
    HttpResponse(int status_code = 200, QByteArray body_bytes = {})
        : status(status_code), body(std::move(body_bytes)) {}
    HttpResponse& header(const QByteArray& name, const QByteArray& value) {
        headers.append({name, value});
        return *this;
    }
    HttpResponse& delayed(int ms) {
        delay_ms = ms;
        return *this;
    }
    HttpResponse& without_length() {
        send_length = false;
        return *this;
    }
    HttpResponse& trickled(int ms) {
        trickle_ms = ms;
        return *this;
    }

    int status;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // besides Content-Length and Connection
    int delay_ms = 0;          // before the first byte is sent
    bool send_length = true;   // false: the body ends where the connection ends
    int trickle_ms = 0;        // > 0: the body goes out one byte every this many ms
};

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
};

// A certificate made for 127.0.0.1 and localhost, signed by its own key.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
    static TlsIdentity self_signed();
};

class LocalHttpServer {
public:
    LocalHttpServer();                              // http://
    explicit LocalHttpServer(const TlsIdentity& tls);  // https://
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    QUrl url(const QString& path) const;
    // Paths without a route get 404.
    void route(const QString& path, HttpResponse response);

    std::vector<HttpRequest> requests;

private:
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const HttpResponse& r);

    bool tls_ = false;
    std::unique_ptr<QObject> context_;
    QTcpServer* server_ = nullptr;
    std::map<QString, HttpResponse> routes_;
};

}  // namespace mirvalto::test
