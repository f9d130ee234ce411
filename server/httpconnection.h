#pragma once

#include "httprequest.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <functional>

class QSocketNotifier;
class QTimer;

// One client connection: reads HTTP/1.1 requests (keep-alive and pipelining)
// within fixed limits and writes whole responses. A handler may instead turn
// the connection into an endless stream with beginStream().
//
// It works on the socket descriptor directly, so that it decides when to read:
// while more than kMaxPendingOutput of answers wait unsent it reads and
// answers nothing more (the client's own socket buffers fill and it has to
// wait), and a client that shuts down its sending side still gets the
// answers to every request that arrived before.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static constexpr qint64 kMaxPendingOutput = 256 * 1024;

    // Takes over `descriptor`, an accepted TCP socket, and closes it when done.
    HttpConnection(qintptr descriptor, qint64 maxBodyBytes, QObject *parent = nullptr);
    ~HttpConnection() override;

    QHostAddress peer() const { return m_peer; }
    // A body limit chosen per request from its head (method, path,
    // headers), in place of the one given at construction.
    void setBodyLimit(std::function<qint64(const HttpRequest &)> limit) { m_bodyLimit = std::move(limit); }
    // What per-client caps count against: the peer, or its /64 network for
    // IPv6 (RateLimiter::clientOf()).
    QHostAddress client() const { return m_client; }
    // Answers the current request; the connection stays open for the next one
    // unless the client asked to close or `close` is set.
    void respond(int status, const QByteArray &contentType, const QByteArray &body,
                 const Headers &extra = {}, bool close = false);
    void respondJson(int status, const QByteArray &json, const Headers &extra = {}, bool close = false);

    // Sends the status line and headers of a body without length that ends
    // when the connection closes; afterwards use writeStream().
    void beginStream(const QByteArray &contentType, const Headers &extra);
    void writeStream(const QByteArray &bytes);
    // Bytes written but not yet taken by the kernel.
    qint64 pendingBytes() const { return m_out.size() - m_outSent; }
    bool isStreaming() const { return m_streaming; }
    // Between requests of a keep-alive connection: at least one answered,
    // nothing of the next one received. Such a connection may be closed to
    // make room for another client.
    bool isIdle() const;
    // When the connection last became idle (a monotonic count; smaller is older).
    quint64 idleSince() const { return m_idleSince; }
    // Stops taking requests, sends what is queued, then closes.
    void close();

    static QByteArray reasonPhrase(int status);

Q_SIGNALS:
    void requestReceived(HttpConnection *connection, const HttpRequest &request);
    // Emitted once, when the connection stops taking requests.
    void closed(HttpConnection *connection);

private:
    void onReadable();
    void onWritable();
    void processBuffer();
    // Parses the head at m_parsed in m_buffer. 1: complete request taken,
    // 0: need more bytes, -1: answered with an error and closing.
    int takeRequest(HttpRequest *request);
    void fail(int status, const QByteArray &message);
    void onDeadline();
    void write(const QByteArray &bytes);
    bool flushOutput();
    void pauseReading();
    void resumeReading();
    void peerFinished();
    void finishClose();
    void emitClosed();
    void teardown();

    int m_fd;
    QHostAddress m_peer;
    QHostAddress m_client;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
    QTimer *m_deadline;
    qint64 m_maxBodyBytes;
    std::function<qint64(const HttpRequest &)> m_bodyLimit;
    qsizetype m_continuedAt = -1; // where the request that was told "100 Continue" starts
    qsizetype m_bodyMark = -1;    // bytes of the awaited request there when its time last started
    QByteArray m_buffer;     // received, not yet answered
    qsizetype m_parsed = 0;  // bytes at the front of m_buffer already taken
    QByteArray m_out;        // answers not yet taken by the kernel
    qsizetype m_outSent = 0; // bytes at the front of m_out already sent
    quint64 m_idleSince = 0;
    int m_answeredCount = 0;
    bool m_closeAfterResponse = false;
    bool m_streaming = false;
    bool m_closing = false;
    bool m_closedEmitted = false;
    bool m_paused = false;       // reading stopped until the output drains
    bool m_peerFinished = false; // the client will send nothing more
    bool m_shutDown = false;     // our sending side is shut
    bool m_broken = false;       // the socket failed; teardown is queued
    bool m_inHandler = false;
    bool m_answered = false;
};
