/*
 * Builds the home screen's row view on FeedRowCell, passing five object names.
 */
#include "screens/home/radiocell.h"

RadioCell::RadioCell(QWidget *parent)
    : FeedRowCell({"radioCell", "headerTitle", "headerLocation", "headerDept", "listenerCount"}, parent)
{}
