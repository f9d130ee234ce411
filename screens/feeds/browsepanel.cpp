/*
 * Builds the browse panel's header, a path indicator and a Refresh button, above the list, and
 * drives the walk from countries down to a county's feeds through the directory API. Going down
 * records the chosen row and the scroll place, moves the model to the next level and requests that
 * level's list; going up restores the saved scroll place and chosen row. Each request bumps
 * m_serial and its answer is dropped unless the serial still matches, so a level move or a later
 * request discards answers still on their way. Level requests show the progress overlay until
 * answered; the country list does not.
 */
#include "screens/feeds/browsepanel.h"

#include "core/alertpresenter.h"
#include "directory/connectivitycheck.h"
#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "platform/progressoverlay.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/feeds/browselistmodel.h"
#include "screens/feeds/firstbrowsertableviewcell.h"
#include "screens/feeds/secendbrowsertableviewcell.h"
#include "screens/feeds/stageindicator.h"
#include "screens/feeds/thirdbrowsertableviewcell.h"
#include "widgets/viewcontroller.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

BrowsePanel::BrowsePanel(const Context &context)
    : FeedPanel(context, List::Browse, QStringLiteral("browserView"))
    , m_model(new BrowseListModel(this))
{
    // The cast relies on the base panel's layout being a QVBoxLayout; the header and the list are
    // appended to it.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    stageIndicatorLabel = new StageIndicator(this);
    stageIndicatorLabel->setObjectName(QStringLiteral("stageIndicatorLabel"));
    // White on the black panel; the path wraps: a long country > state path
    // would otherwise widen the whole window.
    setBlackBackground(stageIndicatorLabel);
    connect(stageIndicatorLabel, &StageIndicator::stepPressed, this, &BrowsePanel::goUpTo);
    refreshBrowserButton = new QPushButton(tr("Refresh"), this);
    refreshBrowserButton->setObjectName(QStringLiteral("refreshBrowserButton"));
    // With no focus, a click on Refresh leaves keyboard focus on the list, where Backspace and the
    // arrows are handled.
    refreshBrowserButton->setFocusPolicy(Qt::NoFocus);
    connect(refreshBrowserButton, &QPushButton::clicked, this, &BrowsePanel::refreshBrowserButtonAction);
    header->addWidget(stageIndicatorLabel, 1);
    header->addWidget(refreshBrowserButton, 0, Qt::AlignTop);
    layout->addLayout(header);

    browseTableView = makeList(QStringLiteral("browseTableView"), m_model);
    // The filter turns Backspace on the list into one level up; see eventFilter.
    browseTableView->installEventFilter(this);
    layout->addWidget(browseTableView, 1);
    browserFooter = new QWidget(this);
    browserFooter->setObjectName(QStringLiteral("browserFooter"));
    browserFooter->setFixedHeight(0);
    layout->addWidget(browserFooter);
}

ListRowView *BrowsePanel::makeRowView(const QModelIndex &index)
{
    // Level 0 gets the country cell, levels 1 and 2 share one cell, and any other value gets the
    // third cell.
    switch (index.data(FeedListModel::LevelRole).toInt()) {
    case 0:
        return wire(new FirstBrowserTableViewCell);
    case 1:
    case 2:
        return wire(new SecendBrowserTableViewCell);
    default:
        return wire(new ThirdBrowserTableViewCell);
    }
}

bool BrowsePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == browseTableView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Backspace, and only below the countries; at level 0 the key goes on to the
        // base filter.
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier && m_model->constraint() > 0) {
            goUp();
            return true;
        }
    }
    return FeedPanel::eventFilter(watched, event);
}

void BrowsePanel::didSelectRow(int row)
{
    if (m_model->constraint() < 3)
        goDownLevel(row);
    else
        FeedPanel::didSelectRow(row);
}

void BrowsePanel::showStage(int level)
{
    // value() gives an empty name when a remembered row is no longer in a refreshed list.
    const QString names[] = {m_model->browseCountryName().value(stageForCountry),
                             m_model->browseStateName().value(stageForState),
                             m_model->browseCountyName().value(stageForCounty)};
    QStringList chosen;
    // Level 2, for example, lists the country and state names with the prompt "Select County";
    // level 3 lists all three names with an empty prompt.
    for (int i = 0; i < level && i < 3; ++i)
        chosen.append(names[i]);
    static const QString prompts[] = {QStringLiteral("Select Country"), QStringLiteral("Select State"),
                                      QStringLiteral("Select County"), QString()};
    // The clamp keeps the prompt lookup inside its four entries for any level passed.
    stageIndicatorLabel->setPath(chosen, prompts[std::clamp(level, 0, 3)]);
}

void BrowsePanel::keepingScroll(const std::function<void()> &change)
{
    // The reset inside change sends the view back to the top, so the place is read first;
    // doItemsLayout updates the scroll range before the old value is set again.
    QScrollBar *bar = browseTableView->verticalScrollBar();
    const int at = bar->value();
    change();
    browseTableView->doItemsLayout();
    bar->setValue(at);
}

void BrowsePanel::countryLoad()
{
    stageIndicatorLabel->setPath({}, QStringLiteral("Select Country"));
    const AppServices &services = m_context.services;
    // With no connection nothing is requested and the path shows only the prompt.
    if (!services.connectivity.run(&m_context.screen))
        return;
    // The first load starts from an empty list; a refresh keeps the rows
    // listed until the answer replaces them.
    const bool refresh = m_model->constraint() == 0 && !m_model->browseCountryID().isEmpty();
    if (!refresh)
        m_model->clearCountries();
    // Bumping the serial here also makes any level answer still on its way stale.
    const quint64 serial = ++m_serial;
    DirectoryApi::requestCountries(services.http, services.endpoints, [this, serial](const HttpResponse &response) {
        // Ignores this answer when a later request or a level move has bumped the serial since.
        if (serial != m_serial)
            return;
        const std::optional<QList<countryList>> countries = DirectoryAnswers::readCountries(response);
        // An unreadable answer leaves the list as it was: empty on a first load, the old rows on a
        // refresh.
        if (!countries)
            return;
        keepingScroll([this, &countries] {
            m_model->clearCountries();
            m_model->appendCountries(*countries);
            // Puts the list back on the countries if the level differs; at level 0 setLevel does
            // nothing.
            m_model->setLevel(0);
        });
        m_model->reload();
    }, this);
}

void BrowsePanel::sendLevelRequest(const std::function<void(HttpClient::Completion)> &send,
                                   std::function<void(const HttpResponse &)> answered)
{
    // With no connection nothing is sent, the overlay is not shown and the serial is not bumped.
    if (!m_context.services.connectivity.run(&m_context.screen, ConnectivityCheck::Actions::CancelAndSettings))
        return;
    const quint64 serial = ++m_serial;
    // Lets goUpTo know the overlay is up for a request it is about to make stale.
    m_levelRequestPending = true;
    m_context.session.hud().show(&m_context.screen);
    send([this, serial, answered = std::move(answered)](const HttpResponse &response) {
        // The user has moved since: the overlay is someone else's now.
        if (serial != m_serial)
            return;
        m_levelRequestPending = false;
        m_context.session.hud().dismiss();
        answered(response);
    });
}

void BrowsePanel::requestLevel(int level, const QString &id, bool refresh)
{
    const AppServices &services = m_context.services;
    switch (level) {
    case 1:
        if (!refresh)
            m_model->clearStates();
        sendLevelRequest(
            [&services, id, this](HttpClient::Completion done) {
                DirectoryApi::requestStates(services.http, services.endpoints, id, std::move(done), this);
            },
            [this](const HttpResponse &response) {
                const std::optional<QList<StateList>> states = DirectoryAnswers::readStates(response);
                // An unreadable answer leaves the emptied or old list; the overlay is already
                // down.
                if (!states)
                    return;
                keepingScroll([this, &states] {
                    m_model->clearStates();
                    m_model->appendStates(*states);
                });
                // The path names the new level only once its list is in place.
                showStage(1);
                m_model->reload();
            });
        break;
    case 2:
        if (!refresh)
            m_model->clearCounties();
        sendLevelRequest(
            [&services, id, this](HttpClient::Completion done) {
                DirectoryApi::requestCounties(services.http, services.endpoints, id, std::move(done), this);
            },
            [this](const HttpResponse &response) {
                const std::optional<QList<CountyList>> counties = DirectoryAnswers::readCounties(response);
                if (!counties)
                    return;
                keepingScroll([this, &counties] {
                    m_model->clearCounties();
                    m_model->appendCounties(*counties);
                });
                showStage(2);
                m_model->reload();
            });
        break;
    case 3:
        // Nothing is cleared here: goDownLevel empties the feeds before asking, and a refresh
        // keeps them until replaced.
        sendLevelRequest(
            [&services, id, this](HttpClient::Completion done) {
                DirectoryApi::requestCountyFeeds(services.http, services.endpoints, id, std::move(done), this);
            },
            [this, &services](const HttpResponse &response) {
                const CountyFeedsAnswer answer = DirectoryAnswers::readCountyFeeds(response);
                // NoBody drops the answer silently, NothingFound may show an alert, and both keep
                // the rows shown; only Feeds changes the list.
                switch (answer.outcome) {
                case CountyFeedsAnswer::Outcome::NoBody:
                    return;
                case CountyFeedsAnswer::Outcome::NothingFound:
                    if (answer.alert)
                        services.alerts.present(&m_context.screen, *answer.alert);
                    return;
                case CountyFeedsAnswer::Outcome::Feeds:
                    break;
                }
                // The same feeds only re-derive the rows; others replace
                // them at the same scroll place.
                keepingScroll([this, &answer] { m_model->showFeeds(answer.feeds); });
                showStage(3);
                m_model->reload();
            });
        break;
    default:
        break;
    }
}

void BrowsePanel::goDownLevel(int row)
{
    BrowseListModel &browse = *m_model;
    const int level = browse.constraint();
    QString id;
    switch (level) {
    case 0:
        // A row outside the list does nothing, leaving the level and the recorded rows as they
        // were.
        if (row < 0 || row >= browse.browseCountryID().size())
            return;
        id = browse.browseCountryID().at(row);
        stageForCountry = row;
        break;
    case 1:
        if (row < 0 || row >= browse.browserStateID().size())
            return;
        id = browse.browserStateID().at(row);
        stageForState = row;
        break;
    case 2:
        if (row < 0 || row >= browse.browseCountyID().size())
            return;
        id = browse.browseCountyID().at(row);
        stageForCounty = row;
        // Emptying the feeds before the request keeps the previous county's feeds from showing
        // under the new path.
        browse.setFeeds({});
        break;
    default:
        return;
    }
    // Saved for goUpTo, which scrolls back here; level is 0 to 2 at this point, matching the
    // array's size.
    m_scrollAt[level] = browseTableView->verticalScrollBar()->value();
    // The model moves down before the answer, so the new level's list is empty or stale until it
    // arrives.
    browse.setLevel(level + 1);
    browseTableView->scrollToTop();
    requestLevel(level + 1, id, false);
}

void BrowsePanel::goUpTo(int level)
{
    // Only levels above the one shown pass: at level 2, goUpTo(0) and goUpTo(1) work and goUpTo(2)
    // does nothing.
    if (level < 0 || level >= m_model->constraint())
        return;
    // An answer still on its way is for a level the user left.
    ++m_serial;
    // The answer that would have taken the overlay down is now stale, so it is taken down here.
    if (m_levelRequestPending) {
        m_levelRequestPending = false;
        m_context.session.hud().dismiss();
    }
    // The lists of the level returned to were kept while the user was below it, so no request is
    // made.
    m_model->setLevel(level);
    showStage(level);
    m_model->reload();
    browseTableView->doItemsLayout();
    browseTableView->verticalScrollBar()->setValue(m_scrollAt[level]);
    // The row chosen there is the current one again, so Return goes back
    // down and the arrows move on from it.
    const int chosen[] = {stageForCountry, stageForState, stageForCounty};
    // level is 0 to 2 here, so the lookup stays inside the three recorded rows.
    browseTableView->setCurrentIndex(m_model->index(chosen[level]));
}

void BrowsePanel::goUp()
{
    // At the countries this passes -1, which goUpTo ignores.
    goUpTo(m_model->constraint() - 1);
}

void BrowsePanel::refreshBrowserButtonAction()
{
    const BrowseListModel &browse = *m_model;
    switch (browse.constraint()) {
    case 0:
        countryLoad();
        break;
    case 1:
        // Refresh asks again with the ID of the row chosen one level up; value() gives an empty ID
        // if that row is gone.
        requestLevel(1, browse.browseCountryID().value(stageForCountry), true);
        break;
    case 2:
        requestLevel(2, browse.browserStateID().value(stageForState), true);
        break;
    default:
        // Covers level 3, the feeds of the chosen county.
        requestLevel(3, browse.browseCountyID().value(stageForCounty), true);
        break;
    }
}
