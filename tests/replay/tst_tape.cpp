/*
 * Exercises an in-memory tape of encoded frames. Each append gives a frame the next number and a
 * start time at the running head, so numbers and times advance together, while header frames take
 * a number but no time. Frames are looked up by number, by playing time, or as the whole frames
 * that cover a stretch. Optional duration and byte limits drop the oldest frames while numbering
 * goes on. Clearing empties the tape without restarting numbers or times, and per-frame format ids
 * are interned from format strings.
 */
#include "replay/tape.h"

#include <QTest>

namespace {
// Tape times are nanoseconds, and kMs converts from milliseconds, so 26 * kMs is 26 ms.
constexpr qint64 kMs = 1000 * 1000;

// A 128 kbps MP3 frame: 417 bytes lasting 26.1 ms.
QByteArray frameBytes(qint64 n, int size = 417)
{
    // The filler byte is n & 0x7f, for example 2 for n = 130, so the bytes repeat every 128
    // frames.
    QByteArray bytes(size, char(n & 0x7f));
    // Byte 0 is 0xff for every n, whatever the filler.
    bytes[0] = char(0xff);
    return bytes;
}
} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows that its
// same-named test reads with QFETCH.
class TestTape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesKeepTheirBytesTimesAndNumbers();
    void findsTheFramePlayingAtATime();
    void keepsWithinItsDurationAndMemory_data();
    void keepsWithinItsDurationAndMemory();
    void clearedTapeStartsOverWithoutReusingNumbers();
    void formatsAreKeptPerFrame();
};

void TestTape::framesKeepTheirBytesTimesAndNumbers()
{
    Tape tape;
    // Preset to -1 so that the comparison below proves append wrote the start through the pointer.
    qint64 start = -1;
    // append takes the bytes, their size, a duration, a format id, a header flag and an out
    // pointer for the start, and returns the frame's number; the first frame is 0 and starts at
    // time 0.
    QCOMPARE(tape.append("abc", 3, 26 * kMs, 0, false, &start), 0);
    QCOMPARE(start, 0);
    QCOMPARE(tape.append("defg", 4, 0, 0, true, &start), 1); // a header takes no time
    QCOMPARE(tape.append("hi", 2, 24 * kMs, 0, false, &start), 2);
    // 26 ms, because frame 0 lasted 26 ms and the header in between added 0.
    QCOMPARE(start, 26 * kMs);
    // Head = 26 + 0 + 24 = 50 ms, which is the end of the last frame.
    QCOMPARE(tape.headNs(), 50 * kMs);
    // One past the last number, so three frames numbered 0 to 2.
    QCOMPARE(tape.endNumber(), 3);
    // 3 + 4 + 2 = 9: the header's bytes count as payload even though the header takes no time.
    QCOMPARE(tape.payloadBytes(), 9);

    const auto f = tape.frame(2);
    QVERIFY(f.has_value());
    QCOMPARE(f->bytes, QByteArray("hi"));
    QCOMPARE(f->startNs, 26 * kMs);
    // endNs is the start plus the duration: 26 + 24 = 50 ms.
    QCOMPARE(f->endNs(), 50 * kMs);
    QVERIFY(tape.frame(1)->header);
    // Number 3 equals endNumber and -1 comes before the first frame, so both are absent.
    QVERIFY(!tape.frame(3).has_value());
    QVERIFY(!tape.frame(-1).has_value());
    // The audio of a stretch, whole frames, without headers.
    const QList<Tape::Frame> stretch = tape.frames(10 * kMs, 30 * kMs);
    QCOMPARE(stretch.size(), 2);
    QCOMPARE(stretch.at(0).bytes, QByteArray("abc"));
    QCOMPARE(stretch.at(1).bytes, QByteArray("hi"));
    // Nothing empty, nothing larger than a chunk.
    QCOMPARE(tape.append("", 0, kMs, 0), -1);
    // One byte more than kChunkBytes is refused, so a frame must fit in one chunk.
    QCOMPARE(tape.append(QByteArray(Tape::kChunkBytes + 1, 'x').constData(), Tape::kChunkBytes + 1, kMs, 0), -1);
    QCOMPARE(tape.endNumber(), 3);
}

void TestTape::findsTheFramePlayingAtATime()
{
    Tape tape;
    // Ten frames of 26 ms each cover 0 to 260 ms.
    for (int i = 0; i < 10; ++i)
        tape.append(frameBytes(i).constData(), 417, 26 * kMs, 0);
    // A time before the first frame maps to frame 0.
    QCOMPARE(tape.numberAt(-5), 0);
    QCOMPARE(tape.numberAt(0), 0);
    QCOMPARE(tape.numberAt(25 * kMs), 0);
    // Frames are half-open: 25 ms is still in frame 0 (0–26), and 26 ms starts frame 1.
    QCOMPARE(tape.numberAt(26 * kMs), 1);
    QCOMPARE(tape.numberAt(259 * kMs), 9);
    // 260 ms is the end of frame 9, so the answer is endNumber.
    QCOMPARE(tape.numberAt(260 * kMs), 10); // the head: nothing plays yet
}

void TestTape::keepsWithinItsDurationAndMemory_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<qint64>("maxDurationNs");
    QTest::addColumn<qint64>("maxBytes");
    // Ten minutes of 320 kbps (1044-byte frames) into a 2 MB tape: memory
    // decides; 128 kbps into a 30 s tape: time decides.
    QTest::newRow("320 kbps, memory cap") << 1044 << 600'000 * kMs << qint64(2 * 1024 * 1024);
    // 22,968 frames of 417 bytes is about 9.6 MB, under 32 MiB, so only the 30 s cap trims, and it
    // keeps about 1,148 frames.
    QTest::newRow("128 kbps, time cap") << 417 << 30'000 * kMs << qint64(32 * 1024 * 1024);
}

void TestTape::keepsWithinItsDurationAndMemory()
{
    QFETCH(int, frameSize);
    QFETCH(qint64, maxDurationNs);
    QFETCH(qint64, maxBytes);
    // The tape's limits, duration first and then bytes.
    Tape tape({maxDurationNs, maxBytes});
    // 1152 samples at 44,100 Hz, in ns: 26,122,448 after integer division.
    const qint64 frameNs = 1152 * 1'000'000'000LL / 44100;
    // 600,000,000,000 / 26,122,448 = 22,968 frames.
    const qint64 frames = 600'000 * kMs / frameNs; // ten minutes
    qint64 peak = 0;
    for (qint64 n = 0; n < frames; ++n) {
        const QByteArray bytes = frameBytes(n, frameSize);
        // The returned number equals n even after old frames have been dropped, so numbering
        // carries on.
        QCOMPARE(tape.append(bytes.constData(), bytes.size(), frameNs, 0), n);
        // Memory is sampled after every append; the peak, and not only the final figure, must stay
        // under maxBytes.
        peak = std::max(peak, tape.memoryBytes());
        // Checked after every append: the span kept must not exceed the duration cap.
        QVERIFY(tape.headNs() - tape.startNs() <= maxDurationNs);
    }
    QVERIFY2(peak <= maxBytes, qPrintable(QString::number(peak)));
    // What is kept is the newest, intact, and numbered on.
    const auto newest = tape.frame(frames - 1);
    QVERIFY(newest.has_value());
    QCOMPARE(newest->bytes, frameBytes(frames - 1, frameSize));
    // firstNumber is the oldest frame still kept. Its bytes must be unchanged, and the number
    // before it must be gone.
    const auto oldest = tape.frame(tape.firstNumber());
    QVERIFY(oldest.has_value());
    QCOMPARE(oldest->bytes, frameBytes(tape.firstNumber(), frameSize));
    QVERIFY(!tape.frame(tape.firstNumber() - 1).has_value());
    // Near its cap, the tape's memory is close to the stream's own bytes.
    if (tape.headNs() - tape.startNs() < maxDurationNs - 1000 * kMs)
        QVERIFY(tape.payloadBytes() > maxBytes * 70 / 100); // a chunk at each end may be part-used
    // This bounds the overhead: memory may exceed the payload by 10% plus two chunks, so 1.5 MB of
    // payload allows up to 1.65 MB plus 2 * kChunkBytes. The 70% check above runs only when the
    // span stopped more than a second short of the duration cap, that is, when memory did the
    // trimming.
    QVERIFY2(double(tape.memoryBytes()) <= 1.1 * double(tape.payloadBytes()) + 2 * Tape::kChunkBytes,
             qPrintable(QStringLiteral("%1 for %2").arg(tape.memoryBytes()).arg(tape.payloadBytes())));
}

void TestTape::clearedTapeStartsOverWithoutReusingNumbers()
{
    Tape tape;
    // Five 10 ms frames, numbered 0 to 4, ending at 50 ms.
    for (int i = 0; i < 5; ++i)
        tape.append("abcd", 4, 10 * kMs, 0);
    tape.clear();
    QVERIFY(tape.isEmpty());
    QCOMPARE(tape.payloadBytes(), 0);
    // Clearing releases the chunks as well as the payload.
    QCOMPARE(tape.memoryBytes(), 0);
    QVERIFY(!tape.frame(4).has_value());
    // The next frame is numbered 5, after the cleared ones.
    QCOMPARE(tape.append("xy", 2, 10 * kMs, 0), 5);
    QCOMPARE(tape.frame(5)->bytes, QByteArray("xy"));
    // It starts at the old head, 50 ms, so times also carry on.
    QCOMPARE(tape.startNs(), 50 * kMs);
}

void TestTape::formatsAreKeptPerFrame()
{
    Tape tape;
    const int mp3 = tape.addFormat("audio/mpeg, mpegversion=(int)1");
    const int vorbis = tape.addFormat("audio/x-vorbis");
    // The same string yields the same id.
    QCOMPARE(tape.addFormat("audio/mpeg, mpegversion=(int)1"), mp3);
    QVERIFY(mp3 != vorbis);
    tape.append("a", 1, kMs, mp3);
    tape.append("b", 1, kMs, vorbis);
    // format maps an id back to the exact string it was given.
    QCOMPARE(tape.format(tape.frame(0)->format), QByteArray("audio/mpeg, mpegversion=(int)1"));
    QCOMPARE(tape.format(tape.frame(1)->format), QByteArray("audio/x-vorbis"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestTape)
#include "tst_tape.moc"
