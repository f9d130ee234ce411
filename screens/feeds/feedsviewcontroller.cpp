/*
 * Feeds screen: a tab strip with a sliding cursor, a search field, and three panels (Local, Top
 * 100, Browse) stacked in one grid cell with one visible at a time. It owns the StreamSession and
 * FeedsPlayRoles that the panels share through FeedPanel::Context, and a SwipeRecognizer whose
 * swipes step between tabs, as the arrow keys also do. Tabs are numbered 0 to 2 in curentPage,
 * while lists are identified 1 to 3 by feedPanel. Lifecycle hooks drive loading: viewDidLoad
 * starts the country, location and Top 100 loads, and viewDidAppear registers play notifications.
 * Per-field accessors at the end flatten a list's feeds into string lists.
 */
#include "screens/feeds/feedsviewcontroller.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/notificationcenter.h"
#include "directory/connectivitycheck.h"
#include "library/appsettings.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/feeds/browselistmodel.h"
#include "screens/feeds/browsepanel.h"
#include "screens/feeds/locallistmodel.h"
#include "screens/feeds/localpanel.h"
#include "screens/feeds/stageindicator.h"
#include "screens/feeds/swiperecognizer.h"
#include "screens/feeds/top100panel.h"
#include "screens/lists/feedlistmodel.h"
#include "widgets/columnlayout.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/progresshud.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

constexpr int cursorAnimationMs = 500;
// The cursor occupies the strip's bottom cursorHeight pixels, at y = 44 - 3 = 41.
constexpr int tabStripHeight = 44;
constexpr int cursorHeight = 3;

void setTitleColour(QPushButton *button, const QColor &colour)
{
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, colour);
    button->setPalette(pal);
}

// One text of every feed of a list, in row order.
QStringList column(const FeedListModel *model, QString Feed::*field)
{
    // Reads model->feeds() rather than allFeeds(), in row order. An empty model gives an empty
    // list, and the model must not be null.
    QStringList texts;
    texts.reserve(model->feeds().size());
    for (const Feed &feed : model->feeds())
        texts.append(feed.*field);
    return texts;
}

} // namespace

FeedsViewController::FeedsViewController(const AppServices &services, LocationService &locationService,
                                         QWidget *parent)
    : ViewController(parent)
    , m_services(services)
    , m_location(locationService)
{
    setObjectName(QStringLiteral("FeedsViewController"));
    // The session and play roles are made before buildViews, because the panels' Context holds
    // references to them and to m_swipes.
    m_session = std::make_unique<StreamSession>(services.player, services.alerts, this,
                                                std::make_unique<ProgressHud>());
    m_play = std::make_unique<FeedsPlayRoles>(services, *this, *m_session);

    m_swipes = new SwipeRecognizer(this);
    connect(m_swipes, &SwipeRecognizer::swipedLeft, this, &FeedsViewController::swipeleftWithSender);
    connect(m_swipes, &SwipeRecognizer::swipedRight, this, &FeedsViewController::swiperightWithSender);

    buildViews();
}

FeedsViewController::~FeedsViewController()
{
    // The panels' rows refer to the play machinery; drop them first.
    delete m_localPanel;
    delete m_top100Panel;
    delete m_browsePanel;
}

// --- Views -------------------------------------------------------------------

void FeedsViewController::buildViews()
{
    setBlackBackground(this);
    auto *layout = m_column = new ColumnLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabStrip = new QWidget(this);
    m_tabStrip->setObjectName(QStringLiteral("tabStrip"));
    m_tabStrip->setFixedHeight(tabStripHeight);
    auto *tabs = new QHBoxLayout(m_tabStrip);
    // The bottom margin keeps the buttons clear of the cursor, which is placed by hand rather than
    // by this layout.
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
        // Only x animates, and y stays on the strip's bottom edge.
        cursorView->move(int(value.toDouble()), tabStripHeight - cursorHeight);
    });
    layout->addWidget(m_tabStrip);

    // Filters the loaded lists as one types; Ctrl+F gets there.
    searchField = new QLineEdit(this);
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setPlaceholderText(tr("Search feeds"));
    searchField->setAccessibleName(tr("Search feeds"));
    searchField->setClearButtonEnabled(true);
    auto *searchBar = new QHBoxLayout;
    searchBar->setContentsMargins(10, 6, 10, 6);
    searchBar->addWidget(searchField);
    layout->addLayout(searchBar);
    connect(searchField, &QLineEdit::textChanged, this, &FeedsViewController::search);
    // From anywhere in the window while this tab shows (the tab bar may have
    // the focus), but not from a player screen laid over it.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (presentedViewController())
            return;
        searchField->setFocus(Qt::ShortcutFocusReason);
        searchField->selectAll();
    });

    auto *panels = new QWidget(this);
    auto *stack = new QGridLayout(panels);
    stack->setContentsMargins(0, 0, 0, 0);
    // Each panel receives the same Context, so all three share one session, one play-roles object
    // and one swipe recognizer.
    const FeedPanel::Context context{m_services, *m_play, *m_session, *this, *m_swipes};
    m_localPanel = new LocalPanel(context, m_location);
    m_top100Panel = new Top100Panel(context);
    m_browsePanel = new BrowsePanel(context);
    localView = m_localPanel;
    top100View = m_top100Panel;
    browserView = m_browsePanel;
    // The outlets of the panels, under the screen's names.
    gpsView = m_localPanel->gpsView;
    enableGPSButton = m_localPanel->enableGPSButton;
    gpsReasonLabel = m_localPanel->gpsReasonLabel;
    choosePlaceButton = m_localPanel->choosePlaceButton;
    chosenPlaceBar = m_localPanel->chosenPlaceBar;
    chosenPlaceLabel = m_localPanel->chosenPlaceLabel;
    useMyLocationButton = m_localPanel->useMyLocationButton;
    tableviewAfterGPSEnabled = m_localPanel->listView();
    top100TableView = m_top100Panel->listView();
    browseTableView = m_browsePanel->browseTableView;
    browserTableView = browseTableView;
    stageIndicatorLabel = m_browsePanel->stageIndicatorLabel;
    refreshBrowserButton = m_browsePanel->refreshBrowserButton;
    browserFooter = m_browsePanel->browserFooter;
    // All three panels share cell (0,0) and overlap. Visibility and raise() decide which one is
    // seen.
    for (QWidget *panelView : {localView, top100View, browserView}) {
        panelView->setParent(panels);
        stack->addWidget(panelView, 0, 0);
    }
    // Local starts visible, matching curentPage 0.
    top100View->hide();
    browserView->hide();
    layout->addWidget(panels, 1);

    // The arrow keys step between tabs like swipes do.
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    // Active only while focus is inside this screen. Right advances a tab, like a left swipe.
    right->setContext(Qt::WidgetWithChildrenShortcut);
    connect(right, &QShortcut::activated, this, [this] { swipeleftWithSender(this); });
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    left->setContext(Qt::WidgetWithChildrenShortcut);
    connect(left, &QShortcut::activated, this, [this] { swiperightWithSender(this); });
}

FeedPanel *FeedsViewController::feedPanel(int listIdentity) const
{
    // Takes list identities 1 to 3, not tab indices 0 to 2. Any other value gives nullptr, which
    // rowView and didSelectRow treat as no panel.
    switch (listIdentity) {
    case 1:
        return m_localPanel;
    case 2:
        return m_top100Panel;
    case 3:
        return m_browsePanel;
    default:
        return nullptr;
    }
}

ListRowView *FeedsViewController::rowView(int listIdentity, int row) const
{
    FeedPanel *panel = feedPanel(listIdentity);
    return panel ? panel->rowView(row) : nullptr;
}

double FeedsViewController::cursonViewWidth() const
{
    // A third of the tab strip, which is as wide as the screen's column.
    return m_column->contentWidth(width()) / 3.0;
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
    // Tab 0 (Local) is the starting tab, as buildViews left only Local visible.
    curentPage = 0;

    QPalette cursorPalette = cursorView->palette();
    cursorPalette.setColor(QPalette::Window, Palette::highlightOrange);
    cursorView->setPalette(cursorPalette);
    setBlackBackground(localView);
    setBlackBackground(top100View);
    setBlackBackground(browserView);
    m_session->hud().setText(QStringLiteral("Loading"));
    Console::print(QString::number(curentPage));

    // The cursor is sized before it is placed, and placed without animation at load.
    cursorView->resize(int(cursonViewWidth()), cursorHeight);
    moveCursor(0, false);

    m_localPanel->screenDidLoad();
    setTitleColour(localButton, Palette::highlightOrange);

    m_services.notifications.addObserver(this, kWillEnterForegroundNotification,
                                         [this] { willEnterForeground(); });
    m_services.notifications.addObserver(this, kDirectoryRetryNotification, [this] { retryDirectory(); });

    m_browsePanel->countryLoad();
    m_localPanel->locationSetUp();
    checkInternetConnection();
    // Guards against watching the same widgets twice. Local's list viewport is left out, matching
    // wire, which gives Local rows no swipes.
    if (!m_swipesSetUp) {
        m_swipesSetUp = true;
        m_swipes->watch(this);
        m_swipes->watch(top100TableView->viewport());
        m_swipes->watch(browseTableView->viewport());
    }
    // Top 100 loads here, while countries and location were started above.
    m_top100Panel->load();
    recentFlagCheck();
    m_localPanel->locationPrompt();
}

void FeedsViewController::viewWillAppear()
{
    AppSettings::requestReviewIfAllowed(m_services.library, m_services.review);
    recentFlagCheck();
    m_localPanel->screenWillAppear();
}

void FeedsViewController::viewDidAppear()
{
    m_play->observeNotifications();
}

void FeedsViewController::viewWillDisappear()
{
    m_localPanel->screenWillDisappear();
}

void FeedsViewController::willEnterForeground()
{
    checkInternetConnection();
    m_localPanel->locationSetUp();
}

void FeedsViewController::retryDirectory()
{
    // What failed is asked again: the Top 100, the countries when Browse has
    // none yet, and the Local feeds through a fresh location set-up.
    m_top100Panel->load();
    // Countries are asked again only while the Browse model's constraint is 0 and it holds no
    // country ID. A Browse list already narrowed keeps its place.
    if (browseModel()->constraint() == 0 && browseModel()->browseCountryID().isEmpty())
        m_browsePanel->countryLoad();
    m_localPanel->locationSetUp();
}

void FeedsViewController::checkInternetConnection()
{
    m_services.connectivity.run(this);
}

void FeedsViewController::recentFlagCheck()
{
    // 1 when the library has stored recents, otherwise 0, passed to every list player.
    m_play->setRecentFlag(m_services.library.hasStoredRecents() ? 1 : 0);
}

// --- Tabs ----------------------------------------------------------------------

QWidget *FeedsViewController::panel(int tab) const
{
    // Any tab other than 0 or 1 maps to Browse.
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
    // The target is stored before animating and is used as the slide's end value. Example: tab 1
    // at a width of 120 gives 120.
    m_cursorLeading = tab * cursonViewWidth();
    m_cursorAnimation->stop();
    // Without animation, or when animations are disabled, the cursor jumps straight to the target.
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
        // The animation is stopped before its effect is removed, since setGraphicsEffect(nullptr)
        // deletes the effect the animation targets. This also keeps an interrupted panel from
        // staying half transparent.
        for (QWidget *p : {localView, top100View, browserView})
            p->setGraphicsEffect(nullptr);
    }
    auto hideAllBut = [this](QWidget *shown) {
        for (QWidget *p : {localView, top100View, browserView}) {
            if (p != shown)
                p->hide();
        }
    };
    // durationA is in seconds. For example, 0.3 gives 300 ms.
    const int durationMs = int(durationA * 1000);
    // The same panel, animations off, or a hidden screen switch at once with no fade.
    if (from == to || !animationsEnabled() || !isVisible()) {
        hideAllBut(to);
        to->show();
        return;
    }
    // Cross-dissolve: the new panel fades in over the old one, which is
    // hidden when the fade ends.
    to->show();
    // Raised so it paints above the old panel in the shared grid cell while fading in.
    to->raise();
    auto *effect = new QGraphicsOpacityEffect(to);
    effect->setOpacity(0.0);
    to->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", to);
    fade->setDuration(durationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Guarded pointer, so the finish handler does nothing if the panel was destroyed meanwhile.
    QPointer<QWidget> newPanel = to;
    connect(fade, &QPropertyAnimation::finished, this, [this, newPanel, hideAllBut] {
        if (!newPanel)
            return;
        newPanel->setGraphicsEffect(nullptr);
        // The old panel is hidden only now, along with any panel left shown by a superseded fade.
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
    // Tapping Local while already on it still reasserts Local as the only visible panel.
    if (current == 0 && pressed == 0) {
        transition(localView, localView);
    } else if (current != pressed) {
        transition(panel(current), panel(pressed));
        // Going from Local to Browse, Local and Top 100 are hidden at once instead of when the
        // fade ends.
        if (current == 0 && pressed == 2) {
            localView->hide();
            top100View->hide();
        }
    }
    setTitleColours(pressed);
    curentPage = pressed;
    // Local's location prompt runs each time the Local tab is chosen by a tap.
    if (pressed == 0)
        m_localPanel->locationPrompt();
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
    // Unlike selectTab there are no special cases and no location prompt. Callers handle the
    // prompt, as swiperightWithSender does.
    moveCursor(tab, true);
    transition(panel(curentPage), panel(tab));
    setTitleColours(tab);
    curentPage = tab;
}

void FeedsViewController::swipeleftWithSender(QObject *)
{
    Console::print(QStringLiteral("left pressed"));
    // Advances one tab, for example 1 to 2. On Browse it only re-colours Browse's title.
    if (curentPage < 2)
        stepToTab(curentPage + 1);
    else
        setTitleColour(browseButton, Palette::highlightOrange);
}

void FeedsViewController::swiperightWithSender(QObject *)
{
    Console::print(QStringLiteral("right pressed"));
    // Steps back one tab, prompting for location on the way to Local. On Local it only re-colours
    // Local's title.
    if (curentPage == 2) {
        stepToTab(1);
    } else if (curentPage == 1) {
        m_localPanel->locationPrompt();
        stepToTab(0);
    } else {
        setTitleColour(localButton, Palette::highlightOrange);
    }
}

// --- Lists -----------------------------------------------------------------------

void FeedsViewController::didSelectRow(int listIdentity, int row)
{
    if (FeedPanel *panel = feedPanel(listIdentity))
        panel->didSelectRow(row);
}

FeedListModel *FeedsViewController::localModel() const
{
    return m_localPanel->model();
}

FeedListModel *FeedsViewController::top100Model() const
{
    return m_top100Panel->model();
}

BrowseListModel *FeedsViewController::browseModel() const
{
    return m_browsePanel->model();
}

void FeedsViewController::search(const QString &text)
{
    // All three panels are filtered, not just the visible one, so switching tabs shows an already
    // filtered list.
    for (FeedPanel *panel : {static_cast<FeedPanel *>(m_localPanel), static_cast<FeedPanel *>(m_top100Panel),
                             static_cast<FeedPanel *>(m_browsePanel)})
        panel->setFilter(text);
}

void FeedsViewController::enableGPSAction()
{
    m_localPanel->enableGPSAction();
}

void FeedsViewController::refreshBrowserButtonAction()
{
    m_browsePanel->refreshBrowserButtonAction();
}

// Each accessor returns one field of every feed in the list's feeds(), in row order. For example,
// three Local feeds give three titles.
QStringList FeedsViewController::localChannelName() const { return column(localModel(), &Feed::title); }
QStringList FeedsViewController::localLocationName() const { return column(localModel(), &Feed::place); }
QStringList FeedsViewController::localDeptName() const { return column(localModel(), &Feed::department); }
QStringList FeedsViewController::localListeners() const { return column(localModel(), &Feed::listeners); }
QStringList FeedsViewController::localUrl() const { return column(localModel(), &Feed::streamUrl); }
QStringList FeedsViewController::localLattitude() const { return column(localModel(), &Feed::latitude); }
QStringList FeedsViewController::localLongitude() const { return column(localModel(), &Feed::longitude); }
QStringList FeedsViewController::localId() const { return column(localModel(), &Feed::id); }
QStringList FeedsViewController::localLocationString() const { return column(localModel(), &Feed::locationString); }
QStringList FeedsViewController::topHundredChannelName() const { return column(top100Model(), &Feed::title); }
QStringList FeedsViewController::topHundredLocationName() const { return column(top100Model(), &Feed::place); }
QStringList FeedsViewController::topHundredDeptName() const { return column(top100Model(), &Feed::department); }
QStringList FeedsViewController::topHundredListeners() const { return column(top100Model(), &Feed::listeners); }
QStringList FeedsViewController::topHundredUrl() const { return column(top100Model(), &Feed::streamUrl); }
QStringList FeedsViewController::topHundredLattitude() const { return column(top100Model(), &Feed::latitude); }
QStringList FeedsViewController::topHundredLongitude() const { return column(top100Model(), &Feed::longitude); }
QStringList FeedsViewController::topHundredId() const { return column(top100Model(), &Feed::id); }
QStringList FeedsViewController::topHundredLocationString() const { return column(top100Model(), &Feed::locationString); }
QStringList FeedsViewController::browserChannelName() const { return column(browseModel(), &Feed::title); }
QStringList FeedsViewController::browserLocationName() const { return column(browseModel(), &Feed::place); }
QStringList FeedsViewController::browserDeptName() const { return column(browseModel(), &Feed::department); }
QStringList FeedsViewController::browserListeners() const { return column(browseModel(), &Feed::listeners); }
QStringList FeedsViewController::browserUrl() const { return column(browseModel(), &Feed::streamUrl); }
QStringList FeedsViewController::browseLattitude() const { return column(browseModel(), &Feed::latitude); }
QStringList FeedsViewController::browseLongitude() const { return column(browseModel(), &Feed::longitude); }
QStringList FeedsViewController::browserId() const { return column(browseModel(), &Feed::id); }
QStringList FeedsViewController::browserLocationString() const { return column(browseModel(), &Feed::locationString); }

// --- Local list and location -------------------------------------------------------

