/*
 * Holds the played-feeds rows as plain texts for a flat list. rowCount reports them only at the
 * top level, data answers the four text roles plus a fixed size hint, and setRows swaps the whole
 * list under a model reset.
 */
#include "screens/lists/feedrowlistmodel.h"

#include <QSize>

FeedRowListModel::FeedRowListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int FeedRowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FeedRowListModel::data(const QModelIndex &index, int role) const
{
    // Invalid and child indexes are rejected here, so at() below only ever sees a row inside
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case LocationRole:
        return row.location;
    case ListenersRole:
        return row.listeners;
    case DepartmentRole:
        return row.department;
    // The width is 0 and the height is the fixed row height; the view sizes each row from this
    // hint.
    case Qt::SizeHintRole:
        return QSize(0, rowHeight);
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedRowListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {LocationRole, "location"},
            {ListenersRole, "listeners"},
            {DepartmentRole, "department"}};
}

void FeedRowListModel::setRows(const QList<Row> &rows)
{
    // Every reload rebuilds the row views, so a reset is what the view needs.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}
