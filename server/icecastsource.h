#pragma once

#include "streammount.h"

#include <QElapsedTimer>
#include <QObject>
#include <QUrl>
#include <memory>

class QTcpSocket;
class QTimer;

// A source client for one Icecast 2.4 mount: HTTP PUT with the source
// password, then MP3 frames at the pace they play, a little ahead (so
// listeners get a burst and Icecast's queue never grows). When Icecast
// refuses the mount (another source holds it) or the connection drops, it
// tries again a few seconds later, so a second publishing instance stands
// by until the first one goes.
class IcecastSource : public QObject
{
    Q_OBJECT
public:
    // What a source sends: one frame after another.
    class Audio
    {
    public:
        virtual ~Audio() = default;
        // Ice-Bitrate; 0 leaves it out.
        virtual int bitrateKbps() const = 0;
        // How far ahead of the clock the frames go.
        virtual qint64 leadUs() const { return 1000000; }
        // Icecast took the mount: the audio starts now...
        virtual void begin() = 0;
        // ...and ends here, when the mount is lost.
        virtual void end() {}
        virtual QByteArray nextFrame(qint64 *durationUs) = 0;
    };

    // A clip over and over.
    IcecastSource(const QUrl &server, const QString &mountPath, std::shared_ptr<StreamMount> clip,
                  const QByteArray &password, QObject *parent = nullptr);
    IcecastSource(const QUrl &server, const QString &mountPath, std::unique_ptr<Audio> audio, const QString &name,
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
    std::unique_ptr<Audio> m_audio;
    QByteArray m_name;
    QByteArray m_password;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_pace;
    QTimer *m_retry;
    QByteArray m_reply;
    QByteArray m_lastRefusal; // the last refusal or connection error, said once
    QElapsedTimer m_clock;
    qint64 m_sentUs = 0;
    bool m_live = false;
};
