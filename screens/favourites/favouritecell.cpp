/*
 * Gives a feed row the favourites list's object names and exposes its labels under favourite
 * member names.
 */
#include "screens/favourites/favouritecell.h"

FavouriteCell::FavouriteCell(QWidget *parent)
    : FeedRowCell({"favCell", "favHeadertitle", "favLocation", "favDept", "favListener"}, parent)
    , favHeadertitle(headerTitle)
    , favLocation(headerLocation)
    , favDept(headerDept)
    , favListener(listenerCount)
{}
