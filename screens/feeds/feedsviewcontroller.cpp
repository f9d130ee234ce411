#include "screens/feeds/feedsviewcontroller.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/httpclient.h"
#include "core/notificationcenter.h"
#include "core/placetext.h"
#include "directory/connectivitycheck.h"
#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "library/appsettings.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/feeds/browselistmodel.h"
#include "screens/feeds/firstbrowsertableviewcell.h"
#include "screens/feeds/localtableviewcell.h"
#include "screens/feeds/placechooser.h"
#include "screens/feeds/rowviewbinder.h"
#include "screens/feeds/secendbrowsertableviewcell.h"
#include "screens/feeds/swiperecognizer.h"
#include "screens/feeds/thirdbrowsertableviewcell.h"
#include "screens/feeds/top100tableviewcell.h"
#include "screens/lists/feedlistmodel.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/progresshud.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

constexpr int cursorAnimationMs = 500;
constexpr int tabStripHeight = 44;
constexpr int cursorHeight = 3;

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

void setTitleColour(QPushButton *button, const QColor &colour)
{
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, colour);
    button->setPalette(pal);
}

const QString kNoSourceReason = QStringLiteral(
    "No position source was found on this computer (no GeoClue location service, no GPS). "
    "Choose a place to see the feeds near it.");
const QString kNoFixReason = QStringLiteral(
    "Your position could not be found: the location service did not answer. "
    "Choose a place to see the feeds near it.");
const QString kDeniedReason = QStringLiteral(
    "Talvex could not get your position: location access is off or was refused. Allow it in your "
    "desktop's location settings, or choose a place to see the feeds near it.");

} // namespace

FeedsViewController::FeedsViewController(const AppServices &services, LocationService &locationService,
                                         QWidget *parent)
    : ViewController(parent)
    , m_services(services)
    , m_location(locationService)
{
    setObjectName(QStringLiteral("FeedsViewController"));
    m_session = std::make_unique<StreamSession>(services.player, services.alerts, this,
                                                std::make_unique<ProgressHud>());
    m_play = std::make_unique<FeedListPlayer>(services, *this, *m_session);
    // Whatever became of the stream, the rows show it again.
    m_session->streamReadyHook = [this] { m_play->reloadAll(); };
    m_session->streamFailedHook = [this] { m_play->reloadAll(); };
    m_session->streamUnknownHook = [this] { m_play->reloadAll(); };

    m_localModel = new FeedListModel(int(List::Local), this);
    m_top100Model = new FeedListModel(int(List::Top100), this);
    m_browseModel = new BrowseListModel(this);
    m_play->attach(List::Local, m_localModel);
    m_play->attach(List::Top100, m_top100Model);
    m_play->attach(List::Browse, m_browseModel);

    m_swipes = new SwipeRecognizer(this);
    connect(m_swipes, &SwipeRecognizer::swipedLeft, this, &FeedsViewController::swipeleftWithSender);
    connect(m_swipes, &SwipeRecognizer::swipedRight, this, &FeedsViewController::swiperightWithSender);

    buildViews();
}

FeedsViewController::~FeedsViewController()
{
    // Row views refer to the play machinery; drop them first.
    delete tableviewAfterGPSEnabled;
    delete top100TableView;
    delete browseTableView;
}

// --- Views -------------------------------------------------------------------

void FeedsViewController::buildViews()
{
    setBlackBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabStrip = new QWidget(this);
    m_tabStrip->setObjectName(QStringLiteral("tabStrip"));
    m_tabStrip->setFixedHeight(tabStripHeight);
    auto *tabs = new QHBoxLayout(m_tabStrip);
    tabs->setContentsMargins(0, 0, 0, cursorHeight);
    tabs->setSpacing(0);
    auto makeTab = [this, tabs](const QString &name, const QString &title) {
        auto *button = new QPushButton(title, m_tabStrip);
        button->setObjectName(name);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        setTitleColour(button, Qt::white);
        tabs->addWidget(button, 1);
        return button;
    };
    localButton = makeTab(QStringLiteral("localButton"), tr("Local"));
    top100Button = makeTab(QStringLiteral("top100Button"), tr("Top 100"));
    browseButton = makeTab(QStringLiteral("browseButton"), tr("Browse"));
    connect(localButton, &QPushButton::clicked, this, &FeedsViewController::localButtonAction);
    connect(top100Button, &QPushButton::clicked, this, &FeedsViewController::top100Action);
    connect(browseButton, &QPushButton::clicked, this, &FeedsViewController::browserAction);

    // Positioned by hand under the tabs: its leading edge is animated.
    cursorView = new QWidget(m_tabStrip);
    cursorView->setObjectName(QStringLiteral("cursorView"));
    cursorView->setAutoFillBackground(true);
    m_cursorAnimation = new QVariantAnimation(this);
    m_cursorAnimation->setDuration(cursorAnimationMs);
    m_cursorAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_cursorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        cursorView->move(int(value.toDouble()), tabStripHeight - cursorHeight);
    });
    layout->addWidget(m_tabStrip);

    auto *panels = new QWidget(this);
    auto *stack = new QGridLayout(panels);
    stack->setContentsMargins(0, 0, 0, 0);
    localView = buildLocalPanel();
    top100View = buildTop100Panel();
    browserView = buildBrowsePanel();
    for (QWidget *panelView : {localView, top100View, browserView}) {
        panelView->setParent(panels);
        stack->addWidget(panelView, 0, 0);
    }
    top100View->hide();
    browserView->hide();
    layout->addWidget(panels, 1);

    // The arrow keys step between tabs like swipes do.
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    right->setContext(Qt::WidgetWithChildrenShortcut);
    connect(right, &QShortcut::activated, this, [this] { swipeleftWithSender(this); });
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    left->setContext(Qt::WidgetWithChildrenShortcut);
    connect(left, &QShortcut::activated, this, [this] { swiperightWithSender(this); });
}

QListView *FeedsViewController::makeListView(const QString &name, FeedListModel *model, QWidget *parent)
{
    auto *view = new QListView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFrameShape(QFrame::NoFrame);
    view->setProperty("listIdentity", model->listIdentity());
    setBlackBackground(view);
    setBlackBackground(view->viewport());
    return view;
}

QWidget *FeedsViewController::buildLocalPanel()
{
    auto *panelView = new QWidget;
    panelView->setObjectName(QStringLiteral("localView"));
    auto *layout = new QVBoxLayout(panelView);
    layout->setContentsMargins(0, 0, 0, 0);

    gpsView = new QWidget(panelView);
    gpsView->setObjectName(QStringLiteral("gpsView"));
    auto *gpsLayout = new QVBoxLayout(gpsView);
    gpsReasonLabel = new QLabel(kNoSourceReason, gpsView);
    gpsReasonLabel->setObjectName(QStringLiteral("gpsReasonLabel"));
    gpsReasonLabel->setWordWrap(true);
    gpsReasonLabel->setAlignment(Qt::AlignCenter);
    gpsReasonLabel->setStyleSheet(QStringLiteral("color: white; padding: 0 16px;"));
    enableGPSButton = new ImageButton(gpsView);
    enableGPSButton->setObjectName(QStringLiteral("enableGPSButton"));
    enableGPSButton->setText(tr("Enable Location"));
    enableGPSButton->setBorderWidth(1);
    enableGPSButton->setCornerRadius(6);
    enableGPSButton->setAccessibleName(tr("Enable location"));
    connect(enableGPSButton, &QPushButton::clicked, this, &FeedsViewController::enableGPSAction);
    choosePlaceButton = new ImageButton(gpsView);
    choosePlaceButton->setObjectName(QStringLiteral("choosePlaceButton"));
    choosePlaceButton->setText(tr("Choose a place"));
    choosePlaceButton->setAccessibleName(tr("Choose a place"));
    choosePlaceButton->setBorderWidth(1);
    choosePlaceButton->setCornerRadius(6);
    connect(choosePlaceButton, &QPushButton::clicked, this, &FeedsViewController::choosePlaceAction);
    // Text buttons on the black panel: white text, room around it.
    for (ImageButton *b : {enableGPSButton, choosePlaceButton}) {
        b->setTintColor(Qt::white);
        b->setMinimumSize(180, 38);
    }
    gpsLayout->addStretch(1);
    gpsLayout->addWidget(gpsReasonLabel);
    gpsLayout->addWidget(choosePlaceButton, 0, Qt::AlignHCenter);
    gpsLayout->addWidget(enableGPSButton, 0, Qt::AlignHCenter);
    gpsLayout->addStretch(1);
    gpsView->hide();
    layout->addWidget(gpsView);

    chosenPlaceBar = new QWidget(panelView);
    chosenPlaceBar->setObjectName(QStringLiteral("chosenPlaceBar"));
    auto *barLayout = new QHBoxLayout(chosenPlaceBar);
    barLayout->setContentsMargins(16, 6, 8, 6);
    chosenPlaceLabel = new QLabel(chosenPlaceBar);
    chosenPlaceLabel->setObjectName(QStringLiteral("chosenPlaceLabel"));
    chosenPlaceLabel->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));
    useMyLocationButton = new QPushButton(tr("Use my location"), chosenPlaceBar);
    useMyLocationButton->setObjectName(QStringLiteral("useMyLocationButton"));
    useMyLocationButton->setFlat(true);
    useMyLocationButton->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
    connect(useMyLocationButton, &QPushButton::clicked, this, &FeedsViewController::useMyLocationAction);
    barLayout->addWidget(chosenPlaceLabel, 1);
    barLayout->addWidget(useMyLocationButton);
    chosenPlaceBar->hide();
    layout->addWidget(chosenPlaceBar);

    tableviewAfterGPSEnabled = makeListView(QStringLiteral("tableviewAfterGPSEnabled"), m_localModel, panelView);
    layout->addWidget(tableviewAfterGPSEnabled, 1);
    m_localRows = new RowViewBinder(tableviewAfterGPSEnabled,
                                    [this](const QModelIndex &index) { return makeRowView(List::Local, index); },
                                    this);
    return panelView;
}

QWidget *FeedsViewController::buildTop100Panel()
{
    auto *panelView = new QWidget;
    panelView->setObjectName(QStringLiteral("top100View"));
    auto *layout = new QVBoxLayout(panelView);
    layout->setContentsMargins(0, 0, 0, 0);
    top100TableView = makeListView(QStringLiteral("top100TableView"), m_top100Model, panelView);
    layout->addWidget(top100TableView);
    m_top100Rows = new RowViewBinder(top100TableView,
                                     [this](const QModelIndex &index) { return makeRowView(List::Top100, index); },
                                     this);
    return panelView;
}

QWidget *FeedsViewController::buildBrowsePanel()
{
    auto *panelView = new QWidget;
    panelView->setObjectName(QStringLiteral("browserView"));
    auto *layout = new QVBoxLayout(panelView);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    stageIndicatorLabel = new QLabel(panelView);
    stageIndicatorLabel->setObjectName(QStringLiteral("stageIndicatorLabel"));
    // White on the black panel (the app's style sheet stops palettes from
    // reaching children), and wrapped: a long country > state path would
    // otherwise widen the whole window.
    setBlackBackground(stageIndicatorLabel);
    stageIndicatorLabel->setWordWrap(true);
    refreshBrowserButton = new QPushButton(tr("Refresh"), panelView);
    refreshBrowserButton->setObjectName(QStringLiteral("refreshBrowserButton"));
    refreshBrowserButton->setFocusPolicy(Qt::NoFocus);
    connect(refreshBrowserButton, &QPushButton::clicked, this, &FeedsViewController::refreshBrowserButtonAction);
    header->addWidget(stageIndicatorLabel, 1);
    header->addWidget(refreshBrowserButton);
    layout->addLayout(header);

    browseTableView = makeListView(QStringLiteral("browseTableView"), m_browseModel, panelView);
    browserTableView = browseTableView;
    layout->addWidget(browseTableView, 1);
    m_browseRows = new RowViewBinder(browseTableView,
                                     [this](const QModelIndex &index) { return makeRowView(List::Browse, index); },
                                     this);
    browserFooter = new QWidget(panelView);
    browserFooter->setObjectName(QStringLiteral("browserFooter"));
    browserFooter->setFixedHeight(0);
    layout->addWidget(browserFooter);
    return panelView;
}

ListRowView *FeedsViewController::makeRowView(List list, const QModelIndex &index)
{
    ListRowView *row = nullptr;
    FeedRowView *feedRow = nullptr;
    switch (list) {
    case List::Local:
        row = feedRow = new LocalTableViewCell;
        connect(feedRow, &FeedRowView::playPressed, this, &FeedsViewController::playButtonForLocal);
        break;
    case List::Top100:
        row = feedRow = new top100TableViewCell;
        connect(feedRow, &FeedRowView::playPressed, this, &FeedsViewController::playButtonForTop100);
        break;
    case List::Browse:
        switch (index.data(FeedListModel::LevelRole).toInt()) {
        case 0:
            row = new FirstBrowserTableViewCell;
            break;
        case 1:
        case 2:
            row = new SecendBrowserTableViewCell;
            break;
        default:
            row = feedRow = new ThirdBrowserTableViewCell;
            connect(feedRow, &FeedRowView::playPressed, this, &FeedsViewController::playButtonForBrowser);
            break;
        }
        break;
    }
    if (list != List::Local)
        m_swipes->watch(row);
    const int identity = int(list);
    connect(row, &ListRowView::tapped, this, [this, identity](int r) { didSelectRow(identity, r); });
    return row;
}

ListRowView *FeedsViewController::rowView(int listIdentity, int row) const
{
    switch (listIdentity) {
    case 1:
        return m_localRows->rowView(row);
    case 2:
        return m_top100Rows->rowView(row);
    case 3:
        return m_browseRows->rowView(row);
    default:
        return nullptr;
    }
}

double FeedsViewController::cursonViewWidth() const
{
    return width() / 3.0;
}

void FeedsViewController::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    // Keeps the cursor one third wide and under the selected tab.
    m_cursorAnimation->stop();
    m_cursorLeading = curentPage * cursonViewWidth();
    cursorView->setGeometry(int(m_cursorLeading), tabStripHeight - cursorHeight, int(cursonViewWidth()),
                            cursorHeight);
}

// --- Lifecycle -----------------------------------------------------------------

void FeedsViewController::viewDidLoad()
{
    curentPage = 0;

    QPalette cursorPalette = cursorView->palette();
    cursorPalette.setColor(QPalette::Window, Palette::highlightOrange);
    cursorView->setPalette(cursorPalette);
    setBlackBackground(localView);
    setBlackBackground(top100View);
    setBlackBackground(browserView);
    m_session->hud().setText(QStringLiteral("Loading"));
    Console::print(QString::number(curentPage));

    cursorView->resize(int(cursonViewWidth()), cursorHeight);
    moveCursor(0, false);

    enableGPSButton->setBorderColor(Palette::highlightOrange);
    choosePlaceButton->setBorderColor(Palette::highlightOrange);
    setTitleColour(localButton, Palette::highlightOrange);

    m_services.notifications.addObserver(this, kWillEnterForegroundNotification,
                                         [this] { willEnterForeground(); });
    m_services.notifications.addObserver(this, kDirectoryRetryNotification, [this] { retryDirectory(); });

    countryLoad();
    locationSetUp();
    checkInternetConnection();
    if (!m_swipesSetUp) {
        m_swipesSetUp = true;
        m_swipes->watch(this);
        m_swipes->watch(top100TableView->viewport());
        m_swipes->watch(browseTableView->viewport());
    }
    top100Load();
    recentFlagCheck();
    locationPrompt();
}

void FeedsViewController::viewWillAppear()
{
    AppSettings::requestReviewIfAllowed(m_services.library, m_services.review);
    // The status bar is the desktop's own; nothing to restyle here.
    locationPrompt();
    if (m_services.player.sharedPlayer() && !m_services.player.isSharedPlayerPlaying()
        && top100Play().currentCell)
        top100Play().currentCell->rowPlayButton()->setImageName(QStringLiteral("play_icon"));
    recentFlagCheck();
    if (const std::optional<QGeoCoordinate> place = m_services.library.chosenPlace())
        sendLocalRequest(place->latitude(), place->longitude());
    else if (m_location.locationServicesEnabled()
             && LocationService::isAuthorized(m_location.authorizationStatus()))
        sendLocalRequest(lat.value_or(fallbackRequestLatitude), long_.value_or(fallbackRequestLongitude));
}

void FeedsViewController::viewDidAppear()
{
    m_play->observeNotifications();
}

void FeedsViewController::viewWillDisappear()
{
    // The next will-appear asks for the feeds near the position again.
    m_localModel->clear();
}

void FeedsViewController::willEnterForeground()
{
    checkInternetConnection();
    locationSetUp();
}

void FeedsViewController::retryDirectory()
{
    // What failed is asked again: the Top 100, the countries when Browse has
    // none yet, and the Local feeds through a fresh location set-up.
    top100Load();
    if (m_browseModel->constraint() == 0 && m_browseModel->browseCountryID().isEmpty())
        countryLoad();
    locationSetUp();
}

void FeedsViewController::checkInternetConnection()
{
    m_services.connectivity.run(this);
}

void FeedsViewController::recentFlagCheck()
{
    m_play->recentFlag = m_services.library.hasStoredRecents() ? 1 : 0;
}

// --- Tabs ----------------------------------------------------------------------

QWidget *FeedsViewController::panel(int tab) const
{
    switch (tab) {
    case 0:
        return localView;
    case 1:
        return top100View;
    default:
        return browserView;
    }
}

void FeedsViewController::moveCursor(int tab, bool animated)
{
    m_cursorLeading = tab * cursonViewWidth();
    m_cursorAnimation->stop();
    if (animated && animationsEnabled()) {
        m_cursorAnimation->setStartValue(double(cursorView->x()));
        m_cursorAnimation->setEndValue(m_cursorLeading);
        m_cursorAnimation->start();
    } else {
        cursorView->move(int(m_cursorLeading), tabStripHeight - cursorHeight);
    }
}

void FeedsViewController::transition(QWidget *from, QWidget *to)
{
    // A newer transition supersedes one still fading: the older fade must not
    // hide a panel after the user has moved on, and only the panel selected
    // last may stay on screen.
    if (m_panelFade) {
        m_panelFade->stop(); // deletes itself
        for (QWidget *p : {localView, top100View, browserView})
            p->setGraphicsEffect(nullptr);
    }
    auto hideAllBut = [this](QWidget *shown) {
        for (QWidget *p : {localView, top100View, browserView}) {
            if (p != shown)
                p->hide();
        }
    };
    const int durationMs = int(durationA * 1000);
    if (from == to || !animationsEnabled() || !isVisible()) {
        hideAllBut(to);
        to->show();
        return;
    }
    // Cross-dissolve: the new panel fades in over the old one, which is
    // hidden when the fade ends.
    to->show();
    to->raise();
    auto *effect = new QGraphicsOpacityEffect(to);
    effect->setOpacity(0.0);
    to->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", to);
    fade->setDuration(durationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> newPanel = to;
    connect(fade, &QPropertyAnimation::finished, this, [this, newPanel, hideAllBut] {
        if (!newPanel)
            return;
        newPanel->setGraphicsEffect(nullptr);
        hideAllBut(newPanel);
    });
    m_panelFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void FeedsViewController::setTitleColours(int selected)
{
    setTitleColour(localButton, selected == 0 ? Palette::highlightOrange : QColor(Qt::white));
    setTitleColour(top100Button, selected == 1 ? Palette::highlightOrange : QColor(Qt::white));
    setTitleColour(browseButton, selected == 2 ? Palette::highlightOrange : QColor(Qt::white));
}

void FeedsViewController::selectTab(int pressed)
{
    moveCursor(pressed, true);
    if (pressed == 1)
        Console::print(QString::number(curentPage));
    const int current = curentPage;
    if (current == 0 && pressed == 0) {
        transition(localView, localView);
    } else if (current != pressed) {
        transition(panel(current), panel(pressed));
        if (current == 0 && pressed == 2) {
            localView->hide();
            top100View->hide();
        }
    }
    setTitleColours(pressed);
    curentPage = pressed;
    if (pressed == 0)
        locationPrompt();
}

void FeedsViewController::localButtonAction()
{
    selectTab(0);
}

void FeedsViewController::top100Action()
{
    selectTab(1);
}

void FeedsViewController::browserAction()
{
    selectTab(2);
}

void FeedsViewController::stepToTab(int tab)
{
    moveCursor(tab, true);
    transition(panel(curentPage), panel(tab));
    setTitleColours(tab);
    curentPage = tab;
}

void FeedsViewController::swipeleftWithSender(QObject *)
{
    Console::print(QStringLiteral("left pressed"));
    if (curentPage < 2)
        stepToTab(curentPage + 1);
    else
        setTitleColour(browseButton, Palette::highlightOrange);
}

void FeedsViewController::swiperightWithSender(QObject *)
{
    Console::print(QStringLiteral("right pressed"));
    if (curentPage == 2) {
        stepToTab(1);
    } else if (curentPage == 1) {
        locationPrompt();
        stepToTab(0);
    } else {
        setTitleColour(localButton, Palette::highlightOrange);
    }
}

// --- Lists -----------------------------------------------------------------------

void FeedsViewController::didSelectRow(int listIdentity, int row)
{
    switch (listIdentity) {
    case 1:
        m_play->openPlayer(List::Local, row);
        break;
    case 2:
        m_play->openPlayer(List::Top100, row);
        break;
    case 3:
        if (m_browseModel->constraint() < 3)
            goDownLevel(row);
        else
            m_play->openPlayer(List::Browse, row);
        break;
    default:
        break;
    }
}

void FeedsViewController::playButtonForLocal(ImageButton *sender)
{
    m_play->rowPlayButtonPressed(List::Local, sender);
}

void FeedsViewController::playButtonForTop100(ImageButton *sender)
{
    m_play->rowPlayButtonPressed(List::Top100, sender);
}

void FeedsViewController::playButtonForBrowser(ImageButton *sender)
{
    m_play->rowPlayButtonPressed(List::Browse, sender);
}

const QStringList &FeedsViewController::localChannelName() const { return m_localModel->columns().title; }
const QStringList &FeedsViewController::localLocationName() const { return m_localModel->columns().place; }
const QStringList &FeedsViewController::localDeptName() const { return m_localModel->columns().department; }
const QStringList &FeedsViewController::localListeners() const { return m_localModel->columns().listeners; }
const QStringList &FeedsViewController::localUrl() const { return m_localModel->columns().streamUrl; }
const QStringList &FeedsViewController::localLattitude() const { return m_localModel->columns().latitude; }
const QStringList &FeedsViewController::localLongitude() const { return m_localModel->columns().longitude; }
const QStringList &FeedsViewController::localId() const { return m_localModel->columns().feedId; }
const QStringList &FeedsViewController::localLocationString() const { return m_localModel->columns().locationString; }
const QStringList &FeedsViewController::topHundredChannelName() const { return m_top100Model->columns().title; }
const QStringList &FeedsViewController::topHundredLocationName() const { return m_top100Model->columns().place; }
const QStringList &FeedsViewController::topHundredDeptName() const { return m_top100Model->columns().department; }
const QStringList &FeedsViewController::topHundredListeners() const { return m_top100Model->columns().listeners; }
const QStringList &FeedsViewController::topHundredUrl() const { return m_top100Model->columns().streamUrl; }
const QStringList &FeedsViewController::topHundredLattitude() const { return m_top100Model->columns().latitude; }
const QStringList &FeedsViewController::topHundredLongitude() const { return m_top100Model->columns().longitude; }
const QStringList &FeedsViewController::topHundredId() const { return m_top100Model->columns().feedId; }
const QStringList &FeedsViewController::topHundredLocationString() const { return m_top100Model->columns().locationString; }
const QStringList &FeedsViewController::browserChannelName() const { return m_browseModel->columns().title; }
const QStringList &FeedsViewController::browserLocationName() const { return m_browseModel->columns().place; }
const QStringList &FeedsViewController::browserDeptName() const { return m_browseModel->columns().department; }
const QStringList &FeedsViewController::browserListeners() const { return m_browseModel->columns().listeners; }
const QStringList &FeedsViewController::browserUrl() const { return m_browseModel->columns().streamUrl; }
const QStringList &FeedsViewController::browseLattitude() const { return m_browseModel->columns().latitude; }
const QStringList &FeedsViewController::browseLongitude() const { return m_browseModel->columns().longitude; }
const QStringList &FeedsViewController::browserId() const { return m_browseModel->columns().feedId; }
const QStringList &FeedsViewController::browserLocationString() const { return m_browseModel->columns().locationString; }

// --- Top 100 -----------------------------------------------------------------------

void FeedsViewController::top100Load()
{
    DirectoryApi::requestTop100(m_services.http, m_services.endpoints, [this](const HttpResponse &response) {
        const std::optional<Top100Columns> answer = DirectoryAnswers::readTop100(response);
        if (!answer)
            return;
        m_top100Model->setColumns(FeedColumns::fromTop100(*answer));
        m_top100Model->reload();
    }, this);
}

// --- Local list and location -------------------------------------------------------

void FeedsViewController::locationSetUp()
{
    if (const std::optional<QGeoCoordinate> place = m_services.library.chosenPlace()) {
        useChosenPlace(*place);
        return;
    }
    chosenPlaceBar->hide();
    if (!m_location.locationServicesEnabled()) {
        showNoPosition(kNoSourceReason);
        return;
    }
    gpsView->hide();
    m_locationManager = m_location.createManager();
    if (!m_locationManager) {
        showNoPosition(kNoSourceReason);
        return;
    }
    LocationManager *manager = m_locationManager.get();
    connect(manager, &LocationManager::didChangeAuthorization, this, &FeedsViewController::didChangeAuthorization);
    connect(manager, &LocationManager::didUpdateLocations, this, &FeedsViewController::didUpdateLocations);
    connect(manager, &LocationManager::locationUnavailable, this, [this] { showNoPosition(kNoFixReason); });
    manager->setDesiredAccuracyBest();
    manager->requestAlwaysAuthorization();
    manager->startUpdatingLocation();
}

void FeedsViewController::showNoPosition(const QString &reason)
{
    gpsReasonLabel->setText(reason);
    enableGPSButton->setVisible(m_location.canOpenLocationSettings());
    gpsView->show();
}

void FeedsViewController::didChangeAuthorization(LocationAuthorizationStatus status)
{
    switch (status) {
    case LocationAuthorizationStatus::Restricted:
    case LocationAuthorizationStatus::Denied:
        Console::print(QStringLiteral("vejal"));
        locationaccess = false;
        showNoPosition(kDeniedReason);
        presentLocationAlert();
        break;
    case LocationAuthorizationStatus::AuthorizedAlways:
    case LocationAuthorizationStatus::AuthorizedWhenInUse:
        locationaccess = true;
        gpsView->hide();
        break;
    case LocationAuthorizationStatus::NotDetermined:
        break;
    }
}

void FeedsViewController::didUpdateLocations(const QList<QGeoCoordinate> &locations)
{
    if (locations.isEmpty())
        return;
    const QGeoCoordinate last = locations.constLast();
    lat = last.latitude();
    long_ = last.longitude();
    // One position per set-up: stop before anything else can arrive.
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    sendLocalRequest(*lat, *long_);
}

void FeedsViewController::locationPrompt()
{
    if (locationaccess || m_services.library.chosenPlace())
        return;
    presentLocationAlert();
}

void FeedsViewController::presentLocationAlert()
{
    // One location alert at a time, and once per session: after that the
    // Local panel itself says what is missing and how to get round it.
    if (m_locationAlertShowing || m_locationAlertShown)
        return;
    Alert alert;
    alert.title = QStringLiteral("Allow Location Access");
    alert.message = QStringLiteral(
        "Talvex needs access to your location. Turn on Location Services in your device settings.");
    if (m_location.canOpenLocationSettings()) {
        alert.actions.append({QStringLiteral("Settings"), AlertAction::Style::Default,
                              [this] { openLocationSettingsAndReport(); }});
    }
    alert.actions.append({QStringLiteral("Ok"), AlertAction::Style::Default, {}});
    QPointer<FeedsViewController> self(this);
    alert.closed = [self] {
        if (self)
            self->m_locationAlertShowing = false;
    };
    m_locationAlertShowing = true;
    m_locationAlertShown = true;
    m_services.alerts.present(this, alert);
}

void FeedsViewController::openLocationSettingsAndReport()
{
    m_location.openLocationSettings([](bool opened) {
        Console::print(QStringLiteral("Settings opened: ") + (opened ? QStringLiteral("true") : QStringLiteral("false")));
    });
}

void FeedsViewController::enableGPSAction()
{
    if (m_location.locationServicesEnabled() && LocationService::isAuthorized(m_location.authorizationStatus()))
        return;
    Alert alert;
    alert.title = QStringLiteral("Location Permission Required");
    alert.message = QStringLiteral("Please enable location permissions in settings.");
    alert.actions.append({QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    alert.actions.append({QStringLiteral("Settings"), AlertAction::Style::Default,
                          [this] { m_location.openLocationSettings({}); }});
    m_services.alerts.present(this, alert);
}

void FeedsViewController::choosePlaceAction()
{
    auto *chooser = new PlaceChooser(m_services, this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &PlaceChooser::placeChosen, this, [this](const QGeoCoordinate &place) {
        // Remembered for the next start too; if it cannot be saved the
        // message area says so, and it is used for this session all the same.
        m_services.library.setChosenPlace(place);
        useChosenPlace(place);
    });
    chooser->open();
}

void FeedsViewController::useChosenPlace(const QGeoCoordinate &place)
{
    m_locationManager.reset();
    gpsView->hide();
    chosenPlaceLabel->setText(tr("Near %1 (chosen place)").arg(PlaceText::format(place)));
    chosenPlaceBar->show();
    lat = place.latitude();
    long_ = place.longitude();
    m_localModel->clear();
    m_localModel->reload();
    // While the screen is coming on screen its will-appear asks for the
    // feeds near the place; asking here too would load them twice.
    if (isAppeared())
        sendLocalRequest(place.latitude(), place.longitude());
}

void FeedsViewController::useMyLocationAction()
{
    m_services.library.setChosenPlace(std::nullopt);
    chosenPlaceBar->hide();
    m_localModel->clear();
    m_localModel->reload();
    locationSetUp();
}

void FeedsViewController::sendLocalRequest(double latitude, double longitude)
{
    if (!m_services.connectivity.run(this))
        return;
    m_session->hud().show(this);
    DirectoryApi::requestLocalFeeds(m_services.http, m_services.endpoints, latitude, longitude,
                                    [this](const HttpResponse &response) {
        m_session->hud().dismiss();
        const std::optional<QList<browseCountyFeed>> feeds = DirectoryAnswers::readLocalFeeds(response);
        if (!feeds)
            return;
        m_localModel->appendFeeds(*feeds);
        m_localModel->reload();
    }, this);
}

// --- Browse ------------------------------------------------------------------------

QString FeedsViewController::stageCountryName() const
{
    return m_browseModel->browseCountryName().value(stageForCountry);
}

QString FeedsViewController::stageStateName() const
{
    return m_browseModel->browseStateName().value(stageForState);
}

QString FeedsViewController::stageCountyName() const
{
    return m_browseModel->browseCountyName().value(stageForCounty);
}

void FeedsViewController::countryLoad()
{
    stageIndicatorLabel->setText(QStringLiteral("Select Country"));
    if (!m_services.connectivity.run(this))
        return;
    m_browseModel->clearCountries();
    DirectoryApi::requestCountries(m_services.http, m_services.endpoints, [this](const HttpResponse &response) {
        const std::optional<QList<countryList>> countries = DirectoryAnswers::readCountries(response);
        if (!countries)
            return;
        m_browseModel->appendCountries(*countries);
        m_browseModel->setLevel(0);
        m_browseModel->reload();
    }, this);
}

void FeedsViewController::goDownLevel(int row)
{
    BrowseListModel &browse = *m_browseModel;
    const int level = browse.constraint();
    std::function<void()> send;
    if (level == 0) {
        if (row < 0 || row >= browse.browseCountryID().size())
            return;
        const QString countryId = browse.browseCountryID().at(row);
        stageForCountry = row;
        browse.setLevel(1);
        browse.clearStates();
        send = [this, countryId] {
            DirectoryApi::requestStates(m_services.http, m_services.endpoints, countryId,
                                        [this](const HttpResponse &response) {
                m_session->hud().dismiss();
                const std::optional<QList<StateList>> states = DirectoryAnswers::readStates(response);
                if (!states)
                    return;
                m_browseModel->appendStates(*states);
                stageIndicatorLabel->setText(stageCountryName() + QStringLiteral(" > ") + QStringLiteral("Select State"));
                m_browseModel->reload();
            }, this);
        };
    } else if (level == 1) {
        if (row < 0 || row >= browse.browserStateID().size())
            return;
        const QString stateId = browse.browserStateID().at(row);
        stageForState = row;
        browse.setLevel(2);
        browse.clearCounties();
        send = [this, stateId] {
            DirectoryApi::requestCounties(m_services.http, m_services.endpoints, stateId,
                                          [this](const HttpResponse &response) {
                m_session->hud().dismiss();
                const std::optional<QList<CountyList>> counties = DirectoryAnswers::readCounties(response);
                if (!counties)
                    return;
                m_browseModel->appendCounties(*counties);
                stageIndicatorLabel->setText(stageCountryName() + QStringLiteral(" > ") + stageStateName()
                                             + QStringLiteral(" > ") + QStringLiteral("Select County"));
                m_browseModel->reload();
            }, this);
        };
    } else if (level == 2) {
        if (row < 0 || row >= browse.browseCountyID().size())
            return;
        const QString countyId = browse.browseCountyID().at(row);
        stageForCounty = row;
        browse.setColumns({});
        browse.setLevel(3);
        send = [this, countyId] {
            DirectoryApi::requestCountyFeeds(m_services.http, m_services.endpoints, countyId,
                                             [this](const HttpResponse &response) {
                m_session->hud().dismiss();
                const CountyFeedsAnswer answer = DirectoryAnswers::readCountyFeeds(response);
                switch (answer.outcome) {
                case CountyFeedsAnswer::Outcome::NoBody:
                    return;
                case CountyFeedsAnswer::Outcome::NothingFound:
                    if (answer.alert)
                        m_services.alerts.present(this, *answer.alert);
                    return;
                case CountyFeedsAnswer::Outcome::Feeds:
                    break;
                }
                m_browseModel->appendFeeds(answer.feeds);
                stageIndicatorLabel->setText(stageCountryName() + QStringLiteral(" > ") + stageStateName()
                                             + QStringLiteral(" > ") + stageCountyName());
                m_browseModel->reload();
            }, this);
        };
    } else {
        return;
    }
    if (!m_services.connectivity.run(this, ConnectivityCheck::Actions::CancelAndSettings))
        return;
    m_session->hud().show(this);
    send();
}

void FeedsViewController::refreshBrowserButtonAction()
{
    m_session->hud().show(this);
    FeedPlayBookkeeping &browse = m_play->bookkeeping(List::Browse);
    if (browse.channelIndexfromLiveFeed || browse.playingButtonCellTapped)
        m_services.player.pause();
    countryLoad();
    browse.channelIndexfromLiveFeed.reset();
    browse.playingButtonCellTapped.reset();
    browse.previous = -1;
    m_browseModel->reload();
    m_session->hud().dismiss();
}
