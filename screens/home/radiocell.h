#pragma once

#include "screens/lists/feedrowcell.h"

// One row of the home screen's recently played list; the home screen handles
// its play button.
class RadioCell : public FeedRowCell
{
    Q_OBJECT
public:
    explicit RadioCell(QWidget *parent = nullptr);
};
