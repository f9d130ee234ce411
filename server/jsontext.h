#pragma once

#include <QByteArray>
#include <QString>

// Appends JSON text straight into a buffer. The list answers are written
// this way because building QJsonObjects for every row cost more than the
// SQL queries themselves.
class JsonText
{
public:
    // Appends `s` as a quoted, escaped JSON string.
    static void appendString(QByteArray &out, const QString &s);
    // Appends "key":"value" (the key must need no escaping).
    static void appendMember(QByteArray &out, const char *key, const QString &value, bool first = false);
};
