#pragma once

#include "directory/feed.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One feed list (Local, Top 100, Browse at its feed level, Home's recents,
// Favourites) over its feeds. Besides each feed's texts it gives each row's
// play image, which the list's play controller derives from the shared
// player; reload() tells the row views to read it again.
class FeedListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::DisplayRole,
        PlaceRole = Qt::UserRole + 1,
        DepartmentRole,
        ListenersRole,
        StreamUrlRole,
        LatitudeRole,
        LongitudeRole,
        FeedIdRole,
        LocationStringRole,
        PlayImageRole, // "play_icon" or "pause_icon"
        LevelRole,     // browse level of the row (3 for feed rows)
    };
    // Row -> "play_icon" / "pause_icon".
    using PlayImageRule = std::function<QString(int row)>;

    // The feeds screen's rows, and the played-feeds rows of Home and
    // Favourites.
    static constexpr int feedRowHeight = 134;
    static constexpr int playedFeedRowHeight = 121;

    // `listIdentity`: 1 Local, 2 Top 100, 3 Browse, 4 Home, 5 Favourites.
    explicit FeedListModel(int listIdentity, QObject *parent = nullptr);

    int listIdentity() const { return m_listIdentity; }
    // Every feed row is this tall; feedRowHeight unless set.
    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The feeds the rows show: every feed, or those the filter lets through.
    const QList<Feed> &feeds() const { return m_feeds; }
    // Every feed loaded, filtered or not.
    const QList<Feed> &allFeeds() const { return m_allFeeds; }
    // The feed of row `row`, or nothing past the rows.
    std::optional<Feed> feedAt(int row) const;
    // Replaces every feed.
    void setFeeds(const QList<Feed> &feeds);
    // The feeds, as setFeeds() does when they differ from the ones loaded;
    // the same feeds only re-derive the rows (reload()), so the row views,
    // the current row and the scroll position stay.
    void showFeeds(const QList<Feed> &feeds);
    // Adds rows after the ones listed.
    void appendFeeds(const QList<Feed> &feeds);
    void clear() { setFeeds({}); }

    // Shows only the feeds whose title, place or type contains `text`,
    // ignoring case and accents; empty text shows every feed.
    void setFilter(const QString &text);
    QString filter() const { return m_filter; }
    // Text reduced for matching: case folded, accents dropped.
    static QString searchKey(const QString &text);

    // Re-derives the play images (and labels) of every row.
    void reload();
    void setPlayImageRule(PlayImageRule rule) { m_playImageRule = std::move(rule); }
    QString playImage(int row) const;

protected:
    // Whether the feeds are what the rows show (always, except for
    // the browse list above its feed level).
    virtual bool showsFeeds() const { return true; }
    QVariant feedData(int row, int role) const;
    QList<Feed> m_feeds;

private:
    bool passes(const Feed &feed) const;
    void refilter();

    QList<Feed> m_allFeeds;
    QString m_filter;
    QString m_filterKey;
    int m_listIdentity;
    int m_rowHeight = feedRowHeight;
    PlayImageRule m_playImageRule;
};
