#include "screens/lists/feedlistmodel.h"

#include <QSize>

FeedListModel::FeedListModel(int listIdentity, QObject *parent)
    : QAbstractListModel(parent)
    , m_listIdentity(listIdentity)
{}

int FeedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns.rowCount();
}

QVariant FeedListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return feedData(index.row(), role);
}

QVariant FeedListModel::feedData(int row, int role) const
{
    if (row < 0 || row >= m_columns.rowCount())
        return {};
    switch (role) {
    case TitleRole:
        return m_columns.title.value(row);
    case PlaceRole:
        return m_columns.place.value(row);
    case DepartmentRole:
        return m_columns.department.value(row);
    case ListenersRole:
        return m_columns.listeners.value(row);
    case StreamUrlRole:
        return m_columns.streamUrl.value(row);
    case LatitudeRole:
        return m_columns.latitude.value(row);
    case LongitudeRole:
        return m_columns.longitude.value(row);
    case FeedIdRole:
        return m_columns.feedId.value(row);
    case LocationStringRole:
        return m_columns.locationString.value(row);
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

void FeedListModel::setColumns(const FeedColumns &columns)
{
    if (!showsFeeds()) {
        m_columns = columns;
        return;
    }
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void FeedListModel::appendFeeds(const QList<browseCountyFeed> &feeds)
{
    if (feeds.isEmpty())
        return;
    const int first = m_columns.rowCount();
    if (showsFeeds())
        beginInsertRows({}, first, first + int(feeds.size()) - 1);
    for (const browseCountyFeed &feed : feeds)
        m_columns.append(feed);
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
