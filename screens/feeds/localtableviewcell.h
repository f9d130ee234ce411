#pragma once

#include "screens/lists/feedrowview.h"

// A row of the Local list ("localcell"); the department reads "<dept>  Dept".
class LocalTableViewCell final : public FeedRowView
{
    Q_OBJECT
public:
    explicit LocalTableViewCell(QWidget *parent = nullptr);

    QLabel *channelNameLabel;
    QLabel *channelLocationLabel;
    QLabel *categoriesLabel;
    QLabel *noOfListenerLabel;
    ImageButton *playButton;
};
