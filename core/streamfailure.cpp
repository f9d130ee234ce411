/*
 * Turns an engine's failure report into one listener-facing sentence by matching case-insensitive
 * markers against an ordered rule table. The Kind overload sends a fixed marker through the same
 * table, so both paths share one wording.
 */
#include "core/streamfailure.h"

#include <QList>

namespace StreamFailure {

QString plainCause(const QString &reported)
{
    const QString text = reported.trimmed();
    // Blank or whitespace-only reports give an empty string, which also keeps said[0] below in
    // range.
    if (text.isEmpty())
        return {};
    struct Rule
    {
        QList<const char *> markers; // any of them, any case
        const char *cause;
    };
    // Rules are tried in order and the first marker found as a substring wins, so order settles
    // overlaps: "host not found" hits the name-resolution rule before the bare "not found" rule.
    static const Rule rules[] = {
        {{"no audio output", "no sound server"}, "No sound output: no sound server or audio device answers."},
        {{"could not establish connection", "connection refused"},
         "The feed's server refused the connection (it is not running, or the port is wrong)."},
        {{"cannot resolve", "could not resolve", "host not found", "name resolution"},
         "The feed's server name cannot be found."},
        {{"not found", "404"}, "The feed's server has no such stream (not found)."},
        {{"certificate", "secure connection", "tls", "ssl"}, "The feed's secure connection cannot be trusted."},
        {{"could not determine type", "not-negotiated", "no decoder", "not audio", "unsupported stream",
          "missing plugin", "wrong type", "no uri handler"},
         "This address does not give audio that can be played."},
        {{"timed out", "timeout"}, "The feed's server did not answer in time."},
        {{"closed", "end of stream", "dropped", "server disconnected"}, "The server closed the stream."},
        {{"forbidden", "401", "403"}, "The feed's server refuses to play it to us."},
    };
    for (const Rule &rule : rules) {
        for (const char *marker : rule.markers) {
            if (text.contains(QLatin1String(marker), Qt::CaseInsensitive))
                return QString::fromUtf8(rule.cause);
        }
    }
    // For an unknown report the first letter is raised and a full stop added, so "stream stalled"
    // becomes "Stream stalled.".
    QString said = text;
    said[0] = said[0].toUpper();
    if (!said.endsWith(QLatin1Char('.')))
        said += QLatin1Char('.');
    return said;
}

QString plainCause(Kind kind)
{
    switch (kind) {
    case Kind::ConnectionRefused:
        return plainCause(QStringLiteral("connection refused"));
    case Kind::NotFound:
        return plainCause(QStringLiteral("not found"));
    case Kind::NotAudio:
        return plainCause(QStringLiteral("not audio"));
    case Kind::NoSoundOutput:
        return plainCause(QStringLiteral("no sound server"));
    case Kind::ServerClosed:
        return plainCause(QStringLiteral("server disconnected"));
    }
    // Reached only for a value outside the enumerators.
    return {};
}

} // namespace StreamFailure
