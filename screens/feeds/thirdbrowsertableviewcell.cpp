/*
 * A feed row for the browse list, built fully by FeedRowView from a row kind number, object names,
 * a department suffix and a style.
 */
#include "screens/feeds/thirdbrowsertableviewcell.h"

// The five names are passed in the same order as the members bound below: title, place,
// department, listeners and play button. Each public pointer then points at the base widget of
// that role.
ThirdBrowserTableViewCell::ThirdBrowserTableViewCell(QWidget *parent)
    : FeedRowView(3,
                  {QStringLiteral("channelBrowserName"), QStringLiteral("addressBrowerName"), QStringLiteral("deptBrowserName"),
                   QStringLiteral("lisnerBrowserNumber"), QStringLiteral("playButtonForBrowser")},
                  QStringLiteral("  Dept"), Style::feedsScreen(), parent)
    , channelBrowserName(m_title)
    , addressBrowerName(m_place)
    , deptBrowserName(m_department)
    , lisnerBrowserNumber(m_listeners)
    , playButtonForBrowser(m_playButton)
{}
