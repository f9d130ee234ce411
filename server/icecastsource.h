#pragma once

#include "streammount.h"

#include <QElapsedTimer>
#include <QObject>
#include <QUrl>
#include <memory>

class QTcpSocket;
class QTimer;

// A source client for one Icecast 2.4 mount: HTTP PUT with the source
// password, then the clip's MP3 frames over and over at the pace they play
// (a one-second head start, so listeners get a burst and Icecast's queue
// never grows). When Icecast refuses the mount (another source holds it) or
// the connection drops, it tries again a few seconds later, so a second
// publishing instance stands by until the first one goes.
class IcecastSource : public QObject
{
    Q_OBJECT
public:
    IcecastSource(const QUrl &server, const QString &mountPath, std::shared_ptr<StreamMount> audio,
                  const QByteArray &password, QObject *parent = nullptr);
    ~IcecastSource() override;

    void start();
    bool isLive() const { return m_live; }
    QString mountPath() const { return m_mountPath; }

    static constexpr int kRetryMs = 3000;

Q_SIGNALS:
    void liveChanged(bool live);

private:
    void onConnected();
    void onReadyRead();
    void onGone();
    void retryLater();
    void sendDue();

    QUrl m_server;
    QString m_mountPath;
    std::shared_ptr<StreamMount> m_audio;
    QByteArray m_password;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_pace;
    QTimer *m_retry;
    QByteArray m_reply;
    QByteArray m_lastRefusal; // the last refusal or connection error, said once
    QElapsedTimer m_clock;
    qint64 m_sentUs = 0;
    int m_nextFrame = 0;
    bool m_live = false;
};
