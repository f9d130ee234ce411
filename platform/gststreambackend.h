#pragma once

#include "platform/streambackend.h"
#include "replay/tape.h"

#include <QList>
#include <QString>

#include <functional>

// Plays streams through a GStreamer pipeline of our own, one per stream:
//
//   souphttpsrc ─ parsebin ─ tap ─ the tape (the parsed frames as received, with their times)
//   (the parser chosen by the answer's Content-Type when it names MP3, AAC
//   or Ogg; by the first bytes only when it is missing or generic)
//   the tape, from the playhead ─ appsrc ─ decoder ─ audioconvert ─ audioresample ─ level
//                                ─ volume ─ audio sink
//
// While playback follows the stream, each frame goes from the tap to the
// output at once, in the source's own thread, with no buffering beyond the
// sound server's; behind live the output reads the tape. The buses are read
// on the Qt main loop. The pipelines run from the moment the player is made
// (muted until played), so a play is heard at once; a pause stops the output
// where it is and keeps the tape filling for a while (so that play goes on
// from there, and a short pause costs no new connection).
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

    // How much of each stream's past its player keeps (its tape).
    void setTapeLimits(Tape::Limits limits) { m_tapeLimits = limits; }
    Tape::Limits tapeLimits() const { return m_tapeLimits; }

    std::unique_ptr<StreamPlayer> createPlayer(std::shared_ptr<StreamPlayerItem> item) override;

    // Starts GStreamer and loads what a stream needs (plugins, the HTTP
    // library, proxy and TLS set-up) ahead of the first play, which then
    // starts in milliseconds. Blocks for some tens of milliseconds once;
    // call it when the app is idle.
    static void warmUp();

    static QString noOutputError();

private:
    ReconnectPolicy m_policy;
    Tape::Limits m_tapeLimits;
    OutputProbe m_probe;
    std::function<void(bool)> m_outputChanged;
};
