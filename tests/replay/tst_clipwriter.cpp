/*
 * Tests the clips module, which saves captured stream frames as named, tagged audio files.
 * initTestCase builds one second of MP3 with sox and lame and shares it with every test. Each test
 * then slices it into Tape::Frame pieces and checks the result by decoding with mpg123. kindFor
 * maps stream format strings to a Kind. saveClip writes a whole clip at once, and freePath picks a
 * free, cleaned-up name. FeedRecorder writes to a ".part" file while appending and only gets its
 * final name on stop. All three tools must be installed or the whole case is skipped.
 */
#include "replay/clipwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One second of a 440 Hz tone as MP3, made by sox and lame.
QByteArray makeMp3(const QString &dir)
{
    const QString wav = dir + QStringLiteral("/tone.wav");
    const QString mp3 = dir + QStringLiteral("/tone.mp3");
    // sox makes a 1 s, 44.1 kHz mono 440 Hz sine from no input.
    if (QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                  QStringLiteral("-c"), QStringLiteral("1"), wav,
                                                  QStringLiteral("synth"), QStringLiteral("1"),
                                                  QStringLiteral("sine"), QStringLiteral("440")})
        != 0)
        return {};
    // Any tool failure returns an empty array, which initTestCase rejects.
    if (QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-t"), wav, mp3}) != 0)
        return {};
    QFile file(mp3);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The MP3 cut into pieces the way frames lie on the tape.
QList<Tape::Frame> piecesOf(const QByteArray &mp3, int pieces)
{
    QList<Tape::Frame> frames;
    // The +1 keeps the number of pieces at `pieces` or fewer: 1000 bytes in 7 gives a step of 143
    // and pieces at 0 … 858, the last one 142 bytes. Cuts ignore MP3 frame boundaries.
    const qsizetype step = mp3.size() / pieces + 1;
    for (qsizetype at = 0; at < mp3.size(); at += step) {
        Tape::Frame f;
        f.bytes = mp3.mid(at, step);
        frames.append(f);
    }
    return frames;
}

struct Decoded
{
    QString tags;   // mpg123's verbose listing
    double seconds; // of decoded audio (the tone is mono)
};

// Decodes with mpg123 to a WAV file and reads its length.
Decoded decode(const QString &path, const QString &scratch)
{
    QProcess mpg123;
    const QString wav = scratch + QStringLiteral("/out.wav");
    mpg123.start(QStringLiteral("mpg123"), {QStringLiteral("-v"), QStringLiteral("-w"), wav, path});
    mpg123.waitForFinished(20000);
    QFile out(wav);
    // The canonical 44-byte WAV header is left out of the audio size. A missing WAV, for example
    // when mpg123 failed, gives 0 bytes and so 0 seconds.
    const qint64 bytes = out.open(QIODevice::ReadOnly) ? out.size() - 44 : 0;
    // 44100 × 2 bytes per second fits only the mono 16-bit tone that makeMp3 produces.
    return {QString::fromUtf8(mpg123.readAllStandardError()), double(bytes) / (44100.0 * 2)}; // mono, 16 bits
}

clips::Tags sampleTags()
{
    // Fields in order: the title, a value that shows up as Artist, a URL that shows up as Comment,
    // and the clip time used in file names.
    return {QStringLiteral("Fire Dispatch"), QStringLiteral("Springfield, IL"),
            QStringLiteral("http://127.0.0.1/fire.mp3"), QDateTime(QDate(2026, 12, 15), QTime(18, 30, 5))};
}

} // namespace

class TestClipWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void kindFollowsTheStreamFormat_data();
    void kindFollowsTheStreamFormat();
    void clipDecodesWithItsTags();
    void clipNamesNeverCollide();
    void failuresLeaveNothingBehind();
    void feedRecordingGetsItsNameWhenStopped();

private:
    // Holds tone.wav and tone.mp3 for the whole run.
    QTemporaryDir m_scratch;
    QByteArray m_mp3;
};

void TestClipWriter::initTestCase()
{
    for (const char *tool : {"sox", "lame", "mpg123"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("needs sox, lame and mpg123");
    }
    m_mp3 = makeMp3(m_scratch.path());
    QVERIFY(!m_mp3.isEmpty());
}

void TestClipWriter::kindFollowsTheStreamFormat_data()
{
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<int>("kind");
    // MPEG version 1, layer 3 is MP3.
    QTest::newRow("mp3") << QByteArray("audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)1, layer=(int)3, "
                                       "rate=(int)44100, channels=(int)2, parsed=(boolean)true")
                         << int(clips::Kind::Mp3);
    QTest::newRow("aac adts") << QByteArray("audio/mpeg, mpegversion=(int)4, stream-format=(string)adts, "
                                            "rate=(int)44100, channels=(int)2, framed=(boolean)true")
                              << int(clips::Kind::Aac);
    // Raw AAC has no ADTS framing, so it cannot be saved as it is.
    QTest::newRow("aac raw") << QByteArray("audio/mpeg, mpegversion=(int)4, stream-format=(string)raw")
                             << int(clips::Kind::Unsupported);
    QTest::newRow("vorbis") << QByteArray("audio/x-vorbis, rate=(int)44100") << int(clips::Kind::Unsupported);
    // MPEG layer 2 is not MP3 and is rejected.
    QTest::newRow("layer 2") << QByteArray("audio/mpeg, mpegversion=(int)1, layer=(int)2")
                             << int(clips::Kind::Unsupported);
}

void TestClipWriter::kindFollowsTheStreamFormat()
{
    QFETCH(QByteArray, caps);
    QFETCH(int, kind);
    QCOMPARE(int(clips::kindFor(caps)), kind);
}

void TestClipWriter::clipDecodesWithItsTags()
{
    QTemporaryDir dir;
    const clips::Result result =
        clips::saveClip(dir.path(), QStringLiteral("clip"), clips::Kind::Mp3, piecesOf(m_mp3, 7), sampleTags());
    QVERIFY2(result.ok(), qPrintable(result.error));
    // The name is the title, then the date, then the time with dots, then "-" and the suffix.
    QCOMPARE(result.path, dir.filePath(QStringLiteral("Fire Dispatch 2026-12-15 18.30.05-clip.mp3")));
    const Decoded decoded = decode(result.path, dir.path());
    // mpg123's verbose output lists tags with padded labels, hence the spacing.
    QVERIFY2(decoded.tags.contains(QStringLiteral("Title:   Fire Dispatch")), qPrintable(decoded.tags));
    QVERIFY(decoded.tags.contains(QStringLiteral("Artist:  Springfield, IL")));
    QVERIFY(decoded.tags.contains(QStringLiteral("Comment: http://127.0.0.1/fire.mp3")));
    // Within 0.06 s of the one-second tone, so neither tags nor joins may add or lose audio.
    QVERIFY2(qAbs(decoded.seconds - 1.0) < 0.06, qPrintable(QString::number(decoded.seconds)));
}

void TestClipWriter::clipNamesNeverCollide()
{
    QTemporaryDir dir;
    const QList<Tape::Frame> frames = piecesOf(m_mp3, 2);
    const QString first = clips::saveClip(dir.path(), QStringLiteral("clip"), clips::Kind::Mp3, frames, sampleTags()).path;
    const QString second = clips::saveClip(dir.path(), QStringLiteral("clip"), clips::Kind::Mp3, frames, sampleTags()).path;
    QVERIFY(!first.isEmpty());
    // For clips the counter goes after the suffix, before the extension.
    QCOMPARE(second, dir.filePath(QStringLiteral("Fire Dispatch 2026-12-15 18.30.05-clip (2).mp3")));
    QVERIFY(QFile::exists(first));

    // A title with what no file name may hold, and none at all.
    clips::Tags tags = sampleTags();
    tags.title = QStringLiteral("..Unit 7: North/South\tOps");
    // Leading dots are dropped, the colon is removed, and the slash and tab become spaces.
    QCOMPARE(clips::freePath(dir.path(), tags, QStringLiteral("clip"), QStringLiteral("mp3")),
             dir.filePath(QStringLiteral("Unit 7 North South Ops 2026-12-15 18.30.05-clip.mp3")));
    tags.title.clear();
    // With no title the name starts at the date; the caller picks the extension.
    QCOMPARE(clips::freePath(dir.path(), tags, QStringLiteral("feed"), QStringLiteral("ogg")),
             dir.filePath(QStringLiteral("2026-12-15 18.30.05-feed.ogg")));
}

void TestClipWriter::failuresLeaveNothingBehind()
{
    QTemporaryDir dir;
    const QList<Tape::Frame> frames = piecesOf(m_mp3, 2);
    // Nothing received yet, a format that cannot be saved, a folder that
    // cannot be made (a file stands in its way).
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    // A plain file named "blocked" makes creating the folder "blocked/sub" fail.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const struct
    {
        QString directory;
        clips::Kind kind;
        QList<Tape::Frame> frames;
    } cases[] = {
        {dir.path(), clips::Kind::Mp3, {}},
        {dir.path(), clips::Kind::Unsupported, frames},
        {dir.filePath(QStringLiteral("blocked/sub")), clips::Kind::Mp3, frames},
    };
    for (const auto &c : cases) {
        const clips::Result result = clips::saveClip(c.directory, QStringLiteral("clip"), c.kind, c.frames, sampleTags());
        QVERIFY(!result.ok());
        QVERIFY(result.path.isEmpty());
    }
    // Only the blocker remains, so no failing case left a partial file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("blocked")});
}

void TestClipWriter::feedRecordingGetsItsNameWhenStopped()
{
    QTemporaryDir dir;
    clips::FeedRecorder recorder;
    // On failure, error() explains why start returned false.
    QVERIFY2(recorder.start(dir.path(), clips::Kind::Mp3, sampleTags()), qPrintable(recorder.error()));
    const QString finalPath = dir.filePath(QStringLiteral("Fire Dispatch 2026-12-15 18.30.05-feed.mp3"));
    for (const Tape::Frame &f : piecesOf(m_mp3, 5))
        QVERIFY(recorder.append(f.bytes));
    // While it records, only the ".part" file exists.
    QVERIFY(!QFile::exists(finalPath));
    // Audio goes to a ".part" file until stop renames it to the final name.
    QVERIFY(QFile::exists(finalPath + QStringLiteral(".part")));
    const clips::Result result = recorder.stop();
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.path, finalPath);
    QVERIFY(!QFile::exists(finalPath + QStringLiteral(".part")));
    // The title tag is in the file, yet bytesWritten equals the MP3's size, so only appended bytes
    // are counted.
    QCOMPARE(recorder.bytesWritten(), m_mp3.size());
    const Decoded decoded = decode(finalPath, dir.path());
    QVERIFY(decoded.tags.contains(QStringLiteral("Title:   Fire Dispatch")));
    QVERIFY2(qAbs(decoded.seconds - 1.0) < 0.06, qPrintable(QString::number(decoded.seconds)));
    // A second start while a name is taken picks the next one.
    QVERIFY(recorder.start(dir.path(), clips::Kind::Mp3, sampleTags()));
    // The first file holds the plain name, so a stop with nothing appended still gets the "(2)"
    // name.
    QVERIFY(recorder.stop().path.endsWith(QStringLiteral("-feed (2).mp3")));
}

QTEST_GUILESS_MAIN(TestClipWriter)
#include "tst_clipwriter.moc"
