#pragma once

#include "streamhub.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <deque>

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
public:
    CallStreamHub(DirectoryStorage &db, int maxStreams, int maxPerClient, QObject *parent = nullptr);
    ~CallStreamHub() override;

    StreamHub::Result start(HttpConnection *connection, qint64 feedId);
    void callStored(qint64 feedId) { poll(feedId); }
    int listenerCount() const { return int(m_listeners.size()); }
    int listenersFrom(const QHostAddress &client) const;

    // How far the stream runs ahead of real time: a short start-up burst
    // so players start at once, kept short because it delays every call.
    static constexpr qint64 kLeadUs = 500000;
    // An empty MP3 frame with the format of the frame header `header`.
    static QByteArray silentFrame(const QByteArray &header, qint64 *durationUs);

private:
    struct Frame
    {
        QByteArray bytes;
        qint64 us = 0;
    };
    struct Listener
    {
        qint64 feedId = 0;
        QHostAddress client;
        std::deque<Frame> queue;
        qint64 queuedUs = 0;
        QByteArray silence;
        qint64 silenceUs = 0;
        QByteArray format; // header bits that the silence follows
        qint64 sentUs = 0;
        qint64 joinedUs = 0;
    };
    struct Channel
    {
        qint64 lastCallId = 0;
        QByteArray format; // of the newest call, for silence before any call
    };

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
};
