#include "core/httpclient.h"

#include "core/appconfig.h"
#include "core/jsonsyntax.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

const QByteArray kFormContentType = QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8");
const QByteArray kUserAgent = QByteArrayLiteral("Talvex/" TALVEX_VERSION);
constexpr int kTransferTimeoutMs = 30000;

// Qt turns an HTTP error status into a reply error: 4xx mostly into content
// errors, 400 and 418 into ProtocolInvalidOperationError, 407 into a proxy
// error, 5xx into server errors. Those answers arrived whole and are read
// like any other. Every other error after the status line arrived means the
// transfer itself broke (connection closed mid-body, timeout, TLS, a
// malformed answer), so the body is not the answer the server meant, even
// when the bytes that did arrive happen to parse.
bool transferBroke(QNetworkReply::NetworkError error, int statusCode)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return false;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return statusCode != 407;
    default:
        break;
    }
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return !statusError;
}

} // namespace

QString HttpResponse::describe() const
{
    if (!succeeded())
        return QStringLiteral("failure(%1)").arg(error);
    const QByteArray compact = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
        : value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                          : body;
    return QStringLiteral("success(status %1, %2)").arg(statusCode).arg(QString::fromUtf8(compact));
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    // A redirect may only stay on the same origin: the key header must not
    // follow a redirect to another host or down to plain http.
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_manager->setTransferTimeout(kTransferTimeoutMs);
}

HttpClient::~HttpClient() = default;

void HttpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(conf);
}

QByteArray HttpClient::encodeForm(const FormParameters &parameters)
{
    static const QByteArray keep = QByteArrayLiteral("/?");
    QByteArray body;
    for (const auto &[key, value] : parameters) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key, keep);
        body += '=';
        body += QUrl::toPercentEncoding(value, keep);
    }
    return body;
}

bool HttpClient::parseJson(const QByteArray &body, QJsonValue *out, QString *error)
{
    // Qt's parser takes some texts that are not JSON; the grammar is checked
    // first so that every reader refuses the same bodies.
    const QByteArrayView text = JsonSyntax::withoutByteOrderMark(body);
    if (!JsonSyntax::isValid(text)) {
        if (error)
            *error = QStringLiteral("The data couldn't be read because it isn't valid JSON.");
        return false;
    }
    if (!out)
        return true;
    // QJsonDocument only holds arrays and objects; wrapping the body in an
    // array lets it read a bare scalar too.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped += '[';
    wrapped += text;
    wrapped += ']';
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (error) {
            *error = parseError.error != QJsonParseError::NoError
                ? QStringLiteral("The data couldn't be read because it isn't valid JSON (%1).").arg(parseError.errorString())
                : QStringLiteral("The data couldn't be read because it isn't valid JSON.");
        }
        return false;
    }
    if (out)
        *out = doc.array().at(0);
    return true;
}

void HttpClient::get(const QUrl &url, const HttpHeaderList &headers, Completion done, QObject *context,
                     Body body)
{
    send(url, QByteArrayLiteral("GET"), {}, headers, std::move(done), context, body);
}

void HttpClient::postForm(const QUrl &url, const FormParameters &parameters,
                          const HttpHeaderList &headers, Completion done, QObject *context, Body body)
{
    send(url, QByteArrayLiteral("POST"), encodeForm(parameters), headers, std::move(done), context, body);
}

void HttpClient::send(const QUrl &url, const QByteArray &method, const QByteArray &body,
                      const HttpHeaderList &headers, Completion done, QObject *context, Body use)
{
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    QPointer<HttpClient> self(this);
    auto finish = [done = std::move(done), guard, hasContext, self, url](const HttpResponse &response) {
        if (self && self->m_observer)
            self->m_observer(url, response);
        if (hasContext && guard.isNull())
            return;
        if (done)
            done(response);
    };

    // Headers carry the API key: never send them in clear text off this machine.
    if (!headers.isEmpty() && url.scheme() == QLatin1String("http")
        && !AppConfig::isLoopbackHost(url.host())) {
        HttpResponse refused;
        refused.error = QStringLiteral("Refused to send credentials over plain http to %1").arg(url.host());
        QTimer::singleShot(0, this, [finish, refused] { finish(refused); });
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        request.setRawHeader(QByteArrayLiteral("Content-Type"), kFormContentType);
        reply = m_manager->post(request, body);
    } else {
        reply = m_manager->get(request);
    }

    // Guard against an endless or huge body: stop reading past the limit.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxBodyBytes)
            reply->abort();
    });

    connect(reply, &QNetworkReply::finished, this, [reply, finish, use] {
        reply->deleteLater();
        HttpResponse response;
        response.body = reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        response.statusCode = status.isValid() ? status.toInt() : 0;

        if (response.statusCode == 0) {
            // No HTTP answer at all: a transport failure.
            response.error = reply->errorString();
            if (response.error.isEmpty())
                response.error = QStringLiteral("No answer from the server.");
        } else if (response.body.size() > maxBodyBytes || reply->error() == QNetworkReply::OperationCanceledError) {
            response.error = QStringLiteral("The answer was too large or was cut off.");
        } else if (transferBroke(reply->error(), response.statusCode)) {
            response.error = reply->errorString();
        } else if (response.body.isEmpty()) {
            if (response.statusCode == 204 || response.statusCode == 205)
                response.value = QJsonValue(QJsonValue::Null);
            else
                response.error = QStringLiteral("The data couldn't be read because it is empty (HTTP %1).").arg(response.statusCode);
        } else {
            QString parseError;
            QJsonValue *parsed = use == Body::Parsed ? &response.value : nullptr;
            if (!parseJson(response.body, parsed, &parseError))
                response.error = parseError;
            else if (!parsed)
                response.value = QJsonValue(QJsonValue::Undefined);
        }
        finish(response);
    });
}
