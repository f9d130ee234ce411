#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// An Icecast-like live MP3 server on 127.0.0.1 for tests and benchmarks:
// each mount sends endless MP3 (its clip looped) paced at real time after a
// short initial burst, as audio/mpeg with no Content-Length. Mounts can also
// cut their first connections after a while, answer 404 or send a page that
// is not audio.
class LiveStreamServer : public QObject
{
    Q_OBJECT
public:
    struct Mount
    {
        // Silent: answers 200 and then sends nothing, keeping the connection.
        enum class Kind { Audio, NotFound, NotAudio, Silent };
        Kind kind = Kind::Audio;
        // Whole MP3 frames, looped without a break.
        QByteArray mp3;
        int bytesPerSecond = 8000;
        // The Content-Type sent; empty: as Icecast names the mount's
        // format (application/ogg for Ogg data, else audio/mpeg). Without
        // `sendContentType`, none at all.
        QByteArray contentType;
        bool sendContentType = true;
        int burstMs = 500;
        // Closes each of the first `cutConnections` connections after this
        // much streaming (negative: never); later connections play on.
        int cutAfterMs = -1;
        int cutConnections = 0;
    };

    explicit LiveStreamServer(QObject *parent = nullptr);
    ~LiveStreamServer() override;

    bool listen();
    quint16 port() const;
    // http://127.0.0.1:PORT + path
    QUrl url(const QString &path) const;

    void addMount(const QByteArray &path, const Mount &mount);
    // An endless sine of `frequencyHz`, encoded here with LAME at `kbps`.
    void addTone(const QByteArray &path, double frequencyHz, int kbps = 64);
    void addNotFound(const QByteArray &path);
    void addNotAudio(const QByteArray &path);
    // The next `connections` connections to `path` are closed after `ms`.
    void cutAfter(const QByteArray &path, int ms, int connections = 1);

    // Closes every connection open on `path` now, as a server that drops its
    // listeners; later connections play on.
    void closeConnections(const QByteArray &path);

    // Requests that reached `path` so far, and connections still open on it.
    int requestCount(const QByteArray &path) const { return m_requestCounts.value(path); }
    int openConnections(const QByteArray &path) const;

    // `seconds` of a sine at `frequencyHz`, mono 44.1 kHz CBR MP3 without a
    // tag frame, so the clip loops seamlessly; empty if LAME failed.
    static QByteArray encodeTone(double frequencyHz, double seconds, int kbps);

    // A scripted feed: stretches of a sine (`frequencyHz`) or, at 0 Hz, of
    // white noise, each at `amplitude` of full scale.
    struct ScriptPart
    {
        double seconds;
        double frequencyHz;
        double amplitude;
    };
    // The script as one mono 44.1 kHz CBR MP3 clip, looped as any other.
    static QByteArray encodeScript(const QList<ScriptPart> &parts, int kbps);

Q_SIGNALS:
    // A request for `path` was read (before it is answered).
    void requestReceived(const QByteArray &path);

private:
    struct Client
    {
        QTcpSocket *socket = nullptr;
        QByteArray request;
        QByteArray path;
        bool streaming = false;
        bool cut = false;
        QElapsedTimer since;
        qint64 sent = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(Client &client);
    void pump();
    void drop(QTcpSocket *socket);

    QTcpServer *m_server;
    QTimer m_pump;
    QHash<QByteArray, Mount> m_mounts;
    QHash<QByteArray, int> m_requestCounts;
    QList<Client> m_clients;
};
