#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Keys of the recorders that upload calls, kept apart from the listeners'
// API key. A key is 48 characters of URL-safe base64 from 36 random bytes;
// its first 12 characters are its public id, used to find its row, and the
// whole key is stored only as SHA-256 over a per-key random salt and the
// key. A slow password hash would add nothing here: the key holds 288
// random bits, far beyond any search, and a slow hash would cost every
// upload milliseconds at a hundred uploads a second.
namespace UploaderKey {

constexpr int kIdLength = 12;

QString generate();
// The public id of a key, or empty when the text cannot be a key.
QString idOf(const QString &key);
QByteArray newSalt();
QByteArray hash(const QByteArray &salt, const QString &key);
// Compares without an early exit, so timing tells nothing about a guess.
bool matches(const QByteArray &salt, const QByteArray &storedHash, const QString &offered);

} // namespace UploaderKey

// Which systems and talkgroups an uploader may send: "*" for all, or a
// comma-separated list of SYSTEM, SYSTEM:TALKGROUP or SYSTEM:FIRST-LAST.
class UploadScope
{
public:
    // False (with the reason) when the text is not a scope.
    bool parse(const QString &text, QString *error);
    bool allows(qint64 system, qint64 talkgroup) const;

private:
    struct Entry
    {
        qint64 system = 0;
        qint64 first = 0;
        qint64 last = -1; // first > last: every talkgroup
    };
    bool m_all = false;
    QList<Entry> m_entries;
};
