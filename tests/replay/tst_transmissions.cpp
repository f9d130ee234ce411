#include "replay/transmissions.h"

#include <QTest>

namespace {
constexpr qint64 kMs = 1000 * 1000;
constexpr qint64 kStep = 50 * kMs; // the level meter's period

struct Stretch
{
    qint64 ms;
    double db;
};

// Feeds the stretches as 50 ms levels; returns the end time.
qint64 feed(TransmissionDetector &d, const QList<Stretch> &script, qint64 from = 0)
{
    qint64 t = from;
    for (const Stretch &s : script) {
        for (qint64 end = t + s.ms * kMs; t < end; t += kStep)
            d.addLevel(t, kStep, s.db);
    }
    return t;
}
} // namespace

class TestTransmissions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsBurstsBetweenSilences_data();
    void findsBurstsBetweenSilences();
    void openTransmissionShowsUntilItEnds();
    void repeatedAudioIsMeasuredOnce();
    void forgetsWhatTheTapeDropped();
};

void TestTransmissions::findsBurstsBetweenSilences_data()
{
    QTest::addColumn<QList<Stretch>>("script");
    QTest::addColumn<QList<qint64>>("expected"); // start, end in ms, pairwise

    // A hissing feed (noise at -40 dBFS) with two bursts of speech.
    QTest::newRow("hiss, two bursts") << QList<Stretch>{{3000, -40}, {2000, -12}, {3000, -40}, {1500, -14}, {3000, -40}}
                                      << QList<qint64>{3000, 5000, 8000, 9500};
    // Digital silence between bursts: the threshold stays at its floor.
    QTest::newRow("digital silence") << QList<Stretch>{{1000, -100}, {1000, -30}, {2000, -100}}
                                     << QList<qint64>{1000, 2000};
    // A click shorter than the attack is not a transmission.
    QTest::newRow("click") << QList<Stretch>{{2000, -40}, {150, -10}, {3000, -40}} << QList<qint64>{};
    // A pause shorter than the release keeps one transmission.
    QTest::newRow("short pause") << QList<Stretch>{{2000, -40}, {1000, -15}, {800, -40}, {1000, -15}, {3000, -40}}
                                 << QList<qint64>{2000, 4800};
    // A quiet blip under the hiss (a decoder starting mid-stream) does not
    // make the hiss a transmission.
    QTest::newRow("blip under hiss") << QList<Stretch>{{2000, -45}, {50, -57}, {2000, -45}, {1000, -12}, {2000, -45}}
                                     << QList<qint64>{4050, 5050};
    // A louder noise floor (-25 dBFS) still separates louder speech.
    QTest::newRow("loud hiss") << QList<Stretch>{{3000, -25}, {1000, -8}, {3000, -25}} << QList<qint64>{3000, 4000};
}

void TestTransmissions::findsBurstsBetweenSilences()
{
    QFETCH(QList<Stretch>, script);
    QFETCH(QList<qint64>, expected);
    TransmissionDetector detector;
    feed(detector, script);
    const QList<TransmissionDetector::Transmission> found = detector.transmissions();
    QList<qint64> got;
    for (const auto &t : found) {
        QVERIFY(!t.open);
        got << t.startNs / kMs << t.endNs / kMs;
    }
    QCOMPARE(got, expected);
}

void TestTransmissions::openTransmissionShowsUntilItEnds()
{
    TransmissionDetector detector;
    const qint64 t = feed(detector, {{2000, -40}, {200, -12}});
    QVERIFY(detector.transmissions().isEmpty()); // not yet 0.3 s
    feed(detector, {{500, -12}}, t);
    QCOMPARE(detector.transmissions().size(), 1);
    QVERIFY(detector.transmissions().first().open);
    QCOMPARE(detector.transmissions().first().startNs, 2000 * kMs);
    QCOMPARE(detector.transmissions().first().endNs, 2700 * kMs);
}

void TestTransmissions::repeatedAudioIsMeasuredOnce()
{
    // The same stretch measured again (played back after being analysed)
    // changes nothing.
    TransmissionDetector detector;
    feed(detector, {{2000, -40}, {1000, -12}, {2000, -40}});
    const auto before = detector.transmissions();
    feed(detector, {{3000, -12}}, 1000 * kMs);
    QCOMPARE(detector.transmissions().size(), before.size());
    QCOMPARE(detector.transmissions().first().endNs, before.first().endNs);
    QCOMPARE(detector.measuredUntilNs(), 5000 * kMs);
}

void TestTransmissions::forgetsWhatTheTapeDropped()
{
    TransmissionDetector detector;
    feed(detector, {{2000, -40}, {1000, -12}, {2000, -40}, {1000, -12}, {2000, -40}});
    QCOMPARE(detector.transmissions().size(), 2);
    detector.forgetBefore(3500 * kMs);
    QCOMPARE(detector.transmissions().size(), 1);
    QCOMPARE(detector.transmissions().first().startNs, 5000 * kMs);
}

QTEST_GUILESS_MAIN(TestTransmissions)
#include "tst_transmissions.moc"
