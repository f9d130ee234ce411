#include "screens/feeds/localtableviewcell.h"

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
{}
