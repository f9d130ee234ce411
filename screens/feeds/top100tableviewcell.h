#pragma once

#include "screens/lists/feedrowview.h"

// A row of the Top 100 list ("top100cell"); the department reads "<dept>  Dept.".
class top100TableViewCell final : public FeedRowView
{
    Q_OBJECT
public:
    explicit top100TableViewCell(QWidget *parent = nullptr);

    QLabel *channelNameLabel;
    QLabel *channelLocationLabel;
    QLabel *categoriesLabel;
    QLabel *noOfListenerLabel;
    ImageButton *playButton;
};
