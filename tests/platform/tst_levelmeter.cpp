// The level meter the stream engine measures decoded audio with: loudness,
// intervals and their place in the stream, from buffers made here.
#include "platform/levelmeter.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <QTest>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;

GstCaps *capsFor(const char *format, int channels, const char *layout = "interleaved")
{
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format, "rate", G_TYPE_INT, kRate, "channels",
                               G_TYPE_INT, channels, "layout", G_TYPE_STRING, layout, nullptr);
}

// `frames` frames of a 440 Hz tone of the given peak (0 for silence), from
// frame `first` on, on every channel.
GstBuffer *sine(const char *format, int channels, int first, int frames, double peak, GstClockTime pts)
{
    const bool s16 = qstrcmp(format, GST_AUDIO_NE(S16)) == 0;
    const gsize bytes = gsize(frames) * gsize(channels) * (s16 ? 2 : 4);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (int f = 0; f < frames; ++f) {
        const double v = peak * std::cos(2 * M_PI * 440.0 * (first + f) / kRate);
        for (int c = 0; c < channels; ++c) {
            const int i = f * channels + c;
            if (s16)
                reinterpret_cast<gint16 *>(map.data)[i] = gint16(std::lround(v * 32767));
            else
                reinterpret_cast<float *>(map.data)[i] = float(v);
        }
    }
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = pts;
    return buffer;
}

GstClockTime framesTime(int frames)
{
    return gst_util_uint64_scale_int(guint64(frames), GST_SECOND, kRate);
}

} // namespace

class TestLevelMeter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void measuresLoudnessPerInterval_data();
    void measuresLoudnessPerInterval();
    void placesLevelsInStreamTime();
    void aBreakDropsTheIntervalBegun();
    void decoderStartAfterABreakIsNotMeasured();
    void otherFormatsAreNotMeasured();
};

void TestLevelMeter::measuresLoudnessPerInterval_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("db");
    // A sine's mean power is half its peak's square: 6 dB under full scale
    // is 9 dB of power under it.
    QTest::newRow("16-bit stereo, -6 dBFS") << GST_AUDIO_NE(S16) << 2 << 0.5 << -9.03;
    QTest::newRow("float mono, -6 dBFS") << GST_AUDIO_NE(F32) << 1 << 0.5 << -9.03;
    QTest::newRow("float stereo, full scale") << GST_AUDIO_NE(F32) << 2 << 1.0 << -3.01;
    QTest::newRow("16-bit, -40 dBFS") << GST_AUDIO_NE(S16) << 2 << 0.01 << -43.01;
}

void TestLevelMeter::measuresLoudnessPerInterval()
{
    QFETCH(QString, format);
    QFETCH(int, channels);
    QFETCH(double, peak);
    QFETCH(double, db);
    std::vector<LevelMeter::Level> levels;
    LevelMeter meter(50 * GST_MSECOND, [&](const LevelMeter::Level &l) { levels.push_back(l); });
    GstCaps *caps = capsFor(qPrintable(format), channels);
    QVERIFY(meter.setCaps(caps));
    gst_caps_unref(caps);
    // Ten MP3 frames' worth: 11520 frames, five whole 50 ms intervals of
    // 2205 frames across the buffers' edges, and a sixth begun.
    for (int k = 0; k < 10; ++k) {
        GstBuffer *buffer = sine(qPrintable(format), channels, k * 1152, 1152, peak, framesTime(k * 1152));
        meter.measure(buffer);
        gst_buffer_unref(buffer);
    }
    QCOMPARE(levels.size(), size_t(5));
    for (size_t i = 0; i < levels.size(); ++i) {
        QCOMPARE(levels[i].atNs, qint64(framesTime(int(i) * 2205)));
        QCOMPARE(levels[i].durationNs, qint64(50 * GST_MSECOND));
        QVERIFY2(std::abs(levels[i].db - db) < 0.1, qPrintable(QString::number(levels[i].db)));
    }
}

void TestLevelMeter::placesLevelsInStreamTime()
{
    // After a seek the segment maps the buffers' times (the tape's clock)
    // to the stream's: a level's place is in stream time.
    std::vector<LevelMeter::Level> levels;
    LevelMeter meter(50 * GST_MSECOND, [&](const LevelMeter::Level &l) { levels.push_back(l); });
    GstCaps *caps = capsFor(GST_AUDIO_NE(F32), 2);
    meter.setCaps(caps);
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = 10 * GST_SECOND;
    segment.position = 10 * GST_SECOND;
    segment.time = 10 * GST_SECOND;
    meter.setSegment(segment);
    GstBuffer *buffer = sine(GST_AUDIO_NE(F32), 2, 0, 4410, 0.5, 10 * GST_SECOND + 20 * GST_MSECOND);
    meter.measure(buffer);
    gst_buffer_unref(buffer);
    QCOMPARE(levels.size(), size_t(2));
    QCOMPARE(levels[0].atNs, qint64(10 * GST_SECOND + 20 * GST_MSECOND));
    QCOMPARE(levels[1].atNs, qint64(10 * GST_SECOND + 70 * GST_MSECOND));

    // Without a time on the buffer the level still counts, unplaced.
    levels.clear();
    meter.restart();
    buffer = sine(GST_AUDIO_NE(F32), 2, 0, 2205, 0.5, GST_CLOCK_TIME_NONE);
    meter.measure(buffer);
    gst_buffer_unref(buffer);
    QCOMPARE(levels.size(), size_t(1));
    QCOMPARE(levels[0].atNs, qint64(-1));
}

void TestLevelMeter::aBreakDropsTheIntervalBegun()
{
    // A flush (restart) or a buffer marked as a break: what was gathered
    // before it belongs elsewhere and is not mixed into the next level.
    for (const bool flagged : {false, true}) {
        std::vector<LevelMeter::Level> levels;
        LevelMeter meter(50 * GST_MSECOND, [&](const LevelMeter::Level &l) { levels.push_back(l); });
        GstCaps *caps = capsFor(GST_AUDIO_NE(S16), 2);
        meter.setCaps(caps);
        gst_caps_unref(caps);
        GstBuffer *loud = sine(GST_AUDIO_NE(S16), 2, 0, 2000, 1.0, 0);
        meter.measure(loud);
        gst_buffer_unref(loud);
        if (!flagged)
            meter.restart();
        GstBuffer *quiet = sine(GST_AUDIO_NE(S16), 2, 0, 2205, 0.01, 5 * GST_SECOND);
        if (flagged)
            GST_BUFFER_FLAG_SET(quiet, GST_BUFFER_FLAG_DISCONT);
        meter.measure(quiet);
        gst_buffer_unref(quiet);
        QCOMPARE(levels.size(), size_t(1));
        QCOMPARE(levels[0].atNs, qint64(5 * GST_SECOND));
        QVERIFY2(std::abs(levels[0].db - -43.01) < 0.1, qPrintable(QString::number(levels[0].db)));
    }
}

void TestLevelMeter::decoderStartAfterABreakIsNotMeasured()
{
    // A decoder starting mid-stream puts out silence for a frame or two
    // (measured, that would read as the quietest moment of the feed). The
    // meter starts at the first sound; a stream silent itself is measured
    // again after two intervals.
    std::vector<LevelMeter::Level> levels;
    LevelMeter meter(50 * GST_MSECOND, [&](const LevelMeter::Level &l) { levels.push_back(l); });
    GstCaps *caps = capsFor(GST_AUDIO_NE(F32), 1);
    meter.setCaps(caps);
    gst_caps_unref(caps);
    int frame = 0;
    const auto feed = [&](double peak) {
        GstBuffer *buffer = sine(GST_AUDIO_NE(F32), 1, frame, 1152, peak, framesTime(frame));
        meter.measure(buffer);
        gst_buffer_unref(buffer);
        frame += 1152;
    };
    feed(0.0);
    feed(0.0);
    feed(0.5);
    feed(0.5);
    QCOMPARE(levels.size(), size_t(1));
    QCOMPARE(levels[0].atNs, qint64(framesTime(2 * 1152)));
    QVERIFY2(std::abs(levels[0].db - -9.03) < 0.1, qPrintable(QString::number(levels[0].db)));

    // Silence that goes on after a break is the stream's own.
    levels.clear();
    meter.restart();
    const int breakAt = frame;
    for (int k = 0; k < 8; ++k)
        feed(0.0);
    QVERIFY(!levels.empty());
    QCOMPARE(levels.front().atNs, qint64(framesTime(breakAt + 2 * 2205)));
    for (const LevelMeter::Level &level : levels)
        QCOMPARE(level.db, -100.0);
}

void TestLevelMeter::otherFormatsAreNotMeasured()
{
    int seen = 0;
    LevelMeter meter(50 * GST_MSECOND, [&](const LevelMeter::Level &) { ++seen; });
    for (GstCaps *caps : {capsFor(GST_AUDIO_NE(S24), 2), capsFor(GST_AUDIO_NE(F32), 2, "non-interleaved"),
                          gst_caps_new_empty_simple("audio/mpeg")}) {
        QVERIFY(!meter.setCaps(caps));
        gst_caps_unref(caps);
        GstBuffer *buffer = sine(GST_AUDIO_NE(F32), 2, 0, 4410, 0.5, 0);
        meter.measure(buffer);
        gst_buffer_unref(buffer);
    }
    QCOMPARE(seen, 0);
}

QTEST_GUILESS_MAIN(TestLevelMeter)
#include "tst_levelmeter.moc"
