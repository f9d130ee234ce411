#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

// A token bucket per client address: `rate` requests per second on average,
// bursts up to `burst`. A rate of 0 turns limiting off.
class RateLimiter
{
public:
    RateLimiter(double rate, int burst);

    bool isEnabled() const { return m_rate > 0; }
    // Takes one token; false when the client must wait.
    bool allow(const QHostAddress &client);

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    void prune(qint64 nowMs);

    double m_rate;
    double m_burst;
    QElapsedTimer m_clock;
    QHash<QHostAddress, Bucket> m_buckets;
};
