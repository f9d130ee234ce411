#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

// One answer from PostgreSQL, read as text (the server's own output format,
// which for double precision is the shortest text that reads back exactly).
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *result);

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    int rows() const;
    QString text(int row, int column) const;
    // The value's bytes as the server sent them.
    QByteArray bytes(int row, int column) const;
    qint64 int64(int row, int column) const;
    double real(int row, int column) const;
    bool isNull(int row, int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 affected() const;

private:
    std::shared_ptr<pg_result> m_result;
    bool m_ok = false;
    QString m_error;
};

// A statement prepared on every connection under its name. The SQL is a
// constant of the program; values from outside reach it only as parameters.
struct PgStatement
{
    const char *name;
    const char *sql;
};

// One libpq connection with a fixed set of prepared statements. Parameters
// travel as text; nothing (the null value) is std::nullopt.
class PgConnection
{
public:
    using Param = std::optional<QByteArray>;

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool connect(const QString &location, const QList<PgStatement> &statements, QString *error);
    bool isOk() const;
    // Runs SQL text without parameters (schema steps, transaction control).
    PgResult run(const char *sql);
    PgResult exec(const char *statement, const QList<Param> &params = {});
    // Constant SQL with parameters, prepared for this one call.
    PgResult execParams(const char *sql, const QList<Param> &params);

private:
    pg_conn *m_conn = nullptr;
};
