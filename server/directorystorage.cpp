/*
 * Picks the storage backend from the location text and turns a request's identifier text into an
 * integer the way SQLite compares text with an INTEGER column. open() hands back a ready backend
 * or nothing. idFromText() trims the text, then tries an exact integer parse before a real parse
 * that must give a whole number.
 */
#include "directorystorage.h"

#include "postgresstorage.h"
#include "sqlitestorage.h"

#include <QRegularExpression>
#include <cmath>

bool DirectoryStorage::isPostgresLocation(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

// A location that fails to open yields nullptr, so the caller never holds a half-opened storage.
std::unique_ptr<DirectoryStorage> DirectoryStorage::open(const QString &location, QString *error)
{
    if (isPostgresLocation(location)) {
        auto pg = std::make_unique<PostgresStorage>();
        if (!pg->open(location, error))
            return nullptr;
        return pg;
    }
    auto lite = std::make_unique<SqliteStorage>();
    if (!lite->open(location, error))
        return nullptr;
    return lite;
}

std::optional<qint64> DirectoryStorage::idFromText(const QString &text)
{
    // SQLite's own whitespace set, and its integer and real literals (no hex).
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression real(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    qsizetype begin = 0, end = text.size();
    auto space = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\v')
            || c == QLatin1Char('\f') || c == QLatin1Char('\r');
    };
    // Only these six ASCII characters are trimmed from both ends; other Unicode spaces stay and
    // make the text fail both patterns.
    while (begin < end && space(text.at(begin)))
        ++begin;
    while (end > begin && space(text.at(end - 1)))
        --end;
    const QString t = text.mid(begin, end - begin);
    if (t.isEmpty())
        return std::nullopt;
    // The integer form is tried first so large values keep every digit, which a double would
    // round. Text past the qint64 range, such as "9223372036854775808", fails toLongLong and falls
    // to the real path, where it is at least 2^63 and is refused.
    if (integer.match(t).hasMatch()) {
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        if (ok)
            return v;
    }
    if (!real.match(t).hasMatch())
        return std::nullopt;
    const QByteArray latin = t.toLatin1();
    bool ok = false;
    const double d = latin.toDouble(&ok); // C locale whatever the process's
    if (!ok)
        return std::nullopt;
    // A real matches an integer column only when it is a whole number that
    // converts without loss.
    constexpr double two63 = 9223372036854775808.0;
    // "1e0" gives 1.0 and so 1, while "1.5" is refused because its floor differs. The upper bound
    // is exclusive because -2^63 fits a qint64 but 2^63 does not.
    if (!std::isfinite(d) || d < -two63 || d >= two63 || std::floor(d) != d)
        return std::nullopt;
    return qint64(d);
}
