/*
 * Streams captured audio live to an Icecast mount. start opens the capture, whose callback feeds
 * takeSamples, and the MP3 encoder, then calls connectToMount, which opens a plain or TLS socket.
 * onConnected sends the PUT header, and onReadyRead waits for a 200 status before setting m_live;
 * only then does takeSamples write MP3 to the socket. A refusal, a lost connection or a stalled
 * reader goes through retryLater, which logs, clears m_live and starts the single-shot timer that
 * calls connectToMount again. m_stopped, set by stop, keeps any later retry from reconnecting.
 */
#include "feeder/icecaststreamer.h"

#include "feeder/audiocapture.h"
#include "feeder/feederlog.h"
#include "recording/mp3encoder.h"

#include <QSslSocket>

namespace {

constexpr int kSampleRate = 48000;
constexpr int kRetryMs = 5000;
// Samples per LAME call; even, since the encoder takes them in pairs.
constexpr size_t kEncodeSamples = 4096;
// Icecast not reading for this long (at ~64 kbps, half a minute) means the
// connection is dead in all but name: start over.
constexpr qint64 kMaxUnsentBytes = 256 * 1024;

} // namespace

IcecastStreamer::IcecastStreamer(const FeederOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // Single-shot, so each failure schedules exactly one attempt; retryLater restarts it, and
    // onGone treats a running timer as a retry already planned.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &IcecastStreamer::connectToMount);
}

IcecastStreamer::~IcecastStreamer()
{
    stop();
}

bool IcecastStreamer::start(QString *error)
{
    const std::optional<QAudioDevice> device = AudioCapture::findDevice(m_options.device, error);
    if (!device)
        return false;
    m_capture = new AudioCapture(this);
    connect(m_capture, &AudioCapture::failed, this, &IcecastStreamer::failed);
    if (!m_capture->start(*device, kSampleRate, [this](const float *s, qsizetype n) { takeSamples(s, n); }, error))
        return false;
    // Built for the rate the capture reports rather than kSampleRate, so the MP3 matches the
    // samples actually delivered.
    m_encoder = std::make_unique<Mp3Encoder>(m_capture->sampleRate());
    if (!m_encoder->isValid()) {
        *error = QStringLiteral("the MP3 encoder (LAME) does not start");
        return false;
    }
    qCInfo(lcFeeder).noquote() << "streaming" << device->description() << "to" << m_options.icecastUrl.toDisplayString();
    // Cleared before connecting, because connectToMount returns at once while m_stopped is set.
    m_stopped = false;
    connectToMount();
    return true;
}

void IcecastStreamer::stop()
{
    m_stopped = true;
    m_retry.stop();
    if (m_capture)
        m_capture->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->disconnectFromHost();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_live = false;
}

void IcecastStreamer::connectToMount()
{
    if (m_stopped)
        return;
    // A replaced socket is cut off from this object first, so its late disconnected or error
    // signals cannot reach onGone and schedule a retry against the new socket.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    const QUrl &url = m_options.icecastUrl;
    const bool tls = url.scheme() == QLatin1String("https");
    auto *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    m_reply.clear();
    connect(socket, &QTcpSocket::readyRead, this, &IcecastStreamer::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &IcecastStreamer::onGone);
    connect(socket, &QTcpSocket::errorOccurred, this, &IcecastStreamer::onGone);
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        connect(ssl, &QSslSocket::encrypted, this, &IcecastStreamer::onConnected);
        // With TLS the header must wait for the handshake, so encrypted rather than connected
        // triggers onConnected; the port defaults to 443, or 80 for plain http.
        ssl->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        connect(socket, &QTcpSocket::connected, this, &IcecastStreamer::onConnected);
        socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}

void IcecastStreamer::onConnected()
{
    const QUrl &url = m_options.icecastUrl;
    const QString user = url.userName().isEmpty() ? QStringLiteral("source") : url.userName();
    const QMap<QString, QString> &f = m_options.callFields;
    const QString name = f.value(QStringLiteral("talkgroupLabel"), QStringLiteral("Scanner"));
    QByteArray head = "PUT " + url.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.0\r\n";
    // Same default port as connectToMount, so the Host header names the port actually dialled.
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    head += "Host: " + url.host(QUrl::FullyEncoded).toUtf8() + ':' + QByteArray::number(port) + "\r\n";
    // Basic authentication is the base64 of "user:password", with the user from the URL or
    // "source".
    head += "Authorization: Basic " + (user.toUtf8() + ':' + m_options.icecastPassword).toBase64() + "\r\n";
    head += "Content-Type: audio/mpeg\r\nIce-Public: 0\r\n";
    // Header values are one line of text.
    head += "Ice-Name: " + name.simplified().toUtf8() + "\r\n";
    if (f.contains(QStringLiteral("systemLabel")))
        head += "Ice-Description: " + f.value(QStringLiteral("systemLabel")).simplified().toUtf8() + "\r\n";
    head += "User-Agent: talvex-feeder/" TALVEX_VERSION "\r\n\r\n";
    m_socket->write(head);
}

void IcecastStreamer::onReadyRead()
{
    // Once live, anything Icecast sends is read and dropped so it does not pile up in the socket.
    if (m_live) {
        m_socket->readAll();
        return;
    }
    m_reply += m_socket->readAll();
    // Waits for a complete status line, but stops waiting once 8192 bytes have come without one.
    if (!m_reply.contains("\r\n") && m_reply.size() < 8192)
        return;
    const QByteArray status = m_reply.left(m_reply.indexOf("\r\n"));
    // In "HTTP/1.0 200 OK" characters 9 to 11 are the status code "200"; any other code or
    // protocol is a refusal.
    if (!status.startsWith("HTTP/1.") || status.mid(9, 3) != "200") {
        m_socket->abort();
        retryLater("Icecast refused the mount: " + status);
        return;
    }
    m_live = true;
    m_lastProblem.clear();
    // Each connection starts with a clean MP3 stream.
    m_encoder->flush(m_mp3);
    m_mp3.clear();
    qCInfo(lcFeeder).noquote() << "streaming live to" << m_options.icecastUrl.toDisplayString();
    Q_EMIT liveChanged(true);
}

void IcecastStreamer::onGone()
{
    // errorOccurred and disconnected can both fire for one loss; the running timer turns the
    // second into a no-op.
    if (!m_socket || m_retry.isActive() || m_stopped)
        return;
    retryLater((m_live ? "lost the mount: " : "cannot reach Icecast: ") + m_socket->errorString().toUtf8());
}

void IcecastStreamer::retryLater(const QByteArray &why)
{
    // The same trouble every few seconds is said once, until it changes.
    if (why != m_lastProblem)
        qCWarning(lcFeeder).noquote() << QString::fromUtf8(why) << "- trying again every" << kRetryMs / 1000 << "s";
    m_lastProblem = why;
    if (m_live) {
        m_live = false;
        Q_EMIT liveChanged(false);
    }
    m_retry.start();
}

void IcecastStreamer::takeSamples(const float *samples, qsizetype count)
{
    m_pending.insert(m_pending.end(), samples, samples + count);
    if (m_pending.size() < kEncodeSamples)
        return;
    // Rounds down to an even count: 4097 pending samples encode 4096 and keep one for the next
    // call.
    const int even = int(m_pending.size() & ~size_t(1));
    m_encoder->encode(m_pending.data(), even, m_mp3);
    m_pending.erase(m_pending.begin(), m_pending.begin() + even);
    // Encoding goes on while offline so m_pending stays small; the resulting MP3 is simply thrown
    // away.
    if (!m_live) {
        m_mp3.clear();
        return;
    }
    // 256 KiB unsent is about 2 Mbit, roughly 32 seconds of audio at 64 kbps.
    if (m_socket->bytesToWrite() > kMaxUnsentBytes) {
        m_socket->abort();
        retryLater("Icecast stopped reading");
        return;
    }
    m_socket->write(m_mp3);
    m_mp3.clear();
}
