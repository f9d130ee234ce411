#pragma once

#include "screens/lists/feedrowview.h"

// A feed row of the browse list ("thirdbrowsercell"); the department reads "<dept>  Dept".
class ThirdBrowserTableViewCell final : public FeedRowView
{
    Q_OBJECT
public:
    explicit ThirdBrowserTableViewCell(QWidget *parent = nullptr);

    QLabel *channelBrowserName;
    QLabel *addressBrowerName;
    QLabel *deptBrowserName;
    QLabel *lisnerBrowserNumber;
    ImageButton *playButtonForBrowser;
};
