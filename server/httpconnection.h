#pragma once

#include "httprequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

class QTcpSocket;
class QTimer;

// One client connection: reads HTTP/1.1 requests (keep-alive and pipelining)
// within fixed limits and writes whole responses. A handler may instead turn
// the connection into an endless stream with beginStream().
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpConnection(QTcpSocket *socket, qint64 maxBodyBytes, QObject *parent = nullptr);
    ~HttpConnection() override;

    QHostAddress peer() const;
    // Answers the current request; the connection stays open for the next one
    // unless the client asked to close or `close` is set.
    void respond(int status, const QByteArray &contentType, const QByteArray &body,
                 const Headers &extra = {}, bool close = false);
    void respondJson(int status, const QByteArray &json, const Headers &extra = {}, bool close = false);

    // Sends the status line and headers of a body without length that ends
    // when the connection closes; afterwards use writeStream().
    void beginStream(const QByteArray &contentType, const Headers &extra);
    void writeStream(const QByteArray &bytes);
    qint64 pendingBytes() const;
    bool isStreaming() const { return m_streaming; }
    void close();

    static QByteArray reasonPhrase(int status);

Q_SIGNALS:
    void requestReceived(HttpConnection *connection, const HttpRequest &request);
    void closed(HttpConnection *connection);

private:
    void onReadyRead();
    void processBuffer();
    // Parses the head at the front of m_buffer. 1: complete request taken,
    // 0: need more bytes, -1: answered with an error and closing.
    int takeRequest(HttpRequest *request);
    void fail(int status, const QByteArray &message);
    void onDeadline();
    void finishClose();

    QTcpSocket *m_socket;
    QTimer *m_deadline;
    qint64 m_maxBodyBytes;
    QByteArray m_buffer;
    bool m_closeAfterResponse = false;
    bool m_streaming = false;
    bool m_closing = false;
    bool m_halfClosed = false;
    bool m_inHandler = false;
    bool m_answered = false;
};
