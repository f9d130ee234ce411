#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

// A token bucket per client: `rate` requests per second on average, bursts
// up to `burst`. A rate of 0 turns limiting off.
class RateLimiter
{
public:
    RateLimiter(double rate, int burst);

    // What a per-client limit counts against: an IPv4 address, or the /64
    // network of an IPv6 address. One home or host gets a whole /64 and can
    // pick any of its 2^64 addresses, so counting IPv6 addresses one by one
    // would limit nobody.
    static QHostAddress clientOf(const QHostAddress &address);

    bool isEnabled() const { return m_rate > 0; }
    // Takes one token from the bucket of `address`'s client (clientOf());
    // false when the client must wait.
    bool allow(const QHostAddress &address);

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
