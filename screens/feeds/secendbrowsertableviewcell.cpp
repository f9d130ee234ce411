/*
 * A one-label list row: the state or county name comes from the model's display text, and the row
 * stores its index through ListRowView::setRow.
 */
#include "screens/feeds/secendbrowsertableviewcell.h"

#include "widgets/elidinglabel.h"

#include <QHBoxLayout>

SecendBrowserTableViewCell::SecendBrowserTableViewCell(QWidget *parent)
    : ListRowView(parent)
    , stateNameLabel(new ElidingLabel(contentView))
{
    stateNameLabel->setObjectName(QStringLiteral("stateNameLabel"));
    auto *layout = new QHBoxLayout(contentView);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(stateNameLabel);
}

void SecendBrowserTableViewCell::fill(const QModelIndex &index)
{
    setRow(index.row());
    stateNameLabel->setText(index.data(Qt::DisplayRole).toString());
    // The accessible name copies the label's text, so screen readers announce the name that is
    // shown.
    setAccessibleName(stateNameLabel->text());
}
