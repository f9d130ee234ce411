#pragma once

#include "platform/streambackend.h"

#include <QList>
#include <QString>

#include <functional>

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

    // Whether any sound can be played: a sound server or device to play to.
    using OutputProbe = std::function<bool()>;

    QtStreamBackend();
    explicit QtStreamBackend(ReconnectPolicy policy);

    // Without an output the player would play into nothing and still claim
    // to play: a new player then fails at once instead (its item reports
    // failed with the reason), and `outputChanged(false)` is called; a
    // later player with an output calls `outputChanged(true)`.
    void setOutputProbe(OutputProbe probe) { m_probe = std::move(probe); }
    void setOutputChangedCallback(std::function<void(bool available)> callback) { m_outputChanged = std::move(callback); }
    // The real probe: Qt Multimedia lists at least one audio output.
    static bool hasAudioOutput();

    std::unique_ptr<StreamPlayer> createPlayer(std::shared_ptr<StreamPlayerItem> item) override;

    static QString noOutputError();

private:
    ReconnectPolicy m_policy;
    OutputProbe m_probe = &QtStreamBackend::hasAudioOutput;
    std::function<void(bool)> m_outputChanged;
};
