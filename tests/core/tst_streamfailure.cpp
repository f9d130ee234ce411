// What the stream engine reports, said so a listener knows what went wrong.
#include "core/streamfailure.h"

#include <QTest>

// Checks both plainCause overloads: one takes the engine's report text, the other a Kind, and
// matching pairs must share their words.
class TestStreamFailure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The cause column is a substring, so the wording around it may change freely; unknown text
    // comes back capitalized with a full stop, e.g. "something odd" gives "Something odd.".
    void plainCause_data()
    {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("cause"); // a part of it
        QTest::newRow("refused") << "Could not establish connection to server." << "refused the connection";
        QTest::newRow("missing feed") << "Not Found" << "no such stream";
        QTest::newRow("unknown host") << "Cannot resolve hostname" << "name cannot be found";
        QTest::newRow("no sound server") << "no audio output (no sound server or device)" << "No sound output";
        QTest::newRow("not audio") << "Could not determine type of stream." << "does not give audio";
        QTest::newRow("server closed") << "the server closed the stream" << "The server closed the stream.";
        QTest::newRow("unknown words kept") << "something odd" << "Something odd.";
        QTest::newRow("nothing reported") << "" << "";
    }

    void plainCause()
    {
        QFETCH(QString, reported);
        QFETCH(QString, cause);
        const QString said = StreamFailure::plainCause(reported);
        // On a mismatch the produced sentence is printed, which shows what it says instead.
        QVERIFY2(said.contains(cause), qPrintable(said));
        // An empty result comes only from an empty report, so any report at all yields some text.
        QCOMPARE(said.isEmpty(), reported.isEmpty());
    }

    // Each kind the engine tells apart has its own words, the same as for a
    // report that names it.
    void kindsHaveTheirOwnWords()
    {
        using K = StreamFailure::Kind;
        // Each pair repeats the words of the matching report row in plainCause_data, e.g.
        // ConnectionRefused and "Could not establish connection to server." share "refused the
        // connection".
        const QList<QPair<K, QString>> kinds = {{K::ConnectionRefused, QStringLiteral("refused the connection")},
                                                {K::NotFound, QStringLiteral("no such stream")},
                                                {K::NotAudio, QStringLiteral("does not give audio")},
                                                {K::NoSoundOutput, QStringLiteral("No sound output")},
                                                {K::ServerClosed, QStringLiteral("The server closed the stream.")}};
        for (const auto &[kind, words] : kinds)
            QVERIFY2(StreamFailure::plainCause(kind).contains(words), qPrintable(StreamFailure::plainCause(kind)));
    }
};

QTEST_GUILESS_MAIN(TestStreamFailure)
#include "tst_streamfailure.moc"
