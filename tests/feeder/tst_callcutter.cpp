#include "feeder/callcutter.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr qint64 kMs = 1'000'000;

struct Stretch
{
    int ms;
    double db; // RMS of the stretch: a tone when loud, noise when quiet
};

// A scripted capture: noise at the quiet stretches' level, a 1 kHz tone at
// the loud ones'.
std::vector<float> render(const QList<Stretch> &script)
{
    std::vector<float> out;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const Stretch &s : script) {
        const double rms = std::pow(10.0, s.db / 20.0);
        const int n = s.ms * kRate / 1000;
        for (int i = 0; i < n; ++i) {
            const bool loud = s.db > -30;
            const double v = loud ? rms * std::sqrt(2.0) * std::sin(2 * M_PI * 1000.0 * double(out.size()) / kRate)
                                  : rms * std::sqrt(3.0) * noise(random);
            out.push_back(float(v));
        }
    }
    return out;
}

struct Cut
{
    qint64 startNs = 0;
    qint64 endNs = 0;
    qint64 samples = 0;
    bool ended = false;
};

class Recorder : public CallSink
{
public:
    QList<Cut> cuts;
    void callStarted(qint64 startNs) override { cuts.append({startNs, 0, 0, false}); }
    void callAudio(const float *, qsizetype count) override { cuts.last().samples += count; }
    void callEnded(qint64 endNs) override
    {
        cuts.last().endNs = endNs;
        cuts.last().ended = true;
    }
};

CallCutterSettings settings()
{
    CallCutterSettings s;
    s.sampleRate = kRate;
    s.squelch.releaseNs = 800 * kMs;
    return s;
}

// Feeds in uneven pieces, as a sound card delivers.
void feed(CallCutter &cutter, const std::vector<float> &audio)
{
    size_t at = 0;
    for (size_t piece = 1; at < audio.size(); piece = piece * 7 % 1013 + 1) {
        const size_t n = std::min(piece, audio.size() - at);
        cutter.addSamples(audio.data() + at, qsizetype(n));
        at += n;
    }
}

} // namespace

class TestCallCutter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutsOneCallPerBurst_data();
    void cutsOneCallPerBurst();
    void cutsALongTransmissionIntoPieces();
    void finishEndsTheOpenCall();
};

void TestCallCutter::cutsOneCallPerBurst_data()
{
    QTest::addColumn<QList<Stretch>>("script");
    QTest::addColumn<QList<int>>("expected"); // start, end in ms, pairwise

    QTest::newRow("hiss, three bursts")
        << QList<Stretch>{{1000, -60}, {700, -15}, {1200, -60}, {2000, -12}, {1000, -60}, {400, -18}, {1500, -60}}
        << QList<int>{1000, 1700, 2900, 4900, 5900, 6300};
    // Digital silence (no level in dB) between bursts.
    QTest::newRow("digital silence") << QList<Stretch>{{1000, -200}, {600, -20}, {1500, -200}} << QList<int>{1000, 1600};
    // A click shorter than the minimum length is no call.
    QTest::newRow("click") << QList<Stretch>{{1000, -60}, {150, -10}, {1500, -60}} << QList<int>{};
    // A pause shorter than the hang time keeps one call.
    QTest::newRow("pause within the hang")
        << QList<Stretch>{{1000, -60}, {500, -15}, {500, -60}, {500, -15}, {1500, -60}} << QList<int>{1000, 2500};
    // Still loud when the capture ends: the call stays open (not passed on
    // as ended) until finish().
    QTest::newRow("open at the end") << QList<Stretch>{{1000, -60}, {1000, -15}} << QList<int>{};
}

void TestCallCutter::cutsOneCallPerBurst()
{
    QFETCH(QList<Stretch>, script);
    QFETCH(QList<int>, expected);

    Recorder sink;
    CallCutter cutter(settings(), sink);
    feed(cutter, render(script));

    QList<int> got;
    for (const Cut &c : sink.cuts) {
        if (!c.ended)
            continue;
        got << int(c.startNs / kMs) << int(c.endNs / kMs);
        // Every sample of the call and nothing else reached the sink.
        QCOMPARE(c.samples, cutter.nsToSample(c.endNs) - cutter.nsToSample(c.startNs));
    }
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(std::abs(got[i] - expected[i]) <= 50, qPrintable(QStringLiteral("boundary %1: %2 ms, wanted %3 ms").arg(i).arg(got[i]).arg(expected[i])));
    QVERIFY(std::isfinite(cutter.thresholdDb()));
    QVERIFY(std::isfinite(cutter.noiseFloorDb()));
}

void TestCallCutter::cutsALongTransmissionIntoPieces()
{
    CallCutterSettings s = settings();
    s.maxCallNs = 2000 * kMs;
    Recorder sink;
    CallCutter cutter(s, sink);
    feed(cutter, render({{1000, -60}, {5000, -15}, {1500, -60}}));

    QCOMPARE(sink.cuts.size(), 3);
    qint64 total = 0;
    for (int i = 0; i < sink.cuts.size(); ++i) {
        const Cut &c = sink.cuts[i];
        QVERIFY(c.ended);
        QVERIFY(c.endNs - c.startNs <= s.maxCallNs);
        if (i > 0) // the pieces join without a gap or an overlap
            QCOMPARE(c.startNs, sink.cuts[i - 1].endNs);
        total += c.samples;
    }
    QCOMPARE(sink.cuts.first().startNs / kMs, 1000);
    QVERIFY(std::abs(sink.cuts.last().endNs / kMs - 6000) <= 50);
    QCOMPARE(total, cutter.nsToSample(sink.cuts.last().endNs) - cutter.nsToSample(sink.cuts.first().startNs));
}

void TestCallCutter::finishEndsTheOpenCall()
{
    Recorder sink;
    CallCutter cutter(settings(), sink);
    feed(cutter, render({{1000, -60}, {1200, -15}}));
    QVERIFY(cutter.inCall());
    QCOMPARE(sink.cuts.size(), 1);
    QVERIFY(!sink.cuts[0].ended);

    cutter.finish();
    QVERIFY(sink.cuts[0].ended);
    QCOMPARE(sink.cuts[0].startNs / kMs, 1000);
    QVERIFY(std::abs(sink.cuts[0].endNs / kMs - 2200) <= 50);
    QCOMPARE(sink.cuts[0].samples, cutter.nsToSample(sink.cuts[0].endNs) - cutter.nsToSample(sink.cuts[0].startNs));
    QVERIFY(!cutter.inCall());
}

QTEST_GUILESS_MAIN(TestCallCutter)
#include "tst_callcutter.moc"
