/*
 * A Local-list row. FeedRowView builds the shared title, place, department, listener and
 * play-button widgets under the given object names, and the public fields here alias them; this
 * row adds an orange distance label. fill lets the base fill the row first, then reads
 * DistanceRole and shows the distance, hiding the label when it is empty.
 */
#include "screens/feeds/localtableviewcell.h"

#include "screens/feeds/locallistmodel.h"
#include "widgets/elidinglabel.h"

#include <QGridLayout>

LocalTableViewCell::LocalTableViewCell(QWidget *parent)
    : FeedRowView(1,
                  {QStringLiteral("channelNameLabel"), QStringLiteral("channelLocationLabel"), QStringLiteral("categoriesLabel"),
                   QStringLiteral("noOfListenerLabel"), QStringLiteral("playButton")},
                  QStringLiteral("  Dept"), Style::feedsScreen(), parent)
    , channelNameLabel(m_title)
    , channelLocationLabel(m_place)
    , categoriesLabel(m_department)
    , noOfListenerLabel(m_listeners)
    , playButton(m_playButton)
    , distanceLabel(new ElidingLabel(contentView))
{
    distanceLabel->setObjectName(QStringLiteral("distanceLabel"));
    distanceLabel->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
    // Under the labels, beside the play button's column.
    if (auto *grid = qobject_cast<QGridLayout *>(contentView->layout()))
        grid->addWidget(distanceLabel, 4, 0);
}

void LocalTableViewCell::fill(const QModelIndex &index)
{
    FeedRowView::fill(index);
    const QString away = index.data(LocalListModel::DistanceRole).toString();
    distanceLabel->setText(away);
    distanceLabel->setVisible(!away.isEmpty());
    // With a distance the accessible name gains it at the end, for example ", 34 km away" after
    // the base name; with none the name is left as the base set it.
    if (!away.isEmpty())
        setAccessibleName(accessibleName() + QStringLiteral(", ") + away);
}
