#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Checks a directory's address and API key live, the way the first-run page
// and Settings need it: the directory's health check (/healthz, no key) must
// answer, then one request with the key (the country list) must be accepted.
// Every failure comes back as one plain sentence a person can act on.
class DirectoryProbe : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool ok = false;
        QString cause; // empty when ok
    };
    using Done = std::function<void(const Result &)>;

    explicit DirectoryProbe(QObject *parent = nullptr);

    // `done` runs exactly once, on this object's thread, unless the probe is
    // destroyed first. A second check while one runs replaces it.
    void check(const QUrl &apiBaseUrl, const QString &apiKey, Done done);

    // Where the health check of a directory at `apiBaseUrl` is asked.
    static QUrl healthUrl(const QUrl &apiBaseUrl);
    // The plain sentence for a reply that failed before any HTTP answer
    // (refused, unknown host, timeout, certificate), naming `where`.
    static QString transportCause(int networkError, const QString &where);

    static constexpr int kTimeoutMs = 10000;

private:
    void finish(const Result &result);
    QNetworkReply *send(const QUrl &url, const QString &apiKey);

    QNetworkAccessManager *m_manager;
    QNetworkReply *m_reply = nullptr;
    Done m_done;
};
