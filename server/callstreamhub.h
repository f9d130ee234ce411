#pragma once

#include "streamhub.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

class DirectoryStorage;
class HttpConnection;
class QTimer;

// Serves a call-fed feed as a live MP3 stream: each listener hears the
// calls that arrive after it joined, from their start, back to back in
// arrival order, and silence only while no call waits. The silence is made
// of empty MP3 frames in the format of the audio around it. New calls are
// found by asking the storage, so a call that another instance took is
// heard here too; calls taken by this instance are announced at once.
// AAC calls are not in the stream (they stay in the calls list).
class CallStreamHub : public QObject
{
    Q_OBJECT

    struct Frame
    {
        QByteArray bytes;
        qint64 us = 0;
    };
    // The calls waiting for one reader, and the silence it gets meanwhile.
    struct Queue
    {
        std::deque<Frame> frames;
        qint64 queuedUs = 0;
        QByteArray silence;
        qint64 silenceUs = 0;
        QByteArray format; // header bits that the silence follows

        void add(const std::deque<Frame> &call, qint64 callUs);
        QByteArray next(qint64 *us);
    };

public:
    // One feed's stream for a reader that takes it at its own pace (the
    // feed's Icecast source): what a listener who joined when the tap
    // opened would hear, frame by frame. Closing it (destroying it) leaves
    // the feed.
    class Tap
    {
    public:
        ~Tap();
        Tap(const Tap &) = delete;
        Tap &operator=(const Tap &) = delete;
        qint64 feedId() const { return m_feedId; }
        QByteArray nextFrame(qint64 *durationUs) { return m_queue.next(durationUs); }

    private:
        friend class CallStreamHub;
        Tap(CallStreamHub *hub, qint64 feedId)
            : m_hub(hub)
            , m_feedId(feedId)
        {
        }
        QPointer<CallStreamHub> m_hub;
        qint64 m_feedId;
        Queue m_queue;
    };

    CallStreamHub(DirectoryStorage &db, int maxStreams, int maxPerClient, QObject *parent = nullptr);
    ~CallStreamHub() override;

    StreamHub::Result start(HttpConnection *connection, qint64 feedId);
    std::unique_ptr<Tap> openTap(qint64 feedId);
    void callStored(qint64 feedId) { poll(feedId); }
    int listenerCount() const { return int(m_listeners.size()); }
    int listenersFrom(const QHostAddress &client) const;

    // How far the stream runs ahead of real time: a short start-up burst
    // so players start at once, kept short because it delays every call.
    static constexpr qint64 kLeadUs = 500000;
    // An empty MP3 frame with the format of the frame header `header`.
    static QByteArray silentFrame(const QByteArray &header, qint64 *durationUs);

private:
    struct Listener
    {
        qint64 feedId = 0;
        QHostAddress client;
        Queue queue;
        qint64 sentUs = 0;
        qint64 joinedUs = 0;
    };
    struct Channel
    {
        qint64 lastCallId = 0;
        QByteArray format; // of the newest call, for silence before any call
    };

    // A reader joins the feed: its silence takes the feed's format.
    void join(qint64 feedId, Queue &queue);
    void leave(qint64 feedId);
    void poll(qint64 feedId);
    void pollAll();
    void tick();
    void feed(HttpConnection *connection, Listener &listener, qint64 nowUs);
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    DirectoryStorage &m_db;
    int m_maxStreams;
    int m_maxPerClient;
    QElapsedTimer m_clock;
    QTimer *m_timer;
    QTimer *m_pollTimer;
    QHash<qint64, Channel> m_channels;
    QHash<HttpConnection *, Listener> m_listeners;
    QList<Tap *> m_taps;
};
