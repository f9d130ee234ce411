/*
 * Shared base of the Feeds panels: a zero-margin column that holds a hidden "no match" label and a
 * list view, both made by makeList once a subclass has its model. makeList attaches the model to
 * this list's FeedListPlayer in FeedsPlayRoles. The player then drives the view, building rows
 * through makeRowView and routing taps to didSelectRow, which opens the player screen. setFilter
 * hands the search text to the model, and the label is re-evaluated on every filter change, model
 * reset and row insert. setFilter and didSelectRow dereference members that makeList creates, so
 * makeList must run first.
 */
#include "screens/feeds/feedpanel.h"

#include "screens/feeds/localtableviewcell.h"
#include "screens/feeds/swiperecognizer.h"
#include "screens/feeds/top100tableviewcell.h"
#include "screens/lists/feedlistmodel.h"
#include "widgets/palette.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

// Both Window and Base are set because item views paint their item area with Base.
// autoFillBackground makes the widget fill itself with its Window colour.
void setBlackBackground(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, Palette::black);
    pal.setColor(QPalette::Base, Palette::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    widget->setPalette(pal);
}

FeedPanel::FeedPanel(const Context &context, List list, const QString &objectName)
    : m_context(context)
    , m_list(list)
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

FeedPanel::~FeedPanel()
{
    // Row views refer to the play machinery; they go before it does.
    delete m_listView;
}

QListView *FeedPanel::makeList(const QString &name, FeedListModel *model)
{
    // The player is attached before the view exists and is used at the end to show it. m_player
    // points into the entry FeedsPlayRoles keeps for this list.
    m_player = &m_context.play.attach(m_list, model);
    m_model = model;
    m_noMatchLabel = new QLabel(tr("No feed matches"), this);
    m_noMatchLabel->setObjectName(QStringLiteral("noMatchLabel"));
    m_noMatchLabel->setAlignment(Qt::AlignCenter);
    m_noMatchLabel->setStyleSheet(QStringLiteral("color: white; padding: 24px;"));
    m_noMatchLabel->hide();
    // The label goes into the column layout made in the constructor.
    layout()->addWidget(m_noMatchLabel);
    // Re-checking on reset and on inserted rows hides the label again once matching feeds arrive
    // after the filter was set.
    connect(model, &QAbstractItemModel::modelReset, this, &FeedPanel::showNoMatch);
    connect(model, &QAbstractItemModel::rowsInserted, this, &FeedPanel::showNoMatch);
    m_listView = new QListView(this);
    m_listView->setObjectName(name);
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listView->setProperty("listIdentity", model->listIdentity());
    m_listView->setAccessibleName(m_list == List::Local ? tr("Feeds near you")
                                  : m_list == List::Top100 ? tr("Top 100")
                                                           : tr("Browse"));
    setBlackBackground(m_listView);
    // The viewport is coloured too, since it is the widget that actually paints behind the rows.
    setBlackBackground(m_listView->viewport());
    // Return on a row of Browse's countries, states and counties opens it
    // as a tap does.
    m_player->show(
        m_listView, [this](const QModelIndex &index) { return makeRowView(index); },
        [this](int row) { didSelectRow(row); });
    return m_listView;
}

void FeedPanel::setFilter(const QString &text)
{
    if (m_model)
        m_model->setFilter(text);
    showNoMatch();
}

void FeedPanel::showNoMatch()
{
    // The label shows only for a real miss. Filter "zzz" over 40 loaded feeds leaves none and
    // shows it. A blank filter, or a list with nothing loaded yet (allFeeds empty), keeps it
    // hidden, so a list that is still loading never reads as "no matches".
    const bool none = m_model && !m_model->filter().trimmed().isEmpty() && m_model->feeds().isEmpty()
        && !m_model->allFeeds().isEmpty() && m_model->rowCount() == 0;
    m_noMatchLabel->setVisible(none);
}

ListRowView *FeedPanel::rowView(int row) const
{
    // nullptr until makeList has attached a player.
    return m_player ? m_player->rowView(row) : nullptr;
}

void FeedPanel::didSelectRow(int row)
{
    m_player->openPlayer(row);
}

ListRowView *FeedPanel::makeRowView(const QModelIndex &)
{
    // The index is unused by default: Local rows get the local cell, and every other list gets the
    // Top 100 cell.
    if (m_list == List::Local)
        return wire(new LocalTableViewCell);
    return wire(new top100TableViewCell);
}

ListRowView *FeedPanel::wire(ListRowView *row)
{
    // Swipes between the tabs start on Top 100 and Browse rows too (Local's
    // rows keep the list's own scrolling).
    if (m_list != List::Local)
        m_context.swipes.watch(row);
    // Returns the same pointer so a fresh row can be made and wired in one expression.
    return row;
}
