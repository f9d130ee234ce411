#pragma once

#include <QString>

// Names of the play-state notifications the screens post and observe on the
// NotificationCenter (no object, no payload).
namespace Notifications {

// A list row started playing: home recents, Top 100, Browse, Local,
// favourites.
inline const QString playAtHome = QStringLiteral("playAtHome");
inline const QString playAtTop100 = QStringLiteral("playAtTop100");
inline const QString playAtBrowserNotification = QStringLiteral("playAtBrowserNotification");
inline const QString playAtLocalNotification = QStringLiteral("playAtLocalNotification");
inline const QString playAtFavourite = QStringLiteral("playAtFavourite");

// A player screen opened from that screen started its feed.
inline const QString playAtHomeLivefeed = QStringLiteral("playAtHomeLivefeed");
inline const QString playAtfeedsLivefeed = QStringLiteral("playAtfeedsLivefeed");
inline const QString playAtFvrtLivefeed = QStringLiteral("playAtFvrtLivefeed");

// The player screen's play button was pressed (pause, or before a new start).
inline const QString PausePressedAtLiveFeed = QStringLiteral("PausePressedAtLiveFeed");
// The playing stream failed after it had played (every reconnect try
// spent): lists and the player screen show it stopped.
inline const QString streamFailedNotification = QStringLiteral("streamFailedNotification");
// The sleep countdown of a player screen ended.
inline const QString sleepNotification = QStringLiteral("sleepNotification");

} // namespace Notifications
