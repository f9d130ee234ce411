#pragma once

#include "screens/lists/feedrowview.h"

// A row of the Local list ("localcell"); the department reads "<dept>  Dept",
// and a last line how far the feed is ("34 km away").
class LocalTableViewCell final : public FeedRowView
{
    Q_OBJECT
public:
    explicit LocalTableViewCell(QWidget *parent = nullptr);

    void fill(const QModelIndex &index) override;

    QLabel *channelNameLabel;
    QLabel *channelLocationLabel;
    QLabel *categoriesLabel;
    QLabel *noOfListenerLabel;
    ImageButton *playButton;
    QLabel *distanceLabel;
};
