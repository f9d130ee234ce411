/*
 * Wraps one sqlite3_stmt. The constructor prepares it, the bind calls fill its parameters, step
 * and exec run it, the column getters read the current row, and reset rewinds it for reuse. m_ok
 * records whether the last run ended in SQLITE_DONE rather than an error. A failed prepare leaves
 * m_stmt null, after which step always reports failure.
 */
#include "sqlitestatement.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    // On failure the handle may still be partly set, so it is finalized and nulled; isValid() then
    // reports false and error() reads the connection's message.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        m_ok = false;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

QString SqliteStatement::error() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // Bindings survive sqlite3_reset, so they are cleared as well; a parameter left unbound on the
    // next run is NULL.
    sqlite3_clear_bindings(m_stmt);
    m_ok = true;
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqliteStatement::bind(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
}

void SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is required because utf8 is destroyed
    // when the method returns.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // A zero-length blob, not null, when the array is empty.
    sqlite3_bind_blob64(m_stmt, index, value.isNull() ? "" : value.constData(), sqlite3_uint64(value.size()),
                        SQLITE_TRANSIENT);
}

QByteArray SqliteStatement::blob(int column) const
{
    const void *p = sqlite3_column_blob(m_stmt, column);
    return QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, column));
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

bool SqliteStatement::step()
{
    if (!m_stmt) {
        m_ok = false;
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Any code other than SQLITE_DONE, such as SQLITE_BUSY, sets m_ok false.
    m_ok = rc == SQLITE_DONE;
    return false;
}

bool SqliteStatement::exec()
{
    while (step()) {
    }
    return m_ok;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
