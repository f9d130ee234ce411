/*
 * Runs the directory server as a child process and reports, once per start, either its API URL or
 * why it failed. start() checks the program, clips and database folder, then launch() runs the
 * process with the key in its environment and arms a start timeout. onOutput() watches the merged
 * output for the listening line, which means ready. onFinished() handles an early exit, retrying
 * once on a free port when the fixed one was taken. m_reported keeps the report to one, and
 * m_stopping keeps stop() from being taken for a failure.
 */
#include "platform/localdirectory.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace {

bool hasClips(const QString &dir)
{
    // A folder counts as holding clips when it has at least one file named feed-*.mp3.
    return !QDir(dir).entryList({QStringLiteral("feed-*.mp3")}, QDir::Files).isEmpty();
}

} // namespace

LocalDirectory::LocalDirectory(QObject *parent)
    : QObject(parent)
    , m_paths(findPaths())
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(kStartTimeoutMs);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        // Reports first so m_reported is set before stop() ends the process.
        fail(QStringLiteral("The directory did not start within %1 seconds.").arg(kStartTimeoutMs / 1000));
        stop();
    });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server goes when the app goes, also when the app is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::readyRead, this, &LocalDirectory::onOutput);
    connect(&m_process, &QProcess::finished, this, &LocalDirectory::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("%1 could not be started: %2").arg(m_paths.program, m_process.errorString()));
    });
}

LocalDirectory::~LocalDirectory()
{
    stop();
}

LocalDirectory::Paths LocalDirectory::findPaths()
{
    Paths paths;
    const QDir appDir(QCoreApplication::applicationDirPath());
    // Installed beside the app, or in a build tree's server/ folder.
    for (const QString &candidate : {appDir.filePath(QStringLiteral("talvex-directory")),
                                     appDir.filePath(QStringLiteral("server/talvex-directory"))}) {
        // The first executable candidate wins; if neither is executable, program stays empty.
        if (QFileInfo(candidate).isExecutable()) {
            paths.program = candidate;
            break;
        }
    }
    // The package's clips, else the ones tools/make-demo-audio.sh makes.
    const QString installed = QDir::cleanPath(appDir.filePath(QStringLiteral("../share/talvex/demo/audio")));
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    const QString made = QDir(cache).filePath(QStringLiteral("talvex/demo-audio"));
    // The installed clips win unless only the cache has clips. When neither has any, the installed
    // path is kept, so the error in start() names it.
    paths.audioDir = hasClips(installed) || !hasClips(made) ? installed : made;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::home().filePath(QStringLiteral(".local/share"));
    paths.database = QDir(data).filePath(QStringLiteral("talvex/directory.db"));
    return paths;
}

QString LocalDirectory::makeKey()
{
    QString key;
    for (int i = 0; i < 3; ++i)
        key += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return key;
}

void LocalDirectory::start(const QString &apiKey, quint16 port)
{
    // Any previous process is ended while m_stopping is set, so its exit is not reported as a
    // failure of this start.
    stop();
    m_key = apiKey;
    m_reported = false;
    m_retriedOnFreePort = false;
    if (m_paths.program.isEmpty()) {
        fail(QStringLiteral("talvex-directory is not installed beside Talvex."));
        return;
    }
    if (!hasClips(m_paths.audioDir)) {
        fail(QStringLiteral("The demo feeds' audio is missing (no clips in %1).").arg(m_paths.audioDir));
        return;
    }
    if (!QDir().mkpath(QFileInfo(m_paths.database).absolutePath())) {
        fail(QStringLiteral("The folder %1 cannot be made.").arg(QFileInfo(m_paths.database).absolutePath()));
        return;
    }
    launch(port);
}

void LocalDirectory::launch(quint16 port)
{
    // Kept so onFinished() can tell the fixed-port attempt from the retry on port 0.
    m_port = port;
    m_output.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVEX_API_KEY"), m_key);
    m_process.setProcessEnvironment(env);
    // With port 0 the real port is only known from the server's listening line.
    m_process.start(m_paths.program,
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                     QStringLiteral("--db"), m_paths.database, QStringLiteral("--demo"),
                     QStringLiteral("--audio-dir"), m_paths.audioDir});
    // If neither ready nor a failure comes in kStartTimeoutMs, the timer reports failure and stops
    // the process.
    m_timeout->start();
}

QUrl LocalDirectory::startAndWait(const QString &apiKey, QString *cause, quint16 port)
{
    QUrl url;
    QEventLoop loop;
    const auto onReady = connect(this, &LocalDirectory::ready, &loop, [&](const QUrl &u) {
        url = u;
        loop.quit();
    });
    const auto onFailed = connect(this, &LocalDirectory::failed, &loop, [&](const QString &c) {
        if (cause)
            *cause = c;
        loop.quit();
    });
    start(apiKey, port);
    // A start that failed at once has already reported, and then the loop would never be quit.
    if (!m_reported)
        loop.exec();
    // The loop is the connections' context, but they are dropped here so a later start cannot
    // reach a lambda whose locals are gone.
    disconnect(onReady);
    disconnect(onFailed);
    return url;
}

void LocalDirectory::stop()
{
    m_timeout->stop();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    m_process.terminate();
    // Waits up to 3 s for a clean exit, then kills, then waits up to 1 s more. The finished signal
    // that comes while waiting is ignored because m_stopping is set.
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
    m_stopping = false;
}

void LocalDirectory::onOutput()
{
    // All output since launch is kept and matched as a whole, so a listening line split across
    // reads still matches.
    m_output += m_process.readAll();
    if (m_reported)
        return;
    static const QRegularExpression listening(QStringLiteral("listening on \\S+ \\(port (\\d+)\\)"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_output));
    if (!match.hasMatch())
        return;
    m_timeout->stop();
    m_reported = true;
    qCDebug(lcApp) << "local directory listening on port" << match.captured(1);
    Q_EMIT ready(QUrl(QStringLiteral("http://127.0.0.1:%1/API/").arg(match.captured(1))));
}

void LocalDirectory::onFinished()
{
    if (m_stopping)
        return;
    m_timeout->stop();
    if (m_reported)
        return;
    const QString said = QString::fromUtf8(m_output).trimmed();
    // Another program holds the usual port: any free one will do.
    if (said.contains(QLatin1String("cannot listen on")) && m_port != 0 && !m_retriedOnFreePort) {
        m_retriedOnFreePort = true;
        launch(0);
        return;
    }
    // The last line of output without the program's name prefix serves as the cause.
    const QString lastLine = said.section(QLatin1Char('\n'), -1).remove(QStringLiteral("talvex-directory: "));
    fail(lastLine.isEmpty() ? QStringLiteral("The directory stopped at once.")
                            : QStringLiteral("The directory stopped: %1").arg(lastLine));
}

void LocalDirectory::fail(const QString &cause)
{
    if (m_reported)
        return;
    m_reported = true;
    Q_EMIT failed(cause);
}
