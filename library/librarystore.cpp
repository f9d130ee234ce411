#include "library/librarystore.h"

#include "core/console.h"
#include "core/logging.h"
#include "core/placetext.h"
#include "core/preferencestore.h"
#include "library/feedrecordcodec.h"
#include "library/preferencekeys.h"

#include <algorithm>
#include <utility>

namespace {

template<typename Record>
LibraryStore::LoadResult<Record> load(const PreferenceStore &preferences, const QString &key)
{
    LibraryStore::LoadResult<Record> result;
    if (!preferences.exists(key)) {
        result.status = LibraryStore::LoadStatus::NothingStored;
        return result;
    }
    const std::optional<QByteArray> data = preferences.data(key);
    const std::optional<QList<Record>> decoded =
        data ? FeedRecordCodec::decodeList<Record>(*data) : std::nullopt;
    if (!decoded) {
        result.status = LibraryStore::LoadStatus::Undecodable;
        return result;
    }
    result.status = LibraryStore::LoadStatus::Loaded;
    result.records = *decoded;
    return result;
}

template<typename Record>
bool containsName(const QList<Record> &records, const std::optional<QString> &name)
{
    return std::any_of(records.cbegin(), records.cend(),
                       [&name](const Record &r) { return r.liveFeedName == name; });
}

} // namespace

LibraryStore::LibraryStore(PreferenceStore &preferences)
    : m_preferences(preferences)
{}

LibraryStore::RecentsResult LibraryStore::loadRecents() const
{
    return load<Recent>(m_preferences, PreferenceKeys::recent);
}

bool LibraryStore::recordRecent(const Recent &record, bool keyExisted)
{
    if (!FeedRecordCodec::isEncodable(record)) {
        // Kept out of the list so it cannot block storing later recordings.
        qCWarning(lcLibrary) << "recent holds text that cannot be encoded; not recorded";
        return false;
    }
    bool damaged = false;
    if (!keyExisted) {
        // The caller saw no stored list: start (or continue) this session's
        // list without looking at storage.
        Console::print(QStringLiteral("first time pressed playButton"));
    } else if (const std::optional<QByteArray> data = m_preferences.data(PreferenceKeys::recent)) {
        if (std::optional<QList<Recent>> decoded = FeedRecordCodec::decodeList<Recent>(*data)) {
            m_recentsCache = std::move(*decoded);
        } else {
            // The damaged value is replaced below by this session's list.
            Console::print(QStringLiteral("json decode error"));
            damaged = true;
        }
    } else {
        // The flag said a list was stored but none can be read (the preference
        // file was reset since): carry on with this session's list.
        qCWarning(lcLibrary) << "no readable recents stored; keeping the in-memory list";
    }

    // The same rules whatever the caller's flag said: one entry per feed
    // name and at most five, the oldest dropped first.
    if (containsName(m_recentsCache, record.liveFeedName)) {
        // A replayed feed keeps its place.
        Console::print(QStringLiteral("duplicate value found"));
        return damaged ? storeRecentsCache() : true;
    }

    const QList<Recent> before = m_recentsCache;
    while (m_recentsCache.size() >= recentsLimit)
        m_recentsCache.removeFirst();
    m_recentsCache.append(record);
    if (storeRecentsCache())
        return true;
    m_recentsCache = before;
    return false;
}

LibraryStore::FavouritesResult LibraryStore::loadFavourites() const
{
    return load<Favourite>(m_preferences, PreferenceKeys::fav);
}

LibraryStore::FavouriteState LibraryStore::refreshFavouritesCache(const QString &name)
{
    if (!m_preferences.exists(PreferenceKeys::fav)) {
        Console::print(QStringLiteral("still No One pressed Favourite Button"));
        return FavouriteState::NotFavourite;
    }
    const std::optional<QByteArray> data = m_preferences.data(PreferenceKeys::fav);
    std::optional<QList<Favourite>> decoded =
        data ? FeedRecordCodec::decodeList<Favourite>(*data) : std::nullopt;
    if (!decoded) {
        Console::print(QStringLiteral("json decode error"));
        return FavouriteState::Undetermined;
    }
    m_favouritesCache = std::move(*decoded);
    return containsName(m_favouritesCache, std::optional<QString>(name))
        ? FavouriteState::Favourite
        : FavouriteState::NotFavourite;
}

bool LibraryStore::addFavourite(const Favourite &record, bool keyExisted)
{
    // Judged on the list as last refreshed, which the player screen does each
    // time it comes on screen.
    if (containsName(m_favouritesCache, record.liveFeedName))
        return true;

    if (keyExisted) {
        const std::optional<QByteArray> data = m_preferences.data(PreferenceKeys::fav);
        if (!data) {
            qCWarning(lcLibrary) << "no readable favourites stored; nothing added";
            return false;
        }
        if (std::optional<QList<Favourite>> decoded = FeedRecordCodec::decodeList<Favourite>(*data))
            m_favouritesCache = std::move(*decoded);
        else
            Console::print(QStringLiteral("json decode error"));
    } else {
        Console::print(QStringLiteral("There is Nothing in User Defaults"));
    }

    if (!FeedRecordCodec::isEncodable(record)) {
        // The list could not be encoded with it: store nothing, and keep it
        // out of the in-memory list so later changes still store.
        Console::print(QStringLiteral("json decode error"));
        return false;
    }
    m_favouritesCache.append(record);
    if (!storeFavouritesCache()) {
        m_favouritesCache.removeLast();
        return false;
    }
    printPreferenceEntries();
    return true;
}

bool LibraryStore::removeFavourite(const QString &name)
{
    const std::optional<QByteArray> data = m_preferences.data(PreferenceKeys::fav);
    if (!data) {
        // Nothing was ever stored: there is nothing to remove, and creating
        // the key here would only store this session's leftovers.
        qCWarning(lcLibrary) << "no favourites stored; nothing to remove";
        return true;
    }
    if (std::optional<QList<Favourite>> decoded = FeedRecordCodec::decodeList<Favourite>(*data))
        m_favouritesCache = std::move(*decoded);
    else
        Console::print(QStringLiteral("json decode error"));

    // Also when the stored value was damaged: the in-memory list replaces it,
    // and must not bring back the feed the user just removed.
    const std::optional<QString> target(name);
    QList<Favourite> kept;
    for (const Favourite &f : std::as_const(m_favouritesCache)) {
        if (f.liveFeedName == target)
            continue;
        Console::print(QStringLiteral("Channel not found in User default"));
        kept.append(f);
    }
    const QList<Favourite> before = std::exchange(m_favouritesCache, std::move(kept));
    if (storeFavouritesCache())
        return true;
    m_favouritesCache = before;
    return false;
}

bool LibraryStore::appendFavourites(const QList<Favourite> &records)
{
    const FavouritesResult stored = loadFavourites();
    if (stored.status == LoadStatus::Undecodable)
        return false;
    if (!FeedRecordCodec::isEncodable(records))
        return false;
    const QList<Favourite> before = std::exchange(m_favouritesCache, stored.records + records);
    if (storeFavouritesCache())
        return true;
    m_favouritesCache = before;
    return false;
}

std::optional<FeedRecord> LibraryStore::feedWithStreamUrl(const QUrl &streamUrl) const
{
    if (streamUrl.isEmpty())
        return std::nullopt;
    // Newest recent first; the lists of this session before what is stored,
    // which they may be ahead of.
    const auto find = [&streamUrl](const auto &records) -> std::optional<FeedRecord> {
        for (auto it = records.crbegin(); it != records.crend(); ++it) {
            if (it->liveFeedUrl && QUrl(*it->liveFeedUrl, QUrl::StrictMode) == streamUrl)
                return FeedRecord(*it);
        }
        return std::nullopt;
    };
    if (std::optional<FeedRecord> r = find(m_recentsCache))
        return r;
    if (std::optional<FeedRecord> r = find(loadRecents().records))
        return r;
    if (std::optional<FeedRecord> r = find(m_favouritesCache))
        return r;
    return find(loadFavourites().records);
}

bool LibraryStore::hasStoredRecents() const
{
    return m_preferences.exists(PreferenceKeys::recent);
}

bool LibraryStore::hasStoredFavourites() const
{
    return m_preferences.exists(PreferenceKeys::fav);
}

bool LibraryStore::showAfter() const
{
    return m_preferences.boolValue(PreferenceKeys::showAfter);
}

void LibraryStore::setShowAfter(bool on)
{
    m_preferences.setBool(PreferenceKeys::showAfter, on);
}

bool LibraryStore::reviewOn() const
{
    return m_preferences.boolValue(PreferenceKeys::reviewOn);
}

void LibraryStore::setReviewOn(bool on)
{
    m_preferences.setBool(PreferenceKeys::reviewOn, on);
}

bool LibraryStore::rateUsShown() const
{
    return m_preferences.boolValue(PreferenceKeys::rateUsShown);
}

void LibraryStore::setRateUsShown(bool shown)
{
    m_preferences.setBool(PreferenceKeys::rateUsShown, shown);
}

std::optional<QGeoCoordinate> LibraryStore::chosenPlace() const
{
    const std::optional<QByteArray> text = m_preferences.data(PreferenceKeys::chosenPlace);
    if (!text || text->isEmpty())
        return std::nullopt;
    return PlaceText::parse(QString::fromUtf8(*text));
}

bool LibraryStore::setChosenPlace(const std::optional<QGeoCoordinate> &place)
{
    // Forgetting stores an empty text: the store has no removal, and an
    // empty text reads as no place.
    return reportWrite(
        m_preferences.setData(PreferenceKeys::chosenPlace, place ? PlaceText::format(*place).toUtf8() : QByteArray()));
}

double LibraryStore::volume() const
{
    const std::optional<QByteArray> text = m_preferences.data(PreferenceKeys::volume);
    bool ok = false;
    const double value = text ? text->toDouble(&ok) : 1.0;
    return ok && value >= 0.0 && value <= 1.0 ? value : 1.0;
}

bool LibraryStore::setVolume(double volume)
{
    return reportWrite(
        m_preferences.setData(PreferenceKeys::volume, QByteArray::number(qBound(0.0, volume, 1.0), 'g', 4)));
}

bool LibraryStore::synchronize()
{
    return m_preferences.synchronize();
}

// Every record reaching the lists was checked or decoded, so encoding them
// cannot fail.
bool LibraryStore::storeRecentsCache()
{
    return reportWrite(m_preferences.setData(PreferenceKeys::recent, FeedRecordCodec::encodeList(m_recentsCache)));
}

bool LibraryStore::storeFavouritesCache()
{
    return reportWrite(m_preferences.setData(PreferenceKeys::fav, FeedRecordCodec::encodeList(m_favouritesCache)));
}

bool LibraryStore::reportWrite(bool written) const
{
    if (!written)
        qCWarning(lcLibrary) << "the preference file could not be written";
    if (m_writeResult)
        m_writeResult(written);
    return written;
}

void LibraryStore::printPreferenceEntries() const
{
    // Debug listing of everything stored; the API key is deliberately never
    // kept in the preference store, so it cannot appear here.
    const QList<QPair<QString, QString>> entries = m_preferences.allEntries();
    for (const auto &[key, value] : entries)
        Console::print(key + QStringLiteral(" = ") + value);
}
