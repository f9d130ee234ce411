#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTemporaryDir>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// One request as it arrived at the test server, byte for byte.
struct RecordedRequest
{
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query; // text after "?", empty when there was none
    bool hadQuery = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header called `name` (case-insensitive).
    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
};

struct ScriptedResponse
{
    int status = 200;
    QByteArray body;
    // Empty: no Content-Type header at all.
    QByteArray contentType = "application/json";
    // Close the connection without answering (a dropped request).
    bool dropConnection = false;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request and
// answers with a scripted response per path (or the default one).
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool listen();
    quint16 port() const;
    // http://127.0.0.1:PORT + path
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setResponse(const QByteArray &path, const ScriptedResponse &response);
    void setDefaultResponse(const ScriptedResponse &response) { m_default = response; }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer *m_server;
    QHash<QByteArray, ScriptedResponse> m_responses;
    ScriptedResponse m_default;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A temporary directory set as TALVEX_DATA_DIR while the object lives, so
// tests never touch the user's preferences or recordings.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Path of a file in the source tree (tests/fixtures/...).
QString sourcePath(const QString &relative);
// The bytes of a fixture file (`relative` under tests/fixtures/); a missing
// one stops the test run.
QByteArray fixtureBytes(const QString &relative);
