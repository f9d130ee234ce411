#include "icecastsource.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcIcecast, "talvex.server.icecast", QtWarningMsg)

namespace {
// Frames go out a few times a second, well within the head start: a
// publisher of a hundred mounts wakes up 500 times a second, not 2000.
constexpr int kTickMs = 200;
// Kernel buffers filling up means Icecast stopped reading: start over.
constexpr qint64 kMaxUnsentBytes = 256 * 1024;

class LoopingClip : public IcecastSource::Audio
{
public:
    explicit LoopingClip(std::shared_ptr<StreamMount> clip)
        : m_clip(std::move(clip))
    {
    }
    int bitrateKbps() const override { return m_clip->audio().bitrateKbps(); }
    void begin() override { m_next = 0; }
    QByteArray nextFrame(qint64 *durationUs) override
    {
        *durationUs = m_clip->frameDurationUs(m_next);
        const QByteArray frame = m_clip->frameBytes(m_next);
        m_next = (m_next + 1) % m_clip->frameCount();
        return frame;
    }

private:
    std::shared_ptr<StreamMount> m_clip;
    int m_next = 0;
};

// A header value: one line of printable text.
QByteArray headerText(const QString &text)
{
    QByteArray out = text.simplified().left(200).toUtf8();
    for (char &c : out) {
        if (uchar(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return out;
}

} // namespace

IcecastSource::IcecastSource(const QUrl &server, const QString &mountPath, std::shared_ptr<StreamMount> clip,
                             const QByteArray &password, QObject *parent)
    : IcecastSource(server, mountPath, std::make_unique<LoopingClip>(std::move(clip)),
                    QStringLiteral("Talvex demo feed"), password, parent)
{
}

IcecastSource::IcecastSource(const QUrl &server, const QString &mountPath, std::unique_ptr<Audio> audio,
                             const QString &name, const QByteArray &password, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_mountPath(mountPath)
    , m_audio(std::move(audio))
    , m_name(headerText(name))
    , m_password(password)
    , m_pace(new QTimer(this))
    , m_retry(new QTimer(this))
{
    m_pace->setTimerType(Qt::PreciseTimer);
    m_pace->setInterval(kTickMs);
    connect(m_pace, &QTimer::timeout, this, &IcecastSource::sendDue);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &IcecastSource::start);
}

IcecastSource::~IcecastSource()
{
    if (m_live)
        m_audio->end();
}

void IcecastSource::start()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    m_reply.clear();
    connect(m_socket, &QTcpSocket::connected, this, &IcecastSource::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &IcecastSource::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &IcecastSource::onGone);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &IcecastSource::onGone);
    m_socket->connectToHost(m_server.host(), quint16(m_server.port(80)));
}

void IcecastSource::onConnected()
{
    const QByteArray host = m_server.host().toUtf8() + ':' + QByteArray::number(m_server.port(80));
    // HTTP/1.0: Icecast answers at once instead of waiting for a body length.
    QByteArray head = "PUT " + m_mountPath.toUtf8() + " HTTP/1.0\r\nHost: " + host
        + "\r\nAuthorization: Basic " + ("source:" + m_password).toBase64()
        + "\r\nContent-Type: audio/mpeg\r\nIce-Public: 0\r\nIce-Name: " + m_name + "\r\n";
    if (m_audio->bitrateKbps() > 0)
        head += "Ice-Bitrate: " + QByteArray::number(m_audio->bitrateKbps()) + "\r\n";
    head += "User-Agent: talvex-directory\r\n\r\n";
    m_socket->write(head);
}

void IcecastSource::onReadyRead()
{
    if (m_live) {
        m_socket->readAll(); // nothing more is expected
        return;
    }
    m_reply += m_socket->readAll();
    const qsizetype end = m_reply.indexOf("\r\n\r\n");
    if (end < 0 && m_reply.size() < 8192)
        return;
    const QByteArray status = m_reply.left(m_reply.indexOf("\r\n"));
    if (!status.startsWith("HTTP/1.") || status.mid(9, 3) != "200") {
        // The status line only: the rest may echo what we sent. A standby
        // hears the same refusal ("mountpoint in use") every few seconds:
        // said once, until it changes.
        if (status != m_lastRefusal)
            qCWarning(lcIcecast) << "Icecast refused" << m_mountPath << ":" << status;
        m_lastRefusal = status;
        retryLater(); // first, so the close that abort() reports is not taken for a failure
        m_socket->abort();
        return;
    }
    m_live = true;
    m_lastRefusal.clear();
    m_clock.start();
    m_sentUs = 0;
    m_audio->begin();
    sendDue();
    m_pace->start();
    Q_EMIT liveChanged(true);
}

void IcecastSource::onGone()
{
    if (!m_socket || m_retry->isActive())
        return;
    if (m_live) {
        qCWarning(lcIcecast) << "lost the Icecast mount" << m_mountPath << ":" << m_socket->errorString();
    } else {
        // Icecast unreachable: said once, like a refusal.
        const QByteArray why = m_socket->errorString().toUtf8();
        if (why != m_lastRefusal)
            qCWarning(lcIcecast) << "cannot reach Icecast for" << m_mountPath << ":" << why;
        m_lastRefusal = why;
    }
    retryLater();
}

void IcecastSource::retryLater()
{
    m_pace->stop();
    if (m_live) {
        m_live = false;
        m_audio->end();
        Q_EMIT liveChanged(false);
    }
    m_retry->start();
}

void IcecastSource::sendDue()
{
    if (m_socket->bytesToWrite() > kMaxUnsentBytes) {
        retryLater(); // first, so the close that abort() reports is not taken for a failure
        m_socket->abort();
        return;
    }
    const qint64 dueUs = m_audio->leadUs() + m_clock.nsecsElapsed() / 1000;
    QByteArray out;
    while (m_sentUs < dueUs) {
        qint64 us = 0;
        out += m_audio->nextFrame(&us);
        m_sentUs += std::max<qint64>(us, 1000);
    }
    if (!out.isEmpty())
        m_socket->write(out);
}
