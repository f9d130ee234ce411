#include "ratelimiter.h"

#include <algorithm>

namespace {
// Past this many tracked clients, buckets that have refilled are forgotten.
constexpr qsizetype kMaxTracked = 10000;
}

RateLimiter::RateLimiter(double rate, int burst)
    : m_rate(rate)
    , m_burst(std::max(1, burst))
{
    m_clock.start();
}

QHostAddress RateLimiter::clientOf(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4); // ::ffff:a.b.c.d is an IPv4 client
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes); // without the scope: the network, not the interface
}

bool RateLimiter::allow(const QHostAddress &address)
{
    if (m_rate <= 0)
        return true;
    const QHostAddress client = clientOf(address);
    const qint64 now = m_clock.elapsed();
    auto it = m_buckets.find(client);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kMaxTracked)
            prune(now);
        if (m_buckets.size() >= kMaxTracked)
            m_buckets.clear(); // memory stays bounded even under a flood of addresses
        it = m_buckets.insert(client, Bucket{m_burst, now});
    }
    Bucket &b = it.value();
    b.tokens = std::min(m_burst, b.tokens + double(now - b.lastMs) * m_rate / 1000.0);
    b.lastMs = now;
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

void RateLimiter::prune(qint64 nowMs)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        const double refilled = it->tokens + double(nowMs - it->lastMs) * m_rate / 1000.0;
        it = refilled >= m_burst ? m_buckets.erase(it) : std::next(it);
    }
}
