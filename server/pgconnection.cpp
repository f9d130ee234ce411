/*
 * Wraps libpq for the server. PgConnection::connect opens a connection, insists on UTF-8 at both
 * ends, sets a statement timeout and exact float output, and prepares the given statements. exec
 * runs a prepared statement and execParams runs constant SQL, both with text parameters, where
 * std::nullopt stands for SQL null. Each answer comes back as a PgResult, which owns its pg_result
 * through a shared pointer that calls PQclear, so copies of a result share it and it is freed with
 * the last copy.
 */
#include "pgconnection.h"

#include <libpq-fe.h>
#include <vector>

PgResult::PgResult(pg_result *result)
    : m_result(result, PQclear)
{
    // A null result is treated as a fatal error, so ok() is false and the message says "no
    // result".
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    m_ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!m_ok)
        m_error = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QStringLiteral("no result");
}

int PgResult::rows() const
{
    // Zero rows on failure, so loops up to rows() do nothing for a failed query.
    return m_ok ? PQntuples(m_result.get()) : 0;
}

QString PgResult::text(int row, int column) const
{
    // The value accessors do not check ok(); callers must keep row and column within the result.
    const char *v = PQgetvalue(m_result.get(), row, column);
    return QString::fromUtf8(v, PQgetlength(m_result.get(), row, column));
}

QByteArray PgResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

qint64 PgResult::int64(int row, int column) const
{
    // Parsed from text; a null value or non-numeric text gives 0.
    return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong();
}

double PgResult::real(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column)).toDouble();
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result.get(), row, column) != 0;
}

qint64 PgResult::affected() const
{
    // PQcmdTuples gives empty text for commands that count no rows, which parses to 0.
    return m_ok ? QByteArray(PQcmdTuples(m_result.get())).toLongLong() : 0;
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConnection::connect(const QString &location, const QList<PgStatement> &statements, QString *error)
{
    // A connect timeout unless the location sets its own (later keys win).
    const QByteArray uri = location.toUtf8();
    const char *keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"5", "talvex-directory", uri.constData(), nullptr};
    // The last argument lets the dbname value be a whole connection string or URI, whose own keys
    // then replace the defaults before it.
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // libpq's message names host and database, never the password.
        *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    // Notices ("relation already exists, skipping") are not for the console.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    if (PQsetClientEncoding(m_conn, "UTF8") != 0) {
        *error = QStringLiteral("the database does not take UTF-8");
        return false;
    }
    const char *serverEncoding = PQparameterStatus(m_conn, "server_encoding");
    // Checked after setting the client side, because the client encoding alone would let the
    // server convert text.
    if (!serverEncoding || qstrcmp(serverEncoding, "UTF8") != 0) {
        *error = QStringLiteral("the database's encoding is %1; create it with ENCODING 'UTF8'")
                     .arg(QString::fromLatin1(serverEncoding ? serverEncoding : "unknown"));
        return false;
    }
    // A query that hangs would stop this instance's only thread: give up on
    // it instead, so the instance answers 503 and the balancer can move on.
    // Doubles as the shortest text that reads back exactly, whatever the
    // server's configuration says: coordinates must come back bit for bit.
    PgResult set = run("SET statement_timeout = 5000; SET extra_float_digits = 3");
    if (!set.ok()) {
        *error = set.error();
        return false;
    }
    for (const PgStatement &s : statements) {
        // With no parameter types given, the server infers them from the SQL.
        PgResult r(PQprepare(m_conn, s.name, s.sql, 0, nullptr));
        if (!r.ok()) {
            *error = QStringLiteral("cannot prepare %1: %2").arg(QLatin1String(s.name), r.error());
            return false;
        }
    }
    return true;
}

bool PgConnection::isOk() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

PgResult PgConnection::run(const char *sql)
{
    return PgResult(PQexec(m_conn, sql));
}

namespace {

struct ParamArrays
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    explicit ParamArrays(const QList<PgConnection::Param> &params)
    {
        for (const PgConnection::Param &p : params) {
            // A null pointer sends SQL null; lengths are ignored for text parameters, but the
            // vector must still match the count.
            values.push_back(p ? p->constData() : nullptr);
            lengths.push_back(p ? int(p->size()) : 0);
        }
    }
};

} // namespace

PgResult PgConnection::execParams(const char *sql, const QList<Param> &params)
{
    // The arrays must outlive the call, so they are kept in this local for its duration.
    const ParamArrays a(params);
    return PgResult(
        PQexecParams(m_conn, sql, int(params.size()), nullptr, a.values.data(), a.lengths.data(), nullptr, 0));
}

PgResult PgConnection::exec(const char *statement, const QList<Param> &params)
{
    const ParamArrays a(params);
    // The last argument asks for text results, which the PgResult accessors parse.
    return PgResult(PQexecPrepared(m_conn, statement, int(params.size()), a.values.data(), a.lengths.data(), nullptr, 0));
}
