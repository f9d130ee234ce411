#pragma once

#include <QSlider>

class SharedPlayer;

// The stream's own volume (not the system's), 0 to 100, bound both ways to
// the shared player: moving it sets the volume (and ends a mute), and it
// follows changes made elsewhere (the other slider, the media controls, M).
class VolumeSlider final : public QSlider
{
    Q_OBJECT
public:
    explicit VolumeSlider(SharedPlayer &player, QWidget *parent = nullptr);

private:
    void follow();

    SharedPlayer &m_player;
};
