#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

class CallQueue;
class QNetworkAccessManager;
class QNetworkReply;

// Sends the queued calls to the directory through the call-upload form,
// one at a time and oldest first. A call leaves the queue only after the
// directory answered 2xx; a refusal that can never pass (any other 4xx or
// a redirect) moves it to the rejected folder with the directory's reason;
// 408, 429, 5xx and network failures keep it and try again later, waiting
// longer after each failure (or as long as Retry-After asks).
class CallUploader : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QUrl url;       // the form's address (…/api/call-upload)
        QByteArray key; // the uploader key, sent as the form's `key`
        int firstRetryMs = 2000;
        int maxRetryMs = 60000;
        int timeoutMs = 60000;
    };

    CallUploader(CallQueue &queue, const Settings &settings, QObject *parent = nullptr);
    ~CallUploader() override;

    // Looks at the queue again (a call was queued); sends when not busy
    // and not waiting for a retry.
    void kick();
    // Drops a request in flight; its call stays queued.
    void stop();

Q_SIGNALS:
    void uploaded(const QString &name);
    void rejected(const QString &name, const QString &reason);
    void deferred(const QString &name, const QString &reason, int retryInMs);

private:
    void sendNext();
    void finished(QNetworkReply *reply);
    void setAside(const QString &name, const QString &reason);
    void retryLater(const QString &name, const QString &reason, int retryAfterS);

    CallQueue &m_queue;
    Settings m_settings;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QString m_sending;
    // Calls whose file would not leave the queue (taken, or refused for
    // good): never sent again in this run.
    QSet<QString> m_skip;
    QTimer m_retry;
    int m_nextDelayMs = 0;
    bool m_stopped = false;
};
