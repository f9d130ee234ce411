#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// An application/x-www-form-urlencoded body. Decoding is strict: a broken
// %-escape or bytes that are not UTF-8 make the whole body malformed rather
// than silently turning into something else.
class FormData
{
public:
    // "+" is read as a space and %XX as a byte. Returns false on malformed
    // input; the first occurrence of a repeated key wins.
    bool parse(const QByteArray &body);

    bool contains(const QString &key) const { return m_values.contains(key); }
    QString value(const QString &key) const { return m_values.value(key); }
    QString error() const { return m_error; }

private:
    static bool decode(const QByteArray &in, QString *out);

    QHash<QString, QString> m_values;
    QString m_error;
};
