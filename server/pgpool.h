#pragma once

#include "pgconnection.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

// The PostgreSQL connections of one server instance. A connection is taken
// for one storage call and given back; one that broke (the database
// restarted, the network dropped it) is not given back but closed, and the
// next take opens a fresh one, so an instance outlives a database restart.
// The server answers on one thread, so one connection is busy at a time;
// up to `idle` stay open between calls.
class PgPool
{
public:
    PgPool(const QString &location, const QList<PgStatement> &statements, int idle = 2);

    std::unique_ptr<PgConnection> take(QString *error);
    void give(std::unique_ptr<PgConnection> connection);

    // Holds a connection for one scope and gives it back at its end.
    class Lease
    {
    public:
        explicit Lease(PgPool &pool)
            : m_pool(pool), m_connection(pool.take(&m_error))
        {
        }
        ~Lease() { m_pool.give(std::move(m_connection)); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        PgConnection *operator->() const { return m_connection.get(); }
        explicit operator bool() const { return bool(m_connection); }
        QString error() const { return m_error; }

    private:
        PgPool &m_pool;
        QString m_error;
        std::unique_ptr<PgConnection> m_connection;
    };

private:
    QString m_location;
    QList<PgStatement> m_statements;
    int m_idle;
    std::vector<std::unique_ptr<PgConnection>> m_ready;
};
