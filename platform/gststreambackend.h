#pragma once

#include "platform/streambackend.h"

#include <QList>
#include <QString>

#include <functional>

// Plays streams through a GStreamer pipeline of our own, one per stream:
//
//   souphttpsrc ─ parsebin ─┬─ decoder ─ audioconvert ─ audioresample ─ level ─ volume ─ audio sink
//                           └─ tap (a probe: the parsed frames as received, with their times)
//
// The stream's bytes reach the sink in the source's own thread, with no
// buffering beyond the sound server's; the bus is read on the Qt main loop.
// The pipeline runs from the moment the player is made (muted until played),
// so a play is heard at once; a pause mutes it and keeps it receiving for a
// while (so that a short pause costs no new connection).
//
// A stream that played and then drops (the server closes it, or the network
// fails) is reconnected by the player itself after growing pauses while its
// rate stays 1; only when every try within the window has failed does the
// player report the failure (error present, rate 0, item status failed).
class GstStreamBackend final : public StreamBackend
{
public:
    struct ReconnectPolicy
    {
        // The pause before each try; their count bounds the tries.
        QList<int> delaysMs{500, 1000, 2000, 4000, 8000};
        // Tries are counted from the first drop; a drop after this much time
        // starts the count again.
        int windowMs = 30000;
        // A pause longer than this closes the connection; the next play
        // opens a new one.
        int pausedKeepMs = 10 * 60 * 1000;
    };

    // Whether any sound can be played: a sound server or device to play to.
    using OutputProbe = std::function<bool()>;

    GstStreamBackend();
    explicit GstStreamBackend(ReconnectPolicy policy);

    // Without an output the player would play into nothing and still claim
    // to play: a new player then fails at once instead (its item reports
    // failed with the reason), and `outputChanged(false)` is called; a
    // later player with an output calls `outputChanged(true)`. Without a
    // probe set, each new player checks by opening its own audio sink.
    void setOutputProbe(OutputProbe probe) { m_probe = std::move(probe); }
    void setOutputChangedCallback(std::function<void(bool available)> callback) { m_outputChanged = std::move(callback); }
    // The real check: an audio sink (PulseAudio, else ALSA) opens.
    static bool hasAudioOutput();

    std::unique_ptr<StreamPlayer> createPlayer(std::shared_ptr<StreamPlayerItem> item) override;

    // Starts GStreamer and loads what a stream needs (plugins, the HTTP
    // library, proxy and TLS set-up) ahead of the first play, which then
    // starts in milliseconds. Blocks for some tens of milliseconds once;
    // call it when the app is idle.
    static void warmUp();

    static QString noOutputError();

private:
    ReconnectPolicy m_policy;
    OutputProbe m_probe;
    std::function<void(bool)> m_outputChanged;
};
