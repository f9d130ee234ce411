/*
 * Keeps a stack of idle PostgreSQL connections: take pops from the back, discarding broken ones,
 * and opens a fresh connection when none is usable.
 */
#include "pgpool.h"

PgPool::PgPool(const QString &location, const QList<PgStatement> &statements, int idle)
    : m_location(location)
    , m_statements(statements)
    , m_idle(idle)
{
}

std::unique_ptr<PgConnection> PgPool::take(QString *error)
{
    while (!m_ready.empty()) {
        std::unique_ptr<PgConnection> c = std::move(m_ready.back());
        m_ready.pop_back();
        if (c->isOk())
            return c;
    }
    auto c = std::make_unique<PgConnection>();
    if (!c->connect(m_location, m_statements, error))
        return nullptr;
    return c;
}

void PgPool::give(std::unique_ptr<PgConnection> connection)
{
    // A null, broken or surplus connection is not kept; its unique_ptr closes it on return.
    if (connection && connection->isOk() && int(m_ready.size()) < m_idle)
        m_ready.push_back(std::move(connection));
}
