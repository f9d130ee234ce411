/*
 * Runs a private PostgreSQL server for tests by driving the initdb, pg_ctl, createdb and psql
 * programs as child processes. start() lays out data and socket folders inside a temporary
 * directory, hands them to the user nobody when running as root, initialises the cluster and then
 * calls startServer(). After that, stopServer() and startServer() can cycle the server on the same
 * data. createDatabase() and psql() reach the server only through the socket folder, so they need
 * a started server. m_running tells stop(), which the destructor also calls, whether a server is
 * still up.
 */
#include "postgrescluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The database role that initdb creates and that every client connection below uses; with trust
// authentication no password goes with it.
const char *const kUser = "talvex";

} // namespace

PostgresCluster::~PostgresCluster()
{
    stop();
}

QString PostgresCluster::binDir()
{
    // Installed versions are tried highest name first (Reversed), so with folders 15 and 16 the 16
    // tools win; a folder lacking initdb or pg_ctl is skipped.
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                                      QDir::Name | QDir::Reversed);
    for (const QString &v : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    // Empty when no folder qualifies; start() treats that as PostgreSQL being absent.
    return {};
}

bool PostgresCluster::runAsOwner(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    // Merged channels let the error message carry whatever the tool wrote to either stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = binDir() + QLatin1Char('/') + program;
    // Under root the tool runs through runuser as nobody, who owns the data and socket folders
    // after start(); otherwise it runs as the current user, who then owns them.
    if (::geteuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), path} + args);
    else
        p.start(path, args);
    // A timeout after 60 s, a crash or a non-zero exit all count as failure; a process still
    // running is killed so it does not outlive the QProcess.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardOutput());
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(3000);
        }
        return false;
    }
    return true;
}

bool PostgresCluster::start(QString *error)
{
    if (binDir().isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (tools/install-deps.sh)");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    m_data = m_dir.filePath(QStringLiteral("data"));
    m_socketDir = m_dir.filePath(QStringLiteral("socket"));
    QDir().mkpath(m_data);
    QDir().mkpath(m_socketDir);
    if (::geteuid() == 0) {
        // Ownership must change before initdb runs, since initdb then works inside these folders
        // as nobody.
        const passwd *pw = ::getpwnam("nobody");
        if (!pw) {
            *error = QStringLiteral("no user nobody to run PostgreSQL as");
            return false;
        }
        // nobody may pass through the temporary directory and owns the rest.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                               | QFile::ExeOther);
        for (const QString &d : {m_data, m_socketDir}) {
            if (::chown(QFile::encodeName(d).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *error = QStringLiteral("cannot hand %1 to nobody").arg(d);
                return false;
            }
        }
    }
    // The database trusts whoever reaches its socket: only its owner (and
    // root) may.
    for (const QString &d : {m_data, m_socketDir})
        QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Trust authentication with the kUser role, UTF-8 and the C.UTF-8 locale; --no-sync skips
    // flushing files to disk.
    if (!runAsOwner(QStringLiteral("initdb"),
                    {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QLatin1String(kUser), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth=trust"),
                     QStringLiteral("--no-sync")},
                    error))
        return false;
    return startServer(error);
}

bool PostgresCluster::startServer(QString *error)
{
    // An empty listen_addresses turns TCP off, leaving the socket in m_socketDir as the only way
    // in; fsync=off trades durability for speed.
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=off "
                                           "-c max_connections=60")
                                .arg(m_socketDir);
    // The log goes into the socket folder because under root only that folder and the data folder
    // are writable by nobody. With -w -t 30, pg_ctl returns only once the server accepts
    // connections or 30 s have passed.
    if (!runAsOwner(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), m_data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("socket/log")),
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-o"), options,
                     QStringLiteral("start")},
                    error))
        return false;
    // Set only after a successful start, so stop() does nothing for a cluster that never came up.
    m_running = true;
    return true;
}

bool PostgresCluster::stopServer(QString *error)
{
    // Cleared first, so stop() does not try again even when this pg_ctl call fails; fast mode
    // shuts down cleanly and keeps the data for a later startServer().
    m_running = false;
    return runAsOwner(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                       QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("stop")},
                      error);
}

QString PostgresCluster::createDatabase(const QString &name, QString *error)
{
    QProcess p;
    // Runs as the current user rather than through runAsOwner; it only has to reach the socket.
    p.start(binDir() + QStringLiteral("/createdb"),
            {QStringLiteral("-h"), m_socketDir, QStringLiteral("-U"), QLatin1String(kUser), name});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *error = QStringLiteral("createdb failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    // The host part is empty and the socket folder goes in the host parameter, which libpq reads
    // as a unix socket directory.
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(QLatin1String(kUser), name, m_socketDir);
}

bool PostgresCluster::psql(const QString &name, const QString &sql, QByteArray *rows, QString *error)
{
    QProcess p;
    // -A and -t print bare unaligned rows with no headers; ON_ERROR_STOP turns an SQL error into a
    // non-zero exit.
    p.start(binDir() + QStringLiteral("/psql"),
            {QStringLiteral("-h"), m_socketDir, QStringLiteral("-U"), QLatin1String(kUser), QStringLiteral("-d"), name,
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-Atc"), sql});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *error = QStringLiteral("psql failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    *rows = p.readAllStandardOutput().trimmed();
    return true;
}

void PostgresCluster::stop()
{
    // Nothing to do before start(), after stopServer(), or on a second call.
    if (!m_running)
        return;
    m_running = false;
    QString ignored;
    // Immediate mode aborts without a shutdown checkpoint, which is enough for a cluster being
    // thrown away. The error is ignored because this runs from the destructor.
    runAsOwner(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                QStringLiteral("-t"), QStringLiteral("20"), QStringLiteral("stop")},
               &ignored);
}
