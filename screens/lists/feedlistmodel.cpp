/*
 * Keeps two lists: every loaded feed (m_allFeeds), and the feeds the filter lets through
 * (m_feeds), which are the rows. setFeeds, appendFeeds and setFilter change the loaded feeds or
 * the filter and then re-derive the shown rows, with the matching model reset or row insertion.
 * Matching compares searchKey() forms of the filter and of each feed's title, place and
 * department. A row's play image comes from a rule the list's play controller installs. reload()
 * only signals changed data, so the views read that image again without losing their rows.
 */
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
    // Only valid top-level indexes reach feedData; the list has no children.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return feedData(index.row(), role);
}

QVariant FeedListModel::feedData(int row, int role) const
{
    // Subclasses may call this directly, so the row is checked again here.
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
        // Width 0: only the height, set through setRowHeight, is dictated to the view.
        return QSize(0, m_rowHeight);
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedListModel::roleNames() const
{
    // TitleRole is Qt::DisplayRole, so the base class's "display" name already covers it.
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
    m_allFeeds = feeds;
    refilter();
}

void FeedListModel::showFeeds(const QList<Feed> &feeds)
{
    // Compared with every loaded feed, not the filtered rows, so a filter that hides rows does not
    // force a reset.
    if (feeds == m_allFeeds)
        reload();
    else
        setFeeds(feeds);
}

void FeedListModel::appendFeeds(const QList<Feed> &feeds)
{
    if (feeds.isEmpty())
        return;
    // Every appended feed is kept, so a later filter change can show the ones hidden now.
    m_allFeeds.append(feeds);
    QList<Feed> shown;
    for (const Feed &feed : feeds) {
        if (passes(feed))
            shown.append(feed);
    }
    if (shown.isEmpty())
        return;
    const int first = int(m_feeds.size());
    // Where the rows do not show the feeds, m_feeds changes without insert notifications.
    if (showsFeeds())
        beginInsertRows({}, first, first + int(shown.size()) - 1);
    m_feeds.append(shown);
    if (showsFeeds())
        endInsertRows();
}

void FeedListModel::setFilter(const QString &text)
{
    const QString key = searchKey(text.trimmed());
    // The keys are compared, not the raw texts. A change of case, accents or outer spaces alone
    // returns here and leaves the stored filter text as it was.
    if (key == m_filterKey)
        return;
    m_filter = text;
    m_filterKey = key;
    refilter();
}

QString FeedListModel::searchKey(const QString &text)
{
    // Decomposed, a letter's accents are marks of their own that can go.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    // For example, "Café" decomposes to "Cafe" plus a combining acute accent. The accent is a
    // non-spacing mark and is dropped, and case folding then gives "cafe".
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            key.append(c);
    }
    return key.toCaseFolded();
}

bool FeedListModel::passes(const Feed &feed) const
{
    if (m_filterKey.isEmpty())
        return true;
    for (const QString *field : {&feed.title, &feed.place, &feed.department}) {
        // The field's key is rebuilt on every check. A match in any one of the three fields is
        // enough.
        if (searchKey(*field).contains(m_filterKey))
            return true;
    }
    return false;
}

void FeedListModel::refilter()
{
    QList<Feed> shown;
    if (m_filterKey.isEmpty()) {
        shown = m_allFeeds;
    } else {
        for (const Feed &feed : std::as_const(m_allFeeds)) {
            if (passes(feed))
                shown.append(feed);
        }
    }
    // The browse list above its feed level shows other rows, so its view gets no reset from feed
    // changes.
    if (!showsFeeds()) {
        m_feeds = shown;
        return;
    }
    beginResetModel();
    m_feeds = shown;
    endResetModel();
}

void FeedListModel::reload()
{
    const int rows = rowCount();
    // With zero rows, index(rows - 1) would be invalid, so nothing is emitted. An empty role list
    // in dataChanged means every role, play image included.
    if (rows > 0)
        Q_EMIT dataChanged(index(0), index(rows - 1));
}

QString FeedListModel::playImage(int row) const
{
    // With no rule, as after the play controller is destroyed, every row shows the play icon.
    return m_playImageRule ? m_playImageRule(row) : QStringLiteral("play_icon");
}
