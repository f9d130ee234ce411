#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class ReplayDeck;
class TimelineStrip;
struct AppServices;

// Replay under the player's waveform: the feed's timeline, how far behind
// live playback is, and compact buttons — back 10 s, the last transmission,
// LIVE, catching up, clips and recording the feed. Acts on the shared
// player's feed only while it is the feed the player screen shows.
class ReplayBar : public QWidget
{
    Q_OBJECT
public:
    ReplayBar(const AppServices &services, QWidget *parent = nullptr);
    ~ReplayBar() override;

    // The stream of the feed the player screen shows.
    void setFeedUrl(const QString &streamUrl);
    // Whether the shared player plays (or has paused) this screen's feed.
    bool isActive() const;

    // The actions the buttons and the player screen's keys run.
    void back10();
    void replayLast();
    void goLive();
    void toStart();
    void toggleCatchUp();
    void toggleFeedRecording();
    // Opens the clip menu under its button.
    void showClipMenu();
    void saveLast(int minutes);
    void saveTransmission();

    TimelineStrip *timelineStrip = nullptr;
    QLabel *behindLiveLabel = nullptr;
    QToolButton *backTenButton = nullptr;
    QToolButton *lastTransmissionButton = nullptr;
    QToolButton *liveButton = nullptr;
    QToolButton *catchUpButton = nullptr;
    QToolButton *clipButton = nullptr;
    QToolButton *recordFeedButton = nullptr;
    QMenu *clipMenu = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    bool playsThisFeed() const;
    void reportSaved(const QString &what, const QString &path, const QString &error);

    const AppServices &m_services;
    ReplayDeck &m_deck;
    QString m_feedUrl;
    bool m_observing = false;
};
