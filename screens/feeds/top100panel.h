#pragma once

#include "screens/feeds/feedpanel.h"

// The Top 100 panel: the directory's most listened feeds.
class Top100Panel final : public FeedPanel
{
    Q_OBJECT
public:
    explicit Top100Panel(const Context &context);

    FeedListModel *model() const { return m_model; }
    // Asks the directory for the Top 100 and lists the answer.
    void load();

private:
    FeedListModel *m_model;
};
