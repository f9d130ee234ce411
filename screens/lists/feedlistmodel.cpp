#include "screens/lists/feedlistmodel.h"

#include <QSize>

FeedListModel::FeedListModel(int listIdentity, QObject *parent)
    : QAbstractListModel(parent)
    , m_listIdentity(listIdentity)
{}

int FeedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_feeds.size());
}

QVariant FeedListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return feedData(index.row(), role);
}

QVariant FeedListModel::feedData(int row, int role) const
{
    if (row < 0 || row >= m_feeds.size())
        return {};
    const Feed &feed = m_feeds.at(row);
    switch (role) {
    case TitleRole:
        return feed.title;
    case PlaceRole:
        return feed.place;
    case DepartmentRole:
        return feed.department;
    case ListenersRole:
        return feed.listeners;
    case StreamUrlRole:
        return feed.streamUrl;
    case LatitudeRole:
        return feed.latitude;
    case LongitudeRole:
        return feed.longitude;
    case FeedIdRole:
        return feed.id;
    case LocationStringRole:
        return feed.locationString;
    case PlayImageRole:
        return playImage(row);
    case LevelRole:
        return 3;
    case Qt::SizeHintRole:
        return QSize(0, feedRowHeight);
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PlaceRole, "place");
    names.insert(DepartmentRole, "department");
    names.insert(ListenersRole, "listeners");
    names.insert(StreamUrlRole, "streamUrl");
    names.insert(LatitudeRole, "latitude");
    names.insert(LongitudeRole, "longitude");
    names.insert(FeedIdRole, "feedId");
    names.insert(LocationStringRole, "locationString");
    names.insert(PlayImageRole, "playImage");
    names.insert(LevelRole, "level");
    return names;
}

std::optional<Feed> FeedListModel::feedAt(int row) const
{
    if (row < 0 || row >= m_feeds.size())
        return std::nullopt;
    return m_feeds.at(row);
}

void FeedListModel::setFeeds(const QList<Feed> &feeds)
{
    if (!showsFeeds()) {
        m_feeds = feeds;
        return;
    }
    beginResetModel();
    m_feeds = feeds;
    endResetModel();
}

void FeedListModel::appendFeeds(const QList<Feed> &feeds)
{
    if (feeds.isEmpty())
        return;
    const int first = int(m_feeds.size());
    if (showsFeeds())
        beginInsertRows({}, first, first + int(feeds.size()) - 1);
    m_feeds.append(feeds);
    if (showsFeeds())
        endInsertRows();
}

void FeedListModel::reload()
{
    const int rows = rowCount();
    if (rows > 0)
        Q_EMIT dataChanged(index(0), index(rows - 1));
}

QString FeedListModel::playImage(int row) const
{
    return m_playImageRule ? m_playImageRule(row) : QStringLiteral("play_icon");
}
