#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement. Every value from outside reaches SQL only
// through the bind calls; the SQL text itself is always a constant.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    QString error() const;

    // Clears bindings and rewinds, so a cached statement can run again.
    void reset();
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString &value);
    void bindNull(int index);
    void bindBlob(int index, const QByteArray &value);

    // SQLITE_ROW -> true; SQLITE_DONE or an error -> false (see ok()).
    bool step();
    bool ok() const { return m_ok; }
    // Runs a statement that returns no rows.
    bool exec();

    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_ok = true;
};
