#pragma once

#include "screens/lists/feedrowcell.h"

// One row of the favourites list; the favourites screen handles its play
// button. The labels carry the favourites list's own outlet names, under
// which they are also reachable here.
class FavouriteCell : public FeedRowCell
{
    Q_OBJECT
public:
    explicit FavouriteCell(QWidget *parent = nullptr);

    QLabel *const favHeadertitle;
    QLabel *const favLocation;
    QLabel *const favDept;
    QLabel *const favListener;
};
