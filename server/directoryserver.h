#pragma once

#include "ratelimiter.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>

class CallReceiver;
class CallStreamHub;
class DirectoryApi;
class DirectoryStorage;
class HttpConnection;
class StreamHub;
class QTcpServer;
struct HttpRequest;

// The HTTP front: accepts connections, limits them, checks the API key and
// the request rate, and hands API paths to DirectoryApi and /stream/ paths
// to StreamHub (or CallStreamHub for feeds made of calls); recorders' call
// uploads under /api/ go to CallReceiver and call audio under /calls/ is
// served from the storage; /healthz answers a load balancer's health checks. Everything
// runs on one thread.
//
// Connection slots are capped in total and per client address. When a cap
// is reached, the connection that has waited longest between requests
// (keep-alive, idle) is closed to make room; only when none is idle is the
// newcomer refused (503 for the total, 429 for its address).
class DirectoryServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxBodyBytes = 64 * 1024;
        int maxConnections = 512;
        int maxConnectionsPerClient = 32; // 0: no cap per address
        double rate = 20;
        int burst = 40;
        qint64 maxUploadBytes = 16 * 1024 * 1024; // a whole call upload, form and audio
        double uploadRate = 200; // call uploads per second per address, whatever their answer
        // Streams of both kinds together (looping clips and calls).
        int maxStreams = 64;
        int maxStreamsPerClient = 4;
    };

    DirectoryServer(DirectoryApi &api, DirectoryStorage &db, StreamHub &streams, CallReceiver &calls,
                    CallStreamHub &callStreams, const QByteArray &apiKey, const Limits &limits,
                    QObject *parent = nullptr);
    ~DirectoryServer() override;

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

private:
    void onNewConnection(qintptr descriptor);
    // Makes room for one more connection from `client`; the status to refuse
    // it with when there is none.
    int admit(const QHostAddress &client);
    HttpConnection *oldestIdle(const QHostAddress *client) const;
    void onClosed(HttpConnection *connection);
    void onRequest(HttpConnection *connection, const HttpRequest &request);
    void handleApi(HttpConnection *connection, const HttpRequest &request);
    void handleHealth(HttpConnection *connection, const HttpRequest &request);
    void handleStream(HttpConnection *connection, const HttpRequest &request);
    void handleUpload(HttpConnection *connection, const HttpRequest &request);
    void handleCallAudio(HttpConnection *connection, const HttpRequest &request);
    bool keyMatches(const QByteArray &offered) const;

    DirectoryApi &m_api;
    DirectoryStorage &m_db;
    StreamHub &m_streams;
    CallReceiver &m_calls;
    CallStreamHub &m_callStreams;
    QByteArray m_keyDigest;
    Limits m_limits;
    RateLimiter m_rate;
    RateLimiter m_uploadRate;
    QTcpServer *m_server;
    QSet<HttpConnection *> m_connections;
    QHash<QHostAddress, int> m_perClient;
};
