/*
 * Checks a directory address and key live in two steps. AppConfig validation comes first, then an
 * unkeyed GET of the health URL, then a keyed GET of the country list. Both requests go through
 * this object's own QNetworkAccessManager, with a fixed transfer timeout and redirects not
 * followed. Only one reply is in flight at a time, held in m_reply, and finish() takes the stored
 * callback out so it runs at most once per check. Status 0 means no HTTP answer arrived and is
 * turned into a sentence by transportCause.
 */
#include "directory/directoryprobe.h"

#include "core/appconfig.h"
#include "core/httpclient.h"
#include "directory/endpoints.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString hostAndPort(const QUrl &url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1:%2").arg(url.host()).arg(port);
}

} // namespace

DirectoryProbe::DirectoryProbe(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

QUrl DirectoryProbe::healthUrl(const QUrl &apiBaseUrl)
{
    return apiBaseUrl.resolved(QUrl(QStringLiteral("/healthz")));
}

QString DirectoryProbe::transportCause(int networkError, const QString &where)
{
    // The int comes from a reply's error(); codes not listed fall to the default sentence, which
    // shows the raw number.
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Nothing answers at %1: the directory is not running there, or the port is wrong.").arg(where);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The computer name in %1 cannot be found.").arg(where);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // With kTimeoutMs at 10000 the integer division gives "10 seconds".
        return QStringLiteral("%1 did not answer within %2 seconds.").arg(where).arg(kTimeoutMs / 1000);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("%1 closed the connection without answering.").arg(where);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The secure connection to %1 failed: its certificate is not trusted.").arg(where);
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("This computer has no network path to %1.").arg(where);
    default:
        return QStringLiteral("%1 could not be reached (network error %2).").arg(where).arg(networkError);
    }
}

QNetworkReply *DirectoryProbe::send(const QUrl &url, const QString &apiKey)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // With manual redirects a 3xx comes back as its own status and is reported below as an HTTP
    // error, so the keyed request is not sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The health check passes an empty key, so that request carries no key header.
    if (!apiKey.isEmpty())
        request.setRawHeader(QByteArrayLiteral("TX-API-KEY"), apiKey.toUtf8());
    return m_manager->get(request);
}

void DirectoryProbe::check(const QUrl &apiBaseUrl, const QString &apiKey, Done done)
{
    // A running check is dropped. Disconnecting first keeps abort()'s finished signal from
    // reaching the old lambda, which would otherwise call finish with the new callback.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_done = std::move(done);

    // The same rules as the app's start: the key only travels encrypted
    // beyond this machine.
    AppConfig config;
    config.apiBaseUrl = apiBaseUrl;
    // The placeholder key lets validate() judge the address alone, so an address problem is
    // reported before a missing key.
    config.apiKey = apiKey.isEmpty() ? QStringLiteral("-") : apiKey;
    if (const QString problem = config.validate(); !problem.isEmpty()) {
        finish({false, QStringLiteral("This address cannot be used: %1.").arg(problem)});
        return;
    }
    // A key made only of spaces is reported as missing here too.
    if (apiKey.trimmed().isEmpty()) {
        finish({false, QStringLiteral("Enter the directory's API key (its operator gives it to you).")});
        return;
    }

    const QString where = hostAndPort(apiBaseUrl);
    m_reply = send(healthUrl(apiBaseUrl), QString());
    connect(m_reply, &QNetworkReply::finished, this, [this, apiBaseUrl, apiKey, where] {
        // The reply is taken out of m_reply before finish(), so a check started from inside the
        // callback finds nothing to abort. deleteLater keeps the reply readable until the event
        // loop runs.
        QNetworkReply *health = m_reply;
        m_reply = nullptr;
        health->deleteLater();
        // A reply without a status attribute reads as 0, meaning no HTTP answer came at all.
        const int status = health->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0) {
            finish({false, transportCause(health->error(), where)});
            return;
        }
        if (status != 200) {
            finish({false, QStringLiteral("%1 answers, but not as a Talvex directory (HTTP %2 for its health check).")
                               .arg(where).arg(status)});
            return;
        }
        // The keyed URL is built exactly as Endpoints builds it for the app, from this base and
        // key.
        const Endpoints endpoints(apiBaseUrl, apiKey);
        m_reply = send(endpoints.countryListUrl, apiKey);
        connect(m_reply, &QNetworkReply::finished, this, [this, where] {
            QNetworkReply *keyed = m_reply;
            m_reply = nullptr;
            keyed->deleteLater();
            const int code = keyed->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = keyed->readAll();
            // The order matters: transport failures first, then key refusal, a missing API, rate
            // limiting and other statuses. Only a 200 body is checked for JSON.
            if (code == 0)
                finish({false, transportCause(keyed->error(), where)});
            else if (code == 401 || code == 403)
                finish({false, QStringLiteral("The directory refuses this API key.")});
            else if (code == 404)
                finish({false, QStringLiteral("The directory answers, but has no API at this address: "
                                              "check the path (usually ending in /API/).")});
            else if (code == 429)
                finish({false, QStringLiteral("The directory is busy (too many requests); try again in a moment.")});
            else if (code != 200)
                finish({false, QStringLiteral("The directory answered with an error (HTTP %1).").arg(code)});
            else if (!HttpClient::parseJson(body, nullptr, nullptr))
                finish({false, QStringLiteral("The answer at this address is not a directory's (not JSON).")});
            else
                finish({true, {}});
        });
    });
}

void DirectoryProbe::finish(const Result &result)
{
    // Moving the callback out and clearing m_done before calling makes a second finish do nothing,
    // and lets the callback start a new check that stores its own.
    Done done = std::move(m_done);
    m_done = {};
    if (done)
        done(result);
}
