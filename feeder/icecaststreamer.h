#pragma once

#include "feeder/feederoptions.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

class AudioCapture;
class Mp3Encoder;
class QTcpSocket;

// talvex-feeder --icecast: the capture, continuously (no squelch), encoded to MP3
// and sent live to an Icecast mount as its source client (an HTTP PUT with
// the source password as basic authentication). While the mount cannot be
// reached the audio is dropped (a live stream has no past to catch up) and
// the connection is tried again every few seconds.
class IcecastStreamer : public QObject
{
    Q_OBJECT
public:
    explicit IcecastStreamer(const FeederOptions &options, QObject *parent = nullptr);
    ~IcecastStreamer() override;

    bool start(QString *error);
    void stop();

    bool isLive() const { return m_live; }

Q_SIGNALS:
    void failed(const QString &reason);
    void liveChanged(bool live);

private:
    void connectToMount();
    void onConnected();
    void onReadyRead();
    void onGone();
    void retryLater(const QByteArray &why);
    void takeSamples(const float *samples, qsizetype count);

    FeederOptions m_options;
    AudioCapture *m_capture = nullptr;
    std::unique_ptr<Mp3Encoder> m_encoder;
    QTcpSocket *m_socket = nullptr;
    QTimer m_retry;
    QByteArray m_reply;
    QByteArray m_lastProblem;
    QByteArray m_mp3;
    std::vector<float> m_pending;
    bool m_live = false;
    bool m_stopped = false;
};
