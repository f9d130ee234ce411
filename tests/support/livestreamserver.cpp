/*
 * Serves looped MP3 clips over plain HTTP/1.0 from 127.0.0.1. Each accepted socket becomes a
 * Client entry. onReadyRead gathers the request until the blank line, then respond() answers from
 * the mount table. Streaming clients are then fed by pump(), which a 20 ms timer calls while any
 * client streams. Clients leave the list through drop(), reached either by a queued disconnected
 * signal or by closeConnections(). Clips come from encodeTone() or encodeScript(), which both
 * encode 16-bit mono PCM with LAME.
 */
#include "support/livestreamserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <lame/lame.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Past this much unsent data the client is not reading; wait for it.
constexpr qint64 maxQueuedBytes = 64 * 1024;

} // namespace

LiveStreamServer::LiveStreamServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LiveStreamServer::onNewConnection);
    // Each tick tops every stream up to what real time has made due, which is about
    // bytesPerSecond/50 bytes (160 at 8000 B/s).
    m_pump.setInterval(20);
    connect(&m_pump, &QTimer::timeout, this, &LiveStreamServer::pump);
}

// Sockets are first disconnected from this object, so aborting them queues no drop() calls.
LiveStreamServer::~LiveStreamServer()
{
    for (const Client &c : std::as_const(m_clients)) {
        c.socket->disconnect(this);
        c.socket->abort();
        delete c.socket;
    }
}

bool LiveStreamServer::listen()
{
    // Port 0 lets the system pick a free port, and port() and url() report it afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LiveStreamServer::port() const
{
    return m_server->serverPort();
}

QUrl LiveStreamServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LiveStreamServer::addMount(const QByteArray &path, const Mount &mount)
{
    m_mounts.insert(path, mount);
}

void LiveStreamServer::addTone(const QByteArray &path, double frequencyHz, int kbps)
{
    Mount mount;
    // A four-second clip, looped.
    mount.mp3 = encodeTone(frequencyHz, 4.0, kbps);
    // At constant bit rate the pacing follows kbps: 64 kbps gives 64000/8 = 8000 bytes per second.
    mount.bytesPerSecond = kbps * 1000 / 8;
    addMount(path, mount);
}

void LiveStreamServer::addNotFound(const QByteArray &path)
{
    Mount mount;
    mount.kind = Mount::Kind::NotFound;
    addMount(path, mount);
}

void LiveStreamServer::addNotAudio(const QByteArray &path)
{
    Mount mount;
    mount.kind = Mount::Kind::NotAudio;
    addMount(path, mount);
}

void LiveStreamServer::cutAfter(const QByteArray &path, int ms, int connections)
{
    // A path without a mount is ignored, so add the mount first.
    auto it = m_mounts.find(path);
    if (it == m_mounts.end())
        return;
    it->cutAfterMs = ms;
    it->cutConnections = connections;
}

void LiveStreamServer::closeConnections(const QByteArray &path)
{
    // Walks a copy, because drop() removes entries from m_clients.
    const QList<Client> clients = m_clients;
    for (const Client &c : clients) {
        if (c.path == path) {
            c.socket->close();
            // Dropping at once makes openConnections() read 0 right away. The queued drop from the
            // disconnected signal then finds no entry and does nothing.
            drop(c.socket);
        }
    }
}

int LiveStreamServer::openConnections(const QByteArray &path) const
{
    int n = 0;
    for (const Client &c : m_clients) {
        // Only streaming, connected clients count, so 404 replies, pages and Silent mounts never
        // do.
        if (c.streaming && c.path == path && c.socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

namespace {

// Mono 44.1 kHz CBR MP3 of `pcm` without a tag frame; empty if LAME failed.
QByteArray encodePcm(const std::vector<short> &pcm, int kbps)
{
    constexpr int rate = 44100;
    lame_global_flags *lame = lame_init();
    if (!lame)
        return {};
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    const int count = int(pcm.size());
    std::vector<unsigned char> out(size_t(count) * 5 / 4 + 7200 + 7200);
    // The same mono buffer is passed for both channels.
    int n = lame_encode_buffer(lame, pcm.data(), pcm.data(), count, out.data(), int(out.size()));
    QByteArray mp3;
    if (n >= 0) {
        mp3.append(reinterpret_cast<const char *>(out.data()), n);
        // The flush writes the last frames into the same buffer, reused because its earlier
        // contents were already copied out.
        n = lame_encode_flush(lame, out.data(), int(out.size()));
        if (n >= 0)
            mp3.append(reinterpret_cast<const char *>(out.data()), n);
    }
    lame_close(lame);
    // A failure in either the encode or the flush leaves n negative, which gives an empty clip.
    return n >= 0 ? mp3 : QByteArray();
}

} // namespace

QByteArray LiveStreamServer::encodeTone(double frequencyHz, double seconds, int kbps)
{
    constexpr int rate = 44100;
    // A whole number of periods, so the loop joins in phase.
    const int periods = std::max(1, int(std::lround(seconds * frequencyHz)));
    // Example: 440 Hz for 4 s gives 1760 periods and 1760 × 44100 / 440 = 176400 samples. At least
    // one period is kept for very short or very low tones.
    const int count = int(std::lround(periods * rate / frequencyHz));
    std::vector<short> pcm(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        pcm[size_t(i)] = short(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * frequencyHz * i / rate)));
    return encodePcm(pcm, kbps);
}

QByteArray LiveStreamServer::encodeScript(const QList<ScriptPart> &parts, int kbps)
{
    constexpr int rate = 44100;
    std::vector<short> pcm;
    quint32 noise = 12345; // a fixed seed: the same hiss every run
    for (const ScriptPart &part : parts) {
        // Each part's sine starts again at phase 0.
        const int count = int(std::lround(part.seconds * rate));
        for (int i = 0; i < count; ++i) {
            double v = 0.0;
            if (part.frequencyHz > 0) {
                v = std::sin(2.0 * std::numbers::pi * part.frequencyHz * i / rate);
            } else {
                // A linear congruential step. The top 24 bits of the state, divided by 2^24, give
                // [0, 1), which is then mapped to [-1, 1).
                noise = noise * 1664525u + 1013904223u;
                v = (double(noise >> 8) / double(1u << 24)) * 2.0 - 1.0;
            }
            pcm.push_back(short(std::lround(part.amplitude * 32767.0 * v)));
        }
    }
    return encodePcm(pcm, kbps);
}

void LiveStreamServer::onNewConnection()
{
    // Takes every pending connection, not just one per signal.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        Client client;
        client.socket = socket;
        m_clients.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Queued: a socket may disconnect while the client list is being walked.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); },
                Qt::QueuedConnection);
    }
}

void LiveStreamServer::onReadyRead(QTcpSocket *socket)
{
    for (Client &c : m_clients) {
        if (c.socket != socket)
            continue;
        // Once streaming, further input is read and discarded so it does not pile up.
        if (c.streaming) {
            socket->readAll(); // nothing more is expected
            return;
        }
        c.request += socket->readAll();
        // A header that passes 64 KiB without its end is abandoned.
        if (c.request.size() > 64 * 1024) {
            socket->abort();
            return;
        }
        // The request is answered only after the blank line that ends its headers; anything after
        // it is ignored.
        if (c.request.contains("\r\n\r\n"))
            respond(c);
        return;
    }
}

void LiveStreamServer::respond(Client &client)
{
    // From "GET /live?x=1 HTTP/1.1" the second word gives "/live?x=1", which is cut at "?" to
    // "/live". A request line without a second word counts as "/".
    const QList<QByteArray> requestLine = client.request.left(client.request.indexOf("\r\n")).split(' ');
    QByteArray path = requestLine.size() >= 2 ? requestLine.at(1) : QByteArray("/");
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    client.path = path;
    // Counted and signalled before the mount lookup, so 404 and page requests count too.
    m_requestCounts[path] += 1;
    Q_EMIT requestReceived(path);

    const auto it = m_mounts.constFind(path);
    QTcpSocket *socket = client.socket;
    if (it == m_mounts.constEnd() || it->kind == Mount::Kind::NotFound) {
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                      "Connection: close\r\n\r\nNot Found");
        socket->disconnectFromHost();
        return;
    }
    if (it->kind == Mount::Kind::NotAudio) {
        const QByteArray body = "<!DOCTYPE html><html><head><title>Mount</title></head>"
                                "<body><p>This mount is offline.</p></body></html>\n";
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        return;
    }

    if (it->kind == Mount::Kind::Silent) {
        // Only headers are sent and streaming stays false, so pump() never feeds this client. The
        // connection stays open until the client or closeConnections() ends it.
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n");
        return;
    }
    // An explicit contentType wins. Otherwise a clip starting with "OggS" is labelled
    // application/ogg.
    const QByteArray type = !it->contentType.isEmpty() ? it->contentType
                            : it->mp3.startsWith("OggS")  ? QByteArray("application/ogg")
                                                          : QByteArray("audio/mpeg");
    socket->write("HTTP/1.0 200 OK\r\n" + (it->sendContentType ? "Content-Type: " + type + "\r\n" : QByteArray())
                  + "icy-name: Talvex test mount\r\n"
                  "Cache-Control: no-cache, no-store\r\nConnection: close\r\n\r\n");
    client.streaming = true;
    // Each audio connection that arrives while cutConnections is above 0 takes a cut and lowers
    // the count. With cutAfter(path, 3000, 2), the first two streams close after 3 s and the third
    // plays on. The iterator is const, hence the write through m_mounts[path].
    if (it->cutAfterMs >= 0 && it->cutConnections > 0) {
        client.cut = true;
        m_mounts[path].cutConnections -= 1;
    }
    client.since.start();
    if (!m_pump.isActive())
        m_pump.start();
    // Pumped at once, so the burst goes out with the headers instead of on the next tick.
    pump();
}

void LiveStreamServer::pump()
{
    bool any = false;
    for (Client &c : m_clients) {
        if (!c.streaming || c.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const auto it = m_mounts.constFind(c.path);
        // A mount without a clip closes the stream; this check also keeps the modulo below from
        // dividing by zero.
        if (it == m_mounts.constEnd() || it->mp3.isEmpty()) {
            c.socket->disconnectFromHost();
            continue;
        }
        any = true;
        const qint64 elapsed = c.since.elapsed();
        if (c.cut && elapsed >= it->cutAfterMs) {
            c.streaming = false;
            c.socket->disconnectFromHost();
            continue;
        }
        // Bytes due so far, burst included. At 8000 B/s with 500 ms, 4000 are due at once and
        // 12000 after one second; only the shortfall against sent is written.
        const qint64 due = qint64(it->bytesPerSecond) * (it->burstMs + elapsed) / 1000;
        qint64 want = due - c.sent;
        // While more than 64 KiB is queued the client is skipped. Because due keeps growing, the
        // whole shortfall is written once the queue drains.
        if (want <= 0 || c.socket->bytesToWrite() > maxQueuedBytes)
            continue;
        const QByteArray &clip = it->mp3;
        while (want > 0) {
            // sent modulo the clip length is the read position, so the clip wraps. With a
            // 32000-byte clip and 31000 sent, 1000 bytes finish the clip and the rest starts again
            // from 0.
            const qint64 at = c.sent % clip.size();
            const qint64 n = std::min(want, qint64(clip.size()) - at);
            c.socket->write(clip.constData() + at, n);
            c.sent += n;
            want -= n;
        }
    }
    // With nothing streaming the timer stops, and respond() restarts it.
    if (!any)
        m_pump.stop();
}

void LiveStreamServer::drop(QTcpSocket *socket)
{
    // A socket not in the list is ignored, so a second drop for the same socket does nothing.
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        if (m_clients.at(i).socket == socket) {
            m_clients.removeAt(i);
            // Deferred deletion, since drop() can run from the socket's own signal.
            socket->deleteLater();
            return;
        }
    }
}
