#pragma once

#include "library/favourite.h"
#include "library/recent.h"

#include <QGeoCoordinate>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PreferenceStore;

// The favourites and recently played feeds, kept as encoded lists in the
// preference store, plus the app's boolean flags there. One instance is
// shared by every screen so the in-memory lists are the same everywhere; it
// follows the add/remove rules the screens rely on, console lines included.
class LibraryStore
{
public:
    enum class LoadStatus {
        Loaded,        // `records` holds the stored list
        NothingStored, // no value under the key
        Undecodable,   // a value is there but is not a list of records
    };

    template<typename Record>
    struct LoadResult
    {
        LoadStatus status = LoadStatus::NothingStored;
        QList<Record> records;
    };
    using RecentsResult = LoadResult<Recent>;
    using FavouritesResult = LoadResult<Favourite>;

    enum class FavouriteState {
        Favourite,
        NotFavourite,
        Undetermined, // the stored favourites could not be read
    };

    // Maximum entries recordRecent keeps when it reads the stored list.
    static constexpr qsizetype recentsLimit = 5;

    explicit LibraryStore(PreferenceStore &preferences);
    LibraryStore(const LibraryStore &) = delete;
    LibraryStore &operator=(const LibraryStore &) = delete;

    RecentsResult loadRecents() const;
    // `keyExisted` is the caller's view of whether "recent" held a value when
    // it last looked; it is used as passed. The changes below return false
    // when the list could not be stored; the in-memory list then stays as it
    // was, so it never shows what is not saved.
    bool recordRecent(const Recent &record, bool keyExisted);

    FavouritesResult loadFavourites() const;
    FavouriteState refreshFavouritesCache(const QString &name);
    // `keyExisted`: whether "fav" held a value when the player screen loaded.
    bool addFavourite(const Favourite &record, bool keyExisted);
    bool removeFavourite(const QString &name);
    // Adds `records` after the stored favourites in one write (an import;
    // the caller has left out names already there). False, changing
    // nothing, when the stored favourites cannot be read or the write fails.
    bool appendFavourites(const QList<Favourite> &records);

    // The remembered record of the feed whose stream is `streamUrl`: the
    // latest recent, else a favourite, stored or of this session.
    std::optional<FeedRecord> feedWithStreamUrl(const QUrl &streamUrl) const;

    // Told after every write to the preference file: whether it reached the
    // disk (the app's message area says when it does not).
    void setWriteResultCallback(std::function<void(bool written)> callback) { m_writeResult = std::move(callback); }

    QList<Recent> recentsCache() const { return m_recentsCache; }
    QList<Favourite> favouritesCache() const { return m_favouritesCache; }

    // Whether a value is stored under "recent" / "fav" (the screens' flags).
    bool hasStoredRecents() const;
    bool hasStoredFavourites() const;

    // The boolean flags; false when never written.
    bool showAfter() const;
    void setShowAfter(bool on);
    bool reviewOn() const;
    void setReviewOn(bool on);
    bool rateUsShown() const;
    void setRateUsShown(bool shown);
    // The place the user chose for the Local list instead of the device's
    // position; nothing when none was chosen (or the stored text is not a
    // place). Clearing forgets it. False when it could not be stored.
    std::optional<QGeoCoordinate> chosenPlace() const;
    bool setChosenPlace(const std::optional<QGeoCoordinate> &place);
    // The stream volume last chosen, 0 to 1; 1 when none was stored (or
    // the stored text is not a number).
    double volume() const;
    bool setVolume(double volume);
    bool synchronize();

private:
    bool storeRecentsCache();
    bool storeFavouritesCache();
    bool reportWrite(bool written) const;
    void printPreferenceEntries() const;

    PreferenceStore &m_preferences;
    QList<Recent> m_recentsCache;
    QList<Favourite> m_favouritesCache;
    std::function<void(bool)> m_writeResult;
};
