#pragma once

#include "screens/feeds/feedsplayroles.h"

#include <QWidget>

class FeedListModel;
class ListRowView;
class QLabel;
class QListView;
class QModelIndex;
class StreamSession;
class SwipeRecognizer;
class ViewController;
struct AppServices;

// Black background and white text, which the feeds panels and their lists
// need because the app's style sheet keeps palettes from reaching children.
void setBlackBackground(QWidget *widget);

// What every panel of the Feeds screen (Local, Top 100, Browse) shares: its
// list of feeds over one model, shown and played by the list's
// FeedListPlayer, and the collaborators it plays and reports through. Alerts
// and the loading overlay are shown over the whole screen.
class FeedPanel : public QWidget
{
    Q_OBJECT
public:
    using List = FeedsPlayRoles::List;

    struct Context
    {
        const AppServices &services;
        FeedsPlayRoles &play;
        StreamSession &session;
        ViewController &screen;
        SwipeRecognizer &swipes;
    };

    FeedPanel(const Context &context, List list, const QString &objectName);
    ~FeedPanel() override;

    List list() const { return m_list; }
    QListView *listView() const { return m_listView; }
    // The row view of row `row`, or nullptr.
    ListRowView *rowView(int row) const;
    // A tap on row `row`: the player screen for a feed row.
    virtual void didSelectRow(int row);
    // Shows only the feeds matching `text` (title, place or type), and
    // "No feed matches" when none does.
    void setFilter(const QString &text);
    QLabel *noMatchLabel() const { return m_noMatchLabel; }

protected:
    // Makes the list view over `model`, shown by the list's play controller
    // (attached here).
    QListView *makeList(const QString &name, FeedListModel *model);
    // The row view for `index`; feed rows by default.
    virtual ListRowView *makeRowView(const QModelIndex &index);
    // Lets a made row view start swipes between the tabs.
    ListRowView *wire(ListRowView *row);

    const Context m_context;

private:
    void showNoMatch();

    const List m_list;
    FeedListModel *m_model = nullptr;
    QLabel *m_noMatchLabel = nullptr;
    QListView *m_listView = nullptr;
    FeedListPlayer *m_player = nullptr;
};
