#pragma once

// What the directory server's tests share: the test catalogue, a server
// process of their own and requests to it.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <sys/resource.h>

class QNetworkAccessManager;

inline const QByteArray kKey = "test-key-0123456789abcdef";

struct Reply
{
    int status = 0;
    QByteArray body;
    QJsonValue json;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// A running server process on 127.0.0.1 with a port of its own choosing.
class ServerProcess
{
public:
    // Starts the server under this open-file limit.
    void setFileLimit(rlim_t soft, rlim_t hard)
    {
        m_process.setChildProcessModifier([soft, hard] {
            const struct rlimit limit = {soft, hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    bool start(const QStringList &extraArgs, const QString &db, const QString &audioDir)
    {
        m_process.setProgram(QStringLiteral(TALVEX_DIRECTORY_BIN));
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db,
                         QStringLiteral("--audio-dir"), audioDir};
        m_process.setArguments(args + extraArgs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALVEX_API_KEY"), QString::fromLatin1(kKey));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels); // start-up notes come on stderr
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        const QRegularExpression re(QStringLiteral("listening on \\S+ \\(port (\\d+)\\)"));
        while (t.elapsed() < 10000) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(m_output));
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
            if (m_process.state() != QProcess::Running)
                return false;
        }
        return false;
    }
    ~ServerProcess()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // Everything the server said so far (both streams come merged).
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// Testland: two small counties and one with 150 feeds (for the Top 100 cap);
// Otherland: three feeds at known positions, 9001 with audio; Emptyland.
QByteArray testCatalogue();

// Runs a program to its end (30 s at most); true when it exited with 0.
bool run(const QString &program, const QStringList &args, QByteArray *errors = nullptr);

// One API request to the server on `port`, answered within 5 s.
Reply apiRequest(QNetworkAccessManager &nam, quint16 port, const QByteArray &method, const QString &endpoint,
                 const QByteArray &body = {}, const QByteArray &key = kKey);

// Sends raw bytes and reads until the server closes, one whole answer with a
// length has arrived, or `ms` pass.
QByteArray rawRequest(quint16 port, const QByteArray &bytes, int ms = 3000);
