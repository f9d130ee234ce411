/*
 * Makes, identifies and checks uploader keys, and parses the scope text that limits what an
 * uploader may send. generate encodes fresh random bytes, and idOf rejects text of an impossible
 * length before taking its prefix. newSalt and hash produce the stored form, and matches hashes an
 * offered key the same way and compares it with the stored hash. UploadScope::parse rebuilds its
 * state from text on each call, and allows tests a system and talkgroup against that state.
 */
#include "uploaderkey.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace UploaderKey {

namespace {

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // Only n / 4 whole 32-bit words are filled, so n must be a multiple of 4; both callers pass
    // one, 36 and 16.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(out.data()), n / 4);
    return out;
}

} // namespace

QString generate()
{
    // 36 bytes are a multiple of 3, so they encode to exactly 48 characters and no padding is ever
    // needed.
    return QString::fromLatin1(
        randomBytes(36).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString idOf(const QString &key)
{
    // Only lengths from 32 to 256 pass; anything else gives an empty id.
    if (key.size() < 32 || key.size() > 256)
        return {};
    return key.left(kIdLength);
}

QByteArray newSalt()
{
    return randomBytes(16);
}

QByteArray hash(const QByteArray &salt, const QString &key)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(key.toUtf8());
    return h.result();
}

bool matches(const QByteArray &salt, const QByteArray &storedHash, const QString &offered)
{
    const QByteArray d = hash(salt, offered);
    if (d.size() != storedHash.size())
        return false;
    // Every byte is ORed into diff, so the loop always runs over the whole hash. The size check
    // above can return early because both sides come from SHA-256.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < d.size(); ++i)
        diff |= static_cast<unsigned char>(d.at(i) ^ storedHash.at(i));
    return diff == 0;
}

} // namespace UploaderKey

bool UploadScope::parse(const QString &text, QString *error)
{
    // The state is reset first, so nothing from an earlier parse remains.
    m_all = false;
    m_entries.clear();
    const QString t = text.trimmed();
    if (t == QLatin1String("*")) {
        m_all = true;
        return true;
    }
    // The helper trims the text and rejects non-numbers and negatives. "-5" never gets here whole:
    // the split on '-' leaves an empty first part, and the helper rejects it.
    auto number = [](const QString &s, qint64 *out) {
        bool ok = false;
        *out = s.trimmed().toLongLong(&ok);
        return ok && *out >= 0;
    };
    for (const QString &item : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Entry e;
        const QStringList sys = item.split(QLatin1Char(':'));
        // Examples: "7" keeps first 0 and last -1 (the whole system); "7:42" gives 42 to 42;
        // "7:100-199" gives 100 to 199; "7:200-100" fails the e.last >= e.first check.
        bool ok = sys.size() <= 2 && number(sys.at(0), &e.system);
        if (ok && sys.size() == 2) {
            const QStringList range = sys.at(1).split(QLatin1Char('-'));
            ok = range.size() <= 2 && number(range.at(0), &e.first);
            e.last = e.first;
            if (ok && range.size() == 2)
                ok = number(range.at(1), &e.last) && e.last >= e.first;
        }
        if (!ok) {
            *error = QStringLiteral("bad scope entry \"%1\": use *, SYSTEM, SYSTEM:TALKGROUP or SYSTEM:FIRST-LAST")
                         .arg(item.trimmed());
            return false;
        }
        m_entries.append(e);
    }
    // Text such as "" or ",," splits into no items and is refused.
    if (m_entries.isEmpty()) {
        *error = QStringLiteral("empty scope: use * for every system");
        return false;
    }
    return true;
}

bool UploadScope::allows(qint64 system, qint64 talkgroup) const
{
    if (m_all)
        return true;
    for (const Entry &e : m_entries) {
        // first > last only happens for the whole-system form, so it matches any talkgroup.
        if (e.system == system && (e.first > e.last || (talkgroup >= e.first && talkgroup <= e.last)))
            return true;
    }
    return false;
}
