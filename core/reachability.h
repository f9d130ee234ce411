#pragma once

#include <QByteArray>

// Whether this machine has a usable network path at all: true exactly when
// the kernel holds a default route (IPv4 or IPv6) that is up, not a reject
// route, and not on the loopback interface. Read from the routing tables in
// /proc; no packet is sent and nothing is contacted.
class Reachability
{
public:
    static bool hasNetworkConnection();

    // The table readers, on the text of /proc/net/route and
    // /proc/net/ipv6_route.
    static bool ipv4TableHasDefaultRoute(const QByteArray &table);
    static bool ipv6TableHasDefaultRoute(const QByteArray &table);
};
