#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class ListRowView;
class QAbstractItemModel;
class QListView;
class QModelIndex;

// Keeps one row view per model row as the list view's index widget: makes
// them when rows appear (or the model resets) and refills them when their
// data changes, which is how a list is "reloaded".
class RowViewBinder final : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<ListRowView *(const QModelIndex &index)>;

    RowViewBinder(QListView *view, Factory factory, QObject *parent = nullptr);

    ListRowView *rowView(int row) const;

private:
    void bindRows(int first, int last);
    void refill(int first, int last);

    QPointer<QListView> m_view;
    Factory m_factory;
};
