/*
 * Moves favourites between the library and files. Export writes the stored list as JSON or as an
 * M3U playlist, chosen by file suffix, through a save file. Import reads at most 8 MiB, picks a
 * decoder from the first non-blank character (JSON, OPML or M3U), then checks each decoded record
 * against the stored favourites and the file's earlier records and appends only the new, usable
 * ones in one call. Every outcome comes back as a Report whose message is ready to show; nothing
 * is stored when decoding or loading fails.
 */
#include "library/favouritesexchange.h"

#include "library/feedrecordcodec.h"
#include "library/librarystore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

namespace FavouritesExchange {

namespace {

// Files larger than this are no list of favourites; they are refused
// before being read into memory.
constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

// Accepts only absolute http or https URLs with a host, the scheme compared in any letter case;
// surrounding blanks are ignored.
bool isStreamUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

Favourite feed(const QString &name, const QString &url)
{
    Favourite f;
    f.liveFeedName = name;
    f.liveFeedUrl = url;
    return f;
}

// Label for skip messages; a record without a name is numbered from one, so index 2 reads "entry
// 3".
QString nameOf(const Favourite &f, int index)
{
    const QString name = f.liveFeedName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("entry %1").arg(index + 1) : name;
}

Decoded decodeJson(const QByteArray &data)
{
    Decoded result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("it is not valid JSON (%1 at byte %2)")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    if (!document.isArray()) {
        result.error = QStringLiteral("its JSON is not a list of feeds");
        return result;
    }
    // The stored records' own reading: one bad element refuses the file.
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        const std::optional<FeedRecord> fields =
            element.isObject() ? FeedRecordCodec::fromObject(element.toObject()) : std::nullopt;
        if (!fields) {
            // Records read before the bad element are dropped, so a partial list is never
            // returned; non-object elements count as bad too.
            result.records.clear();
            result.error = QStringLiteral("its JSON is not a list of feed records (each an object of text fields)");
            return result;
        }
        result.records.append(Favourite(*fields));
    }
    return result;
}

Decoded decodeOpml(const QByteArray &data)
{
    Decoded result;
    QXmlStreamReader xml(data);
    bool sawOpml = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The opml element only marks the document as OPML; outlines are taken wherever they sit,
        // nested ones included.
        if (xml.name() == QLatin1String("opml"))
            sawOpml = true;
        if (xml.name() != QLatin1String("outline"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        QString url;
        // Matches the url attribute in any letter case, such as URL; if it appears more than once,
        // the last one wins.
        for (const QXmlStreamAttribute &a : attributes) {
            if (a.name().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0)
                url = a.value().toString().trimmed();
        }
        const QString type = attributes.value(QLatin1String("type")).toString().toLower();
        if (url.isEmpty() || (type != QLatin1String("audio") && type != QLatin1String("link")))
            continue; // a folder, or an outline of something else
        // The title falls back from text to title to the URL itself, so every outline kept has a
        // name.
        QString title = attributes.value(QLatin1String("text")).toString().trimmed();
        if (title.isEmpty())
            title = attributes.value(QLatin1String("title")).toString().trimmed();
        if (title.isEmpty())
            title = url;
        result.records.append(feed(title, url));
    }
    // A parse error discards the outlines already read; the trailing full stop is removed because
    // the reason sits inside parentheses.
    if (xml.hasError()) {
        result.records.clear();
        QString why = xml.errorString();
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        result.error = QStringLiteral("it is not well-formed OPML (line %1: %2)").arg(xml.lineNumber()).arg(why);
    } else if (!sawOpml) {
        result.error = QStringLiteral("its XML is not OPML");
    } else if (result.records.isEmpty()) {
        result.error = QStringLiteral("its OPML has no audio outlines");
    }
    return result;
}

Decoded decodeM3u(const QByteArray &data)
{
    Decoded result;
    const QString text = QString::fromUtf8(data);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString title;
    bool sawHeader = false;
    // Trimming also drops the carriage return of CRLF files.
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("#EXTM3U"))) {
            sawHeader = true;
        } else if (line.startsWith(QLatin1String("#EXTINF:"))) {
            const qsizetype comma = line.indexOf(QLatin1Char(','));
            title = comma < 0 ? QString() : line.mid(comma + 1).trimmed();
        } else if (!line.startsWith(QLatin1Char('#'))) {
            // Every other non-comment line is an entry; lines that are not stream URLs are
            // reported as skipped, cut to 80 characters.
            if (isStreamUrl(line))
                result.records.append(feed(title.isEmpty() ? line : title, line));
            else
                result.skipped.append(QStringLiteral("%1: not an http or https stream").arg(line.left(80)));
            title.clear();
        }
    }
    // Without a header, nothing usable means the text matched no format, since every unrecognised
    // file ends up here.
    if (result.records.isEmpty()) {
        result.error = sawHeader ? QStringLiteral("its playlist has no http or https streams")
                                 : QStringLiteral("it is neither a JSON list of feeds, an M3U playlist nor OPML");
    }
    return result;
}

Report failure(const QString &message)
{
    Report report;
    report.message = message;
    return report;
}

} // namespace

Format formatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any suffix other than m3u or m3u8, including none, exports as JSON.
    return suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8") ? Format::M3u : Format::Json;
}

QByteArray encode(const QList<Favourite> &favourites, Format format)
{
    if (format == Format::Json)
        return FeedRecordCodec::encodeList(favourites);
    QByteArray out("#EXTM3U\n");
    for (const Favourite &f : favourites) {
        // Entries without a URL have nothing to play and are left out of the playlist, though the
        // JSON export keeps them.
        if (!f.liveFeedUrl || f.liveFeedUrl->isEmpty())
            continue;
        // A title never spans lines in a playlist.
        QString title = f.liveFeedName.value_or(*f.liveFeedUrl);
        title.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        // A duration of -1 marks an unknown length, as for a live stream.
        out += "#EXTINF:-1," + title.toUtf8() + '\n' + f.liveFeedUrl->toUtf8() + '\n';
    }
    return out;
}

Decoded decode(const QByteArray &data)
{
    // Only the first 512 bytes are examined; a UTF-8 byte order mark and the blanks around it are
    // skipped.
    QByteArray head = data.left(512).trimmed();
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3).trimmed();
    if (head.isEmpty()) {
        Decoded empty;
        empty.error = QStringLiteral("it is empty");
        return empty;
    }
    // A top-level object goes to decodeJson too, which refuses it as not a list.
    if (head.startsWith('[') || head.startsWith('{'))
        return decodeJson(data);
    if (head.startsWith('<'))
        return decodeOpml(data);
    // Anything else, plain text included, is tried as M3U.
    return decodeM3u(data);
}

Report exportToFile(const LibraryStore &library, const QString &path)
{
    const LibraryStore::FavouritesResult stored = library.loadFavourites();
    if (stored.status == LibraryStore::LoadStatus::Undecodable)
        return failure(QStringLiteral("Nothing exported: the stored favourites cannot be read."));

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("Nothing exported: %1 cannot be written (%2).").arg(path, file.errorString()));
    file.write(encode(stored.records, formatForPath(path)));
    if (!file.commit())
        return failure(QStringLiteral("Nothing exported: %1 cannot be written (%2).").arg(path, file.errorString()));

    Report report;
    report.ok = true;
    report.added = int(stored.records.size());
    report.message = QStringLiteral("Exported %1 favourite%2 to %3.")
                         .arg(report.added)
                         .arg(report.added == 1 ? QString() : QStringLiteral("s"), path);
    return report;
}

Report importFromFile(LibraryStore &library, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Nothing imported: %1 cannot be read (%2).").arg(path, file.errorString()));
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > maxFileBytes)
        return failure(QStringLiteral("Nothing imported: %1 is too large for a list of favourites.").arg(path));
    const Decoded decoded = decode(file.readAll());
    if (!decoded.error.isEmpty())
        return failure(QStringLiteral("Nothing imported: %1 cannot be used because %2.").arg(path, decoded.error));

    const LibraryStore::FavouritesResult stored = library.loadFavourites();
    // Checked after decoding, so a bad file is reported before a bad store.
    if (stored.status == LibraryStore::LoadStatus::Undecodable)
        return failure(QStringLiteral("Nothing imported: the stored favourites cannot be read, and importing "
                                      "would replace them."));

    Report report;
    report.skipped = decoded.skipped;
    // Holds the names already stored; each accepted import joins it, so a name repeated within the
    // file is kept only once.
    QSet<QString> names;
    for (const Favourite &f : stored.records)
        names.insert(f.liveFeedName.value_or(QString()));
    QList<Favourite> fresh;
    for (int i = 0; i < decoded.records.size(); ++i) {
        const Favourite &f = decoded.records.at(i);
        const QString name = f.liveFeedName.value_or(QString());
        // The order of these checks decides the single reason a record is reported as skipped.
        if (name.trimmed().isEmpty())
            report.skipped.append(QStringLiteral("%1: no feed name").arg(nameOf(f, i)));
        else if (!f.liveFeedUrl || !isStreamUrl(*f.liveFeedUrl))
            report.skipped.append(QStringLiteral("%1: no http or https stream").arg(nameOf(f, i)));
        else if (names.contains(name))
            report.skipped.append(QStringLiteral("%1: already a favourite").arg(name));
        else if (!FeedRecordCodec::isEncodable(f))
            report.skipped.append(QStringLiteral("%1: holds text that cannot be stored").arg(nameOf(f, i)));
        else {
            names.insert(name);
            fresh.append(f);
        }
    }
    // Saving is skipped when nothing is new, and a file that adds nothing still reports success.
    if (!fresh.isEmpty() && !library.appendFavourites(fresh))
        return failure(QStringLiteral("Nothing imported: the favourites could not be saved."));

    report.ok = true;
    report.added = int(fresh.size());
    QString message = QStringLiteral("Imported %1 favourite%2 from %3")
                          .arg(report.added)
                          .arg(report.added == 1 ? QString() : QStringLiteral("s"), path);
    // For example, 2 added and 1 skipped gives "Imported 2 favourites from path; skipped 1:"
    // followed by one reason per line.
    if (!report.skipped.isEmpty())
        message += QStringLiteral("; skipped %1:\n%2").arg(report.skipped.size()).arg(report.skipped.join(QLatin1Char('\n')));
    else
        message += QLatin1Char('.');
    report.message = message;
    return report;
}

} // namespace FavouritesExchange
