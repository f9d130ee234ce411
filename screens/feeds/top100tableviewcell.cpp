/*
 * A Top 100 row: FeedRowView builds the widgets, and the named public pointers point at the base's
 * title, place, department, listener and play-button widgets.
 */
#include "screens/feeds/top100tableviewcell.h"

top100TableViewCell::top100TableViewCell(QWidget *parent)
    : FeedRowView(2,
                  {QStringLiteral("channelNameLabel"), QStringLiteral("channelLocationLabel"), QStringLiteral("categoriesLabel"),
                   QStringLiteral("noOfListenerLabel"), QStringLiteral("playButton")},
                  QStringLiteral("  Dept."), Style::feedsScreen(), parent)
    , channelNameLabel(m_title)
    , channelLocationLabel(m_place)
    , categoriesLabel(m_department)
    , noOfListenerLabel(m_listeners)
    , playButton(m_playButton)
{}
