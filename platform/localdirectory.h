#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QUrl>

class QTimer;

// Talvex's own directory server (talvex-directory, installed beside the app)
// run for this user as a child of the app, with the demo feeds and their
// audio: what "Run a directory on this computer" starts, and what the app
// starts again at each launch once that was chosen. It listens on loopback
// only; the API key reaches it through its environment, never its command
// line. It stops with the app (also when the app dies).
class LocalDirectory : public QObject
{
    Q_OBJECT
public:
    struct Paths
    {
        QString program;   // empty when talvex-directory is not installed
        QString audioDir;  // the demo feeds' clips
        QString database;  // the directory's own data, in the user's data folder
    };

    explicit LocalDirectory(QObject *parent = nullptr);
    ~LocalDirectory() override;

    // Where the installed server, its demo audio and this user's database are.
    static Paths findPaths();
    // A fresh random API key (24 hex digits).
    static QString makeKey();

    // Starts the server on 127.0.0.1:`port` (another free port when that one
    // is taken). Emits ready() with its API base URL, or failed() with the
    // cause in plain words, once.
    void start(const QString &apiKey, quint16 port = kDefaultPort);
    // Starts and waits (at most kStartTimeoutMs); for the app's launch.
    // Returns the base URL, or an empty URL with `cause` set.
    QUrl startAndWait(const QString &apiKey, QString *cause, quint16 port = kDefaultPort);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    void setPaths(const Paths &paths) { m_paths = paths; }
    const Paths &paths() const { return m_paths; }

    static constexpr quint16 kDefaultPort = 8470;
    static constexpr int kStartTimeoutMs = 15000;

Q_SIGNALS:
    void ready(const QUrl &apiBaseUrl);
    void failed(const QString &cause);

private:
    void launch(quint16 port);
    void onOutput();
    void onFinished();
    void fail(const QString &cause);

    Paths m_paths;
    QString m_key;
    QProcess m_process;
    QTimer *m_timeout;
    QByteArray m_output;
    bool m_reported = false;
    bool m_stopping = false;
    bool m_retriedOnFreePort = false;
    quint16 m_port = kDefaultPort;
};
