#include "icecastsource.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcIcecast, "talvex.server.icecast", QtWarningMsg)

namespace {
constexpr int kTickMs = 50;
constexpr qint64 kHeadStartUs = 1000000;
// Kernel buffers filling up means Icecast stopped reading: start over.
constexpr qint64 kMaxUnsentBytes = 256 * 1024;
} // namespace

IcecastSource::IcecastSource(const QUrl &server, const QString &mountPath, std::shared_ptr<StreamMount> audio,
                             const QByteArray &password, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_mountPath(mountPath)
    , m_audio(std::move(audio))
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

IcecastSource::~IcecastSource() = default;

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
        + "\r\nContent-Type: audio/mpeg\r\nIce-Public: 0\r\nIce-Name: Talvex demo feed\r\nIce-Bitrate: "
        + QByteArray::number(m_audio->audio().bitrateKbps()) + "\r\nUser-Agent: talvex-directory\r\n\r\n";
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
        m_socket->abort();
        retryLater();
        return;
    }
    m_live = true;
    m_lastRefusal.clear();
    m_clock.start();
    m_sentUs = 0;
    m_nextFrame = 0;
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
        Q_EMIT liveChanged(false);
    }
    m_retry->start();
}

void IcecastSource::sendDue()
{
    if (m_socket->bytesToWrite() > kMaxUnsentBytes) {
        m_socket->abort();
        retryLater();
        return;
    }
    const qint64 dueUs = kHeadStartUs + m_clock.nsecsElapsed() / 1000;
    QByteArray out;
    while (m_sentUs < dueUs) {
        out += m_audio->frameBytes(m_nextFrame);
        m_sentUs += m_audio->frameDurationUs(m_nextFrame);
        m_nextFrame = (m_nextFrame + 1) % m_audio->frameCount();
    }
    if (!out.isEmpty())
        m_socket->write(out);
}
