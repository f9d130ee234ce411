/*
 * Keeps one ListRowView as the list view's index widget for each row of column 0. Model resets and
 * row insertions create any missing row views through the factory and fill them. A dataChanged
 * signal only refills views that already exist. The view is held as a QPointer, so each method
 * does nothing once the view is gone.
 */
#include "screens/lists/rowviewbinder.h"

#include "screens/lists/listrowview.h"

#include <QAbstractItemModel>
#include <QListView>

RowViewBinder::RowViewBinder(QListView *view, Factory factory, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_factory(std::move(factory))
{
    QAbstractItemModel *model = view->model();
    // Connected after the view's own handlers, so a reset has already
    // dropped the old row views when new ones are made.
    connect(model, &QAbstractItemModel::modelReset, this,
            [this, model] { bindRows(0, model->rowCount() - 1); });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex &, int first, int) {
                // Binds from the first inserted row to the last row, so the rows after the
                // insertion are refilled too; rows that already have a view keep it.
                bindRows(first, model->rowCount() - 1);
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                refill(topLeft.row(), bottomRight.row());
            });
    bindRows(0, model->rowCount() - 1);
}

ListRowView *RowViewBinder::rowView(int row) const
{
    if (!m_view)
        return nullptr;
    return qobject_cast<ListRowView *>(m_view->indexWidget(m_view->model()->index(row, 0)));
}

void RowViewBinder::bindRows(int first, int last)
{
    if (!m_view)
        return;
    QAbstractItemModel *model = m_view->model();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, 0);
        ListRowView *rowView = qobject_cast<ListRowView *>(m_view->indexWidget(index));
        // An index widget that is not a ListRowView counts as missing and is replaced by a new one
        // from the factory.
        if (!rowView) {
            rowView = m_factory(index);
            m_view->setIndexWidget(index, rowView);
        }
        rowView->fill(index);
    }
}

void RowViewBinder::refill(int first, int last)
{
    if (!m_view)
        return;
    QAbstractItemModel *model = m_view->model();
    // Rows without a row view are skipped; only a reset or an insertion creates views.
    for (int row = first; row <= last; ++row) {
        if (ListRowView *view = rowView(row))
            view->fill(model->index(row, 0));
    }
}
