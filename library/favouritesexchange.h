#pragma once

#include "library/favourite.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class LibraryStore;

// Moves favourites between machines: writes them as a JSON file of the
// stored records or as an M3U playlist, and reads either back (and OPML
// files with audio outlines). An import merges by feed name, as the store
// does, and either adds every new feed in one write or changes nothing.
namespace FavouritesExchange {

enum class Format { Json, M3u };

// ".m3u" and ".m3u8" are playlists; anything else is JSON.
Format formatForPath(const QString &path);

QByteArray encode(const QList<Favourite> &favourites, Format format);

// What a file holds: the feeds read, the entries that could not be read
// (with why), or, when the file as a whole is unusable, `error`.
struct Decoded
{
    QList<Favourite> records;
    QStringList skipped;
    QString error;
};
// The format is recognised from the content, not the file name.
Decoded decode(const QByteArray &data);

struct Report
{
    bool ok = false;
    int added = 0;
    // One reason per entry left out, e.g. "Fire Dispatch: already a favourite".
    QStringList skipped;
    // A sentence for the user: what happened, or why nothing did.
    QString message;
};

// Writes every stored favourite to `path` (the format from its name). The
// file appears complete or not at all.
Report exportToFile(const LibraryStore &library, const QString &path);
// Reads `path` and adds the feeds that are not favourites yet.
Report importFromFile(LibraryStore &library, const QString &path);

} // namespace FavouritesExchange
