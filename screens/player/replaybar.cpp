/*
 * Builds the replay strip under the player: a timeline and a behind-live label above a row of six
 * text buttons, all acting on the shared player's ReplayDeck. Every action first checks
 * isActive(), which needs the screen's feed URL (given through setFeedUrl) to equal the player's
 * current URL and the deck's status to report its tape available. The deck's changed signal and
 * each state-changing action lead to refresh(), which reads the status once and sets every
 * button's enabled and checked state from it. Showing the bar marks the deck observed, and hiding
 * or destroying it unmarks it. Saved clips and finished feed recordings end in an alert built by
 * reportSaved.
 */
#include "screens/player/replaybar.h"

#include "core/alertpresenter.h"
#include "core/urlopener.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "screens/common/appservices.h"
#include "widgets/timelinestrip.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The deck's nanoseconds-per-second unit, so that 10 * kSecondNs in back10 is ten seconds of tape.
constexpr qint64 kSecondNs = ReplayDeck::kSecondNs;

// With Qt::TabFocus the button takes focus only by tabbing, so a click leaves keyboard focus where
// it was; the fixed vertical size policy keeps the row's height while widths follow the texts.
QToolButton *makeTextButton(const QString &name, const QString &text, const QString &accessible,
                            const QString &tip, QWidget *parent, bool checkable = false)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAccessibleName(accessible);
    button->setToolTip(tip);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The deck is a reference taken from the shared player once, so the services and their player must
// outlive the bar.
ReplayBar::ReplayBar(const AppServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_deck(services.player.replay())
{
    setObjectName(QStringLiteral("replayBar"));
    // The menu indicator is given no image and no width, so the Clip button is only as wide as its
    // text.
    setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: #2c2c2e; border: 1px solid #48484a; border-radius: 5px;"
        " padding: 3px 4px; font-size: 11px; }"
        "QToolButton:checked { background: #ff9500; color: black; border-color: #ff9500; }"
        "QToolButton:disabled { color: #6e6e73; }"
        "QToolButton::menu-indicator { image: none; width: 0; }"
        "QLabel { color: #c7c7cc; font-size: 11px; }"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 6);
    column->setSpacing(4);

    auto *timeline = new QHBoxLayout;
    timeline->setSpacing(6);
    timelineStrip = new TimelineStrip(this);
    // Starts as "LIVE"; refresh() returns early while the bar is hidden, so behindText replaces
    // this text only once the bar has been shown.
    behindLiveLabel = new QLabel(QStringLiteral("LIVE"), this);
    behindLiveLabel->setObjectName(QStringLiteral("behindLiveLabel"));
    behindLiveLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for "59:59 behind live", so a new text moves nothing.
    behindLiveLabel->setFixedWidth(behindLiveLabel->fontMetrics().horizontalAdvance(QStringLiteral("00:00 behind live")) + 16);
    // Stretch 1 gives the timeline all the width that the fixed-width label leaves.
    timeline->addWidget(timelineStrip, 1);
    timeline->addWidget(behindLiveLabel);
    column->addLayout(timeline);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    backTenButton = makeTextButton(QStringLiteral("backTenButton"), tr("−10 s"), tr("Back 10 seconds"),
                                   tr("Back 10 seconds (Left)"), this);
    lastTransmissionButton = makeTextButton(QStringLiteral("lastTransmissionButton"), tr("Last"),
                                            tr("Replay last transmission"), tr("Replay the last transmission (R)"), this);
    liveButton = makeTextButton(QStringLiteral("liveButton"), tr("LIVE"), tr("Go live"), tr("Back to live (L, End)"),
                                this, true);
    catchUpButton = makeTextButton(QStringLiteral("catchUpButton"), tr("Catch up"), tr("Catch up"),
                                   tr("Play only the transmissions until live"), this, true);
    clipButton = makeTextButton(QStringLiteral("clipButton"), tr("Clip"), tr("Save a clip"),
                                tr("Save the last minutes or this transmission (C)"), this);
    recordFeedButton = makeTextButton(QStringLiteral("recordFeedButton"), tr("Rec feed"), tr("Record the feed"),
                                      tr("Record the feed to a file until pressed again"), this, true);
    // The menu is a child of the Clip button and is deleted with it; each entry hands saveLast a
    // count of minutes, which it turns into nanoseconds.
    clipMenu = new QMenu(clipButton);
    clipMenu->setObjectName(QStringLiteral("clipMenu"));
    clipMenu->addAction(tr("Save last minute"), this, [this] { saveLast(1); });
    clipMenu->addAction(tr("Save last 2 minutes"), this, [this] { saveLast(2); });
    clipMenu->addAction(tr("Save last 5 minutes"), this, [this] { saveLast(5); });
    clipMenu->addAction(tr("Save this transmission"), this, &ReplayBar::saveTransmission);
    clipButton->setMenu(clipMenu);
    // InstantPopup opens the menu on press, so clicked is not connected; the button is disabled
    // while inactive, and each menu action checks isActive again.
    clipButton->setPopupMode(QToolButton::InstantPopup);
    for (QToolButton *b : {backTenButton, lastTransmissionButton, liveButton, catchUpButton, clipButton,
                           recordFeedButton})
        buttons->addWidget(b); // each as wide as its name, the rest shared
    column->addLayout(buttons);

    // Seeks reach the deck only while this screen's feed is the one playing; otherwise they would
    // move the tape of whatever feed the shared player holds.
    connect(timelineStrip, &TimelineStrip::seekRequested, this, [this](qint64 ns) {
        if (isActive())
            m_deck.seekTo(ns);
    });
    connect(backTenButton, &QToolButton::clicked, this, &ReplayBar::back10);
    connect(lastTransmissionButton, &QToolButton::clicked, this, &ReplayBar::replayLast);
    connect(liveButton, &QToolButton::clicked, this, &ReplayBar::goLive);
    connect(catchUpButton, &QToolButton::clicked, this, &ReplayBar::toggleCatchUp);
    connect(recordFeedButton, &QToolButton::clicked, this, &ReplayBar::toggleFeedRecording);
    connect(&m_deck, &ReplayDeck::changed, this, &ReplayBar::refresh);
    // When the deck reports a finished feed recording, its result is shown in an alert and Rec
    // feed's checked state is brought back in line.
    connect(&m_deck, &ReplayDeck::feedRecordingEnded, this, [this](const clips::Result &result) {
        reportSaved(tr("Feed Recording"), result.path, result.error);
        refresh();
    });
    // While the bar is still hidden, refresh returns at once; showEvent does the first real
    // update.
    refresh();
}

void ReplayBar::setFeedUrl(const QString &streamUrl)
{
    // Kept as text; playsThisFeed parses it at every call, so an empty or unparsable URL just
    // leaves the bar inactive.
    m_feedUrl = streamUrl;
    refresh();
}

bool ReplayBar::playsThisFeed() const
{
    if (m_feedUrl.isEmpty())
        return false;
    // Parsed strictly; an invalid URL never counts as a match, even against an invalid current
    // URL.
    const QUrl url(m_feedUrl, QUrl::StrictMode);
    return url.isValid() && url == m_services.player.currentUrl();
}

bool ReplayBar::isActive() const
{
    // Both must hold: if the feed matches but the deck has no tape yet, isActive is false and
    // every action is a no-op.
    return playsThisFeed() && m_deck.status().available;
}

void ReplayBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A small phone's width: the longest names in short.
    const bool narrow = width() < 360;
    backTenButton->setText(narrow ? tr("−10s") : tr("−10 s"));
    catchUpButton->setText(narrow ? tr("Catch") : tr("Catch up"));
    recordFeedButton->setText(narrow ? tr("Rec") : tr("Rec feed"));
}

// m_observing keeps setObserved calls paired: repeated show events send true only once, and hide
// or destruction send false only after true was sent. The refresh afterwards picks up the changes
// that were skipped while hidden.
void ReplayBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_observing) {
        m_observing = true;
        m_deck.setObserved(true);
    }
    refresh();
}

void ReplayBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_observing) {
        m_observing = false;
        m_deck.setObserved(false);
    }
}

// A bar destroyed while still shown has had no hide event, so the deck is unmarked here.
ReplayBar::~ReplayBar()
{
    if (m_observing)
        m_deck.setObserved(false);
}

void ReplayBar::refresh()
{
    // Skipped while hidden; showEvent calls refresh again, so no change is lost.
    if (!isVisible())
        return;
    // One look at the tape serves the whole refresh.
    const ReplayDeck::Status s = playsThisFeed() ? m_deck.status() : ReplayDeck::Status();
    // When another feed plays, a default-constructed Status is used and the deck is not asked, so
    // the tape of that feed never appears here.
    const bool active = s.available;
    if (active)
        timelineStrip->setTape(s.startNs, s.headNs, s.playheadNs, s.transmissions);
    else
        timelineStrip->clearTape();
    timelineStrip->setEnabled(active);
    const QString behind = ReplayDeck::behindText(s);
    // setText runs only when the text changed, so an unchanged label is not repainted on every
    // deck change.
    if (behindLiveLabel->text() != behind)
        behindLiveLabel->setText(behind);
    // Each key's state is set once: switching one on and off again in the
    // same refresh would repaint it (and the panel behind it) at every tick.
    for (QToolButton *b : {backTenButton, liveButton, clipButton})
        b->setEnabled(active);
    // Last needs at least one transmission on the tape.
    lastTransmissionButton->setEnabled(active && !s.transmissions.isEmpty());
    liveButton->setChecked(active && s.live);
    catchUpButton->setChecked(active && s.catchingUp);
    // Catching up only makes sense behind live, so the button is disabled at live.
    catchUpButton->setEnabled(active && !s.live);
    recordFeedButton->setChecked(m_deck.isRecordingFeed());
    // Rec feed stays enabled while a recording runs even when the bar is inactive, so a recording
    // can still be stopped after the player switches to another feed.
    recordFeedButton->setEnabled(active || m_deck.isRecordingFeed());
}

void ReplayBar::back10()
{
    if (isActive())
        m_deck.rewind(10 * kSecondNs);
}

void ReplayBar::replayLast()
{
    if (isActive())
        m_deck.replayLastTransmission();
}

void ReplayBar::goLive()
{
    if (isActive())
        m_deck.goLive();
    // LIVE is checkable and toggles itself on click; refreshing sets it back to the deck's state
    // even when the bar was inactive and nothing changed.
    refresh();
}

void ReplayBar::toStart()
{
    // The tape's start is read fresh from the deck at the moment of the seek.
    if (isActive())
        m_deck.seekTo(m_deck.status().startNs);
}

void ReplayBar::toggleCatchUp()
{
    if (isActive())
        m_deck.setCatchUp(!m_deck.isCatchingUp());
    // Like goLive, refresh undoes the button's own toggle when the deck did not change.
    refresh();
}

void ReplayBar::toggleFeedRecording()
{
    // Stopping works whether or not the bar is active; starting needs an active bar. A failed
    // start reports the deck's error with an empty path, which reportSaved shows as "Not Saved".
    if (m_deck.isRecordingFeed()) {
        const clips::Result result = m_deck.stopFeedRecording();
        reportSaved(tr("Feed Recording"), result.path, result.error);
    } else if (isActive() && !m_deck.startFeedRecording()) {
        reportSaved(tr("Feed Recording"), {}, m_deck.feedRecordingError());
    }
    refresh();
}

void ReplayBar::showClipMenu()
{
    if (isActive())
        clipMenu->popup(clipButton->mapToGlobal(QPoint(0, clipButton->height())));
}

void ReplayBar::saveLast(int minutes)
{
    if (!isActive())
        return;
    // The qint64 cast makes the product 64-bit before it can overflow int: 5 minutes asks for 5 *
    // 60 * kSecondNs, three hundred seconds of tape.
    const clips::Result result = m_deck.saveLast(qint64(minutes) * 60 * kSecondNs);
    reportSaved(tr("Clip"), result.path, result.error);
}

void ReplayBar::saveTransmission()
{
    if (!isActive())
        return;
    const clips::Result result = m_deck.saveThisTransmission();
    reportSaved(tr("Clip"), result.path, result.error);
}

void ReplayBar::reportSaved(const QString &what, const QString &path, const QString &error)
{
    Alert alert;
    // Success needs both a path and no error; a path that comes with an error is reported as a
    // failure.
    if (!path.isEmpty() && error.isEmpty()) {
        alert.title = tr("%1 Saved").arg(what);
        alert.message = path;
        // The services' opener is captured by reference and the path by value, so the opener must
        // outlive the alert's actions.
        UrlOpener &urls = m_services.urls;
        alert.actions.append(AlertAction{tr("Open"), AlertAction::Style::Default, [&urls, path] {
                                             urls.open(QUrl::fromLocalFile(path), [](bool) {});
                                         }});
        alert.actions.append(AlertAction{tr("Show in Folder"), AlertAction::Style::Default, [&urls, path] {
                                             // Opens the file's folder, not the file: a path such
                                             // as /home/u/clips/a.mp3 opens /home/u/clips.
                                             urls.open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()), [](bool) {});
                                         }});
        alert.actions.append(AlertAction{tr("OK"), AlertAction::Style::Cancel, [] {}});
        // Return only closes it.
        alert.preferredAction = int(alert.actions.size()) - 1;
    } else {
        alert.title = tr("%1 Not Saved").arg(what);
        // A failure that carries no message gets a generic one.
        alert.message = error.isEmpty() ? tr("Nothing could be written.") : error;
        alert.actions.append(AlertAction{tr("OK"), AlertAction::Style::Default, [] {}});
    }
    // Presented over the bar's top-level window.
    m_services.alerts.present(window(), alert);
}
