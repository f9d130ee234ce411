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
#include "screens/feeds/thirdbrowsertableviewcell.h"
#include "widgets/viewcontroller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

BrowsePanel::BrowsePanel(const Context &context)
    : FeedPanel(context, List::Browse, QStringLiteral("browserView"))
    , m_model(new BrowseListModel(this))
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    stageIndicatorLabel = new QLabel(this);
    stageIndicatorLabel->setObjectName(QStringLiteral("stageIndicatorLabel"));
    // White on the black panel, and wrapped: a long country > state path
    // would otherwise widen the whole window.
    setBlackBackground(stageIndicatorLabel);
    stageIndicatorLabel->setWordWrap(true);
    refreshBrowserButton = new QPushButton(tr("Refresh"), this);
    refreshBrowserButton->setObjectName(QStringLiteral("refreshBrowserButton"));
    refreshBrowserButton->setFocusPolicy(Qt::NoFocus);
    connect(refreshBrowserButton, &QPushButton::clicked, this, &BrowsePanel::refreshBrowserButtonAction);
    header->addWidget(stageIndicatorLabel, 1);
    header->addWidget(refreshBrowserButton);
    layout->addLayout(header);

    browseTableView = makeList(QStringLiteral("browseTableView"), m_model);
    layout->addWidget(browseTableView, 1);
    browserFooter = new QWidget(this);
    browserFooter->setObjectName(QStringLiteral("browserFooter"));
    browserFooter->setFixedHeight(0);
    layout->addWidget(browserFooter);
}

ListRowView *BrowsePanel::makeRowView(const QModelIndex &index)
{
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

void BrowsePanel::didSelectRow(int row)
{
    if (m_model->constraint() < 3)
        goDownLevel(row);
    else
        FeedPanel::didSelectRow(row);
}

QString BrowsePanel::stagePath(int depth) const
{
    const QString names[] = {m_model->browseCountryName().value(stageForCountry),
                             m_model->browseStateName().value(stageForState),
                             m_model->browseCountyName().value(stageForCounty)};
    QStringList path;
    for (int level = 0; level < depth && level < 3; ++level)
        path.append(names[level]);
    return path.join(QStringLiteral(" > "));
}

void BrowsePanel::countryLoad()
{
    stageIndicatorLabel->setText(QStringLiteral("Select Country"));
    const AppServices &services = m_context.services;
    if (!services.connectivity.run(&m_context.screen))
        return;
    m_model->clearCountries();
    DirectoryApi::requestCountries(services.http, services.endpoints, [this](const HttpResponse &response) {
        const std::optional<QList<countryList>> countries = DirectoryAnswers::readCountries(response);
        if (!countries)
            return;
        m_model->appendCountries(*countries);
        m_model->setLevel(0);
        m_model->reload();
    }, this);
}

void BrowsePanel::sendLevelRequest(const std::function<void(HttpClient::Completion)> &send,
                                   std::function<void(const HttpResponse &)> answered)
{
    if (!m_context.services.connectivity.run(&m_context.screen, ConnectivityCheck::Actions::CancelAndSettings))
        return;
    m_context.session.hud().show(&m_context.screen);
    send([this, answered = std::move(answered)](const HttpResponse &response) {
        m_context.session.hud().dismiss();
        answered(response);
    });
}

void BrowsePanel::goDownLevel(int row)
{
    const AppServices &services = m_context.services;
    BrowseListModel &browse = *m_model;
    switch (browse.constraint()) {
    case 0: {
        if (row < 0 || row >= browse.browseCountryID().size())
            return;
        const QString countryId = browse.browseCountryID().at(row);
        stageForCountry = row;
        browse.setLevel(1);
        browse.clearStates();
        sendLevelRequest(
            [&services, countryId, this](HttpClient::Completion done) {
                DirectoryApi::requestStates(services.http, services.endpoints, countryId, std::move(done), this);
            },
            [this](const HttpResponse &response) {
                const std::optional<QList<StateList>> states = DirectoryAnswers::readStates(response);
                if (!states)
                    return;
                m_model->appendStates(*states);
                stageIndicatorLabel->setText(stagePath(1) + QStringLiteral(" > Select State"));
                m_model->reload();
            });
        break;
    }
    case 1: {
        if (row < 0 || row >= browse.browserStateID().size())
            return;
        const QString stateId = browse.browserStateID().at(row);
        stageForState = row;
        browse.setLevel(2);
        browse.clearCounties();
        sendLevelRequest(
            [&services, stateId, this](HttpClient::Completion done) {
                DirectoryApi::requestCounties(services.http, services.endpoints, stateId, std::move(done), this);
            },
            [this](const HttpResponse &response) {
                const std::optional<QList<CountyList>> counties = DirectoryAnswers::readCounties(response);
                if (!counties)
                    return;
                m_model->appendCounties(*counties);
                stageIndicatorLabel->setText(stagePath(2) + QStringLiteral(" > Select County"));
                m_model->reload();
            });
        break;
    }
    case 2: {
        if (row < 0 || row >= browse.browseCountyID().size())
            return;
        const QString countyId = browse.browseCountyID().at(row);
        stageForCounty = row;
        browse.setFeeds({});
        browse.setLevel(3);
        sendLevelRequest(
            [&services, countyId, this](HttpClient::Completion done) {
                DirectoryApi::requestCountyFeeds(services.http, services.endpoints, countyId, std::move(done), this);
            },
            [this, &services](const HttpResponse &response) {
                const CountyFeedsAnswer answer = DirectoryAnswers::readCountyFeeds(response);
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
                m_model->appendFeeds(answer.feeds);
                stageIndicatorLabel->setText(stagePath(3));
                m_model->reload();
            });
        break;
    }
    default:
        break;
    }
}

void BrowsePanel::refreshBrowserButtonAction()
{
    m_context.session.hud().show(&m_context.screen);
    FeedPlayBookkeeping &browse = m_context.play.bookkeeping(List::Browse);
    if (browse.channelIndexfromLiveFeed || browse.playingButtonCellTapped)
        m_context.services.player.pause();
    countryLoad();
    browse.channelIndexfromLiveFeed.reset();
    browse.playingButtonCellTapped.reset();
    browse.previous = -1;
    m_model->reload();
    m_context.session.hud().dismiss();
}
