#include "core/reachability.h"

#include <QFile>
#include <QList>

namespace {

constexpr unsigned kRouteUp = 0x0001;     // RTF_UP
constexpr unsigned kRouteReject = 0x0200; // RTF_REJECT

QByteArray readProcFile(const char *path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // /proc files report size 0; readAll reads until the end anyway.
    return f.readAll();
}

QList<QByteArray> fields(const QByteArray &line)
{
    QList<QByteArray> out;
    for (const QByteArray &f : line.simplified().split(' ')) {
        if (!f.isEmpty())
            out.append(f);
    }
    return out;
}

// A route carries traffic when it is up, is not a reject route (unreachable,
// prohibit) and leaves through a real interface: the kernel lists a
// blackhole route without any device ("*") and an IPv6 one on loopback.
bool usable(const QByteArray &iface, unsigned flags)
{
    return (flags & kRouteUp) && !(flags & kRouteReject) && iface != "lo" && iface != "*";
}

} // namespace

bool Reachability::ipv4TableHasDefaultRoute(const QByteArray &table)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = fields(lines.at(i));
        if (f.size() < 8)
            continue;
        bool ok = false;
        const unsigned flags = f.at(3).toUInt(&ok, 16);
        if (!ok)
            continue;
        if (f.at(1) == "00000000" && f.at(7) == "00000000" && usable(f.at(0), flags))
            return true;
    }
    return false;
}

bool Reachability::ipv6TableHasDefaultRoute(const QByteArray &table)
{
    // dest plen src splen nexthop metric refcnt use flags iface
    static const QByteArray zero(32, '0');
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> f = fields(line);
        if (f.size() < 10)
            continue;
        bool ok = false;
        const unsigned flags = f.at(8).toUInt(&ok, 16);
        if (!ok)
            continue;
        if (f.at(0) == zero && f.at(1) == "00" && usable(f.at(9), flags))
            return true;
    }
    return false;
}

bool Reachability::hasNetworkConnection()
{
    return ipv4TableHasDefaultRoute(readProcFile("/proc/net/route"))
        || ipv6TableHasDefaultRoute(readProcFile("/proc/net/ipv6_route"));
}
