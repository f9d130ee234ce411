/*
 * Keeps a 0–100 slider and the shared player's volume in step both ways. A user move sets the
 * player's volume and clears its mute, and follow() copies the player's effective volume back into
 * the slider.
 */
#include "widgets/volumeslider.h"

#include "playback/sharedplayer.h"
#include "widgets/palette.h"

#include <QSignalBlocker>

#include <cmath>

VolumeSlider::VolumeSlider(SharedPlayer &player, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_player(player)
{
    setObjectName(QStringLiteral("volumeSlider"));
    setAccessibleName(tr("Volume"));
    setRange(0, 100);
    setPageStep(10);
    setFocusPolicy(Qt::NoFocus); // Space and M stay the window's keys
    QPalette colours = palette();
    colours.setColor(QPalette::Highlight, Palette::highlightOrange);
    setPalette(colours);
    follow();
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        m_player.setMuted(false);
        m_player.setVolume(value / 100.0);
    });
    connect(&m_player, &SharedPlayer::volumeChanged, this, &VolumeSlider::follow);
}

void VolumeSlider::follow()
{
    // The blocker stops setValue() from emitting valueChanged, so following the player never sends
    // the value back or ends a mute. For example, effective volume 0.456 shows as 46.
    const QSignalBlocker blocker(this);
    setValue(int(std::lround(m_player.effectiveVolume() * 100.0)));
    setToolTip(m_player.isMuted() ? tr("Muted (M)") : tr("Volume %1%").arg(value()));
}
