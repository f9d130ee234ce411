// Per-client limits: which addresses count as one client, and the rate
// buckets that follow from it.
#include "ratelimiter.h"

#include <QTest>

// Each private slot is a test; a slot ending in _data fills the rows that its namesake fetches,
// and the test runs once per row.
class TestRateLimiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientsOfAddresses_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("sameClient");
        QTest::newRow("one IPv6 /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
        QTest::newRow("random interface ids") << "2001:db8:1:2:a1b2:c3d4:e5f6:1" << "2001:db8:1:2:7:8:9:10" << true;
        QTest::newRow("neighbouring /64") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
        QTest::newRow("same /48, other /64") << "2001:db8:1:2::1" << "2001:db8:1:ff02::1" << false;
        // fe80::1 and fe80::2 share the fe80::/64 network, so this row expects the scope ids lo
        // and eth0 not to split them into two clients.
        QTest::newRow("link-local with scopes") << "fe80::1%lo" << "fe80::2%eth0" << true;
        QTest::newRow("two IPv4 addresses") << "192.0.2.1" << "192.0.2.2" << false;
        // An IPv4-mapped address must reduce to the same client as the plain IPv4 address it maps.
        QTest::newRow("IPv4-mapped and IPv4") << "::ffff:192.0.2.1" << "192.0.2.1" << true;
        QTest::newRow("IPv4-mapped, two") << "::ffff:192.0.2.1" << "::ffff:192.0.2.2" << false;
        QTest::newRow("IPv6 loopback and IPv4's") << "::1" << "127.0.0.1" << false;
    }

    void clientsOfAddresses()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, sameClient);
        const QHostAddress ca = RateLimiter::clientOf(QHostAddress(a));
        const QHostAddress cb = RateLimiter::clientOf(QHostAddress(b));
        // Two null addresses compare equal, so without this check an address that failed to parse
        // could let a true row pass.
        QVERIFY(!ca.isNull() && !cb.isNull());
        QCOMPARE(ca == cb, sameClient);
        QCOMPARE(qHash(ca) == qHash(cb), sameClient); // the limits keep clients in hashes
    }

    void clientOfIPv6IsItsNetwork()
    {
        // An IPv6 client is its /64 with the interface bits zeroed, while an IPv4 address stays
        // whole.
        QCOMPARE(RateLimiter::clientOf(QHostAddress(QStringLiteral("2001:db8:1:2:a:b:c:d"))),
                 QHostAddress(QStringLiteral("2001:db8:1:2::")));
        QCOMPARE(RateLimiter::clientOf(QHostAddress(QStringLiteral("198.51.100.7"))),
                 QHostAddress(QStringLiteral("198.51.100.7")));
    }

    // A burst of 3 at a rate too slow to refill during the test: the
    // addresses of one /64 share one bucket, other networks have their own.
    void oneBucketPerIPv6Network()
    {
        RateLimiter limiter(0.001, 3);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(limiter.allow(QHostAddress(QStringLiteral("2001:db8:0:1::%1").arg(i))));
        QVERIFY(!limiter.allow(QHostAddress(QStringLiteral("2001:db8:0:1:dead:beef::4"))));
        // The bucket is keyed by the /64 and not by the address, so ::1, already used once, is
        // refused too.
        QVERIFY(!limiter.allow(QHostAddress(QStringLiteral("2001:db8:0:1::1"))));
        QVERIFY(limiter.allow(QHostAddress(QStringLiteral("2001:db8:0:2::1"))));
        for (int i = 1; i <= 3; ++i)
            QVERIFY(limiter.allow(QHostAddress(QStringLiteral("192.0.2.%1").arg(i))));
        QVERIFY(limiter.allow(QHostAddress(QStringLiteral("192.0.2.1"))));
        QVERIFY(limiter.allow(QHostAddress(QStringLiteral("192.0.2.1"))));
        QVERIFY(!limiter.allow(QHostAddress(QStringLiteral("::ffff:192.0.2.1"))));
    }
};

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_ratelimiter.moc"
