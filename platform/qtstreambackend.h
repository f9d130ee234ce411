#pragma once

#include "platform/streambackend.h"

#include <QList>

// Plays streams through Qt Multimedia (QMediaPlayer with a QAudioOutput on
// the default output; the GStreamer backend is pinned at start-up).
//
// A stream that played and then drops (the server closes it, or the network
// fails) is reconnected by the player itself after growing pauses while its
// rate stays 1; only when every try within the window has failed does the
// player report the failure (error present, rate 0, item status failed).
class QtStreamBackend final : public StreamBackend
{
public:
    struct ReconnectPolicy
    {
        // The pause before each try; their count bounds the tries.
        QList<int> delaysMs{500, 1000, 2000, 4000, 8000};
        // Tries are counted from the first drop; a drop after this much time
        // starts the count again.
        int windowMs = 30000;
    };

    QtStreamBackend();
    explicit QtStreamBackend(ReconnectPolicy policy);

    std::unique_ptr<StreamPlayer> createPlayer(std::shared_ptr<StreamPlayerItem> item) override;

private:
    ReconnectPolicy m_policy;
};
