#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

class QNetworkAccessManager;
class QSslCertificate;

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;
// Form parameters; std::map keeps the keys in ascending order, which is the
// order they are sent in.
using FormParameters = std::map<QString, QString>;

// One answer of the HTTP client. Either `value` holds the parsed JSON body
// (any JSON value, also a bare scalar; null for 204/205 without a body) and
// `error` is empty, or `error` describes a transport failure or a body that
// is empty or not JSON. `body` is whatever bytes arrived in both cases. A
// request made with Body::Checked leaves `value` undefined: its reader scans
// the body itself, which the client has only checked to be JSON.
struct HttpResponse
{
    QJsonValue value;
    QByteArray body;
    QString error;
    int statusCode = 0; // 0 when no HTTP answer arrived

    bool succeeded() const { return error.isEmpty(); }
    // A one-line description for the debug console.
    QString describe() const;
};

// Asynchronous GET and form-POST requests with exactly one completion per
// request, always on the thread the client lives in (the main thread).
// Status codes are not judged: an error status with a JSON body is a success.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const HttpResponse &)>;
    // What the client does with an answer's body: parse it into `value`, or
    // only check that it is JSON (for readers that scan the body themselves,
    // so that no body is parsed twice).
    enum class Body { Parsed, Checked };

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // `context`, when given, bounds the completion: it is dropped if the
    // context is destroyed first. Without one the completion always runs.
    void get(const QUrl &url, const HttpHeaderList &headers, Completion done,
             QObject *context = nullptr, Body body = Body::Parsed);
    void postForm(const QUrl &url, const FormParameters &parameters,
                  const HttpHeaderList &headers, Completion done, QObject *context = nullptr,
                  Body body = Body::Parsed);

    // Sees every finished request's answer before its completion runs (also
    // when the completion is dropped with its context): the app's message
    // area learns from it whether the directory can be reached.
    using Observer = std::function<void(const QUrl &url, const HttpResponse &response)>;
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // Extra trusted CAs (tests against a local TLS server).
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    // The form body: keys ascending, "key=value" joined by "&", UTF-8 bytes
    // percent-encoded except ASCII letters, digits and "-._~/?".
    static QByteArray encodeForm(const FormParameters &parameters);
    // Parses any JSON value, also a top-level scalar. False on anything else.
    // Without `out` the body is only checked.
    static bool parseJson(const QByteArray &body, QJsonValue *out, QString *error);

    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

private:
    void send(const QUrl &url, const QByteArray &method, const QByteArray &body,
              const HttpHeaderList &headers, Completion done, QObject *context, Body use);

    QNetworkAccessManager *m_manager;
    Observer m_observer;
};
