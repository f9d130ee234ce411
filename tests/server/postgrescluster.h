#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway PostgreSQL server for one test: initdb into a temporary
// directory, started with pg_ctl, reachable only through a unix socket in
// that directory (no TCP at all). initdb refuses to run as root, so under
// root the cluster belongs to the unprivileged user "nobody".
class PostgresCluster
{
public:
    PostgresCluster() = default;
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Where initdb and pg_ctl are; empty when PostgreSQL is not installed.
    static QString binDir();

    bool start(QString *error);
    // A new empty database; returns its postgresql:// location.
    QString createDatabase(const QString &name, QString *error);
    void stop();
    // Runs SQL in database `name` with psql; the rows come back as text.
    bool psql(const QString &name, const QString &sql, QByteArray *rows, QString *error);
    // Stops and starts the server only, keeping its data: a database restart.
    bool stopServer(QString *error);
    bool startServer(QString *error);

private:
    bool runAsOwner(const QString &program, const QStringList &args, QString *error);

    QTemporaryDir m_dir;
    QString m_data;
    QString m_socketDir;
    bool m_running = false;
};
