/*
 * A browse-list row with one eliding label in its content view; fill records the row number, shows
 * the index's display text and reuses that text as the row's accessible name.
 */
#include "screens/feeds/firstbrowsertableviewcell.h"

#include "widgets/elidinglabel.h"

#include <QHBoxLayout>

FirstBrowserTableViewCell::FirstBrowserTableViewCell(QWidget *parent)
    : ListRowView(parent)
    , countryNameLabel(new ElidingLabel(contentView))
{
    countryNameLabel->setObjectName(QStringLiteral("countryNameLabel"));
    auto *layout = new QHBoxLayout(contentView);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(countryNameLabel);
}

void FirstBrowserTableViewCell::fill(const QModelIndex &index)
{
    setRow(index.row());
    countryNameLabel->setText(index.data(Qt::DisplayRole).toString());
    setAccessibleName(countryNameLabel->text());
}
