// The queue on disk and the uploader against a loopback call-upload form:
// what leaves the queue and when, in which order, and what is kept aside.
#include "calluploadserver.h"

#include "feeder/callqueue.h"
#include "feeder/calluploader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The uploader must send this as the form's key field, and it must never appear in a rejection's
// reason file.
const QByteArray kKey = "uploader-key-7f3a";

// The enqueued fields for a call on the given talkgroup. audioName follows the talkgroup, so
// talkgroup 1 gives the file name checked at the end of answers().
QMap<QString, QString> fields(const QString &talkgroup)
{
    return {{QStringLiteral("system"), QStringLiteral("7")},
            {QStringLiteral("talkgroup"), talkgroup},
            {QStringLiteral("talkgroupLabel"), QStringLiteral("Lake Fire")},
            {QStringLiteral("audioName"), talkgroup + QStringLiteral("-1797550000.mp3")},
            {QStringLiteral("audioType"), QStringLiteral("audio/mpeg")},
            {QStringLiteral("dateTime"), QStringLiteral("2026-12-17T23:26:40.250Z")}};
}

} // namespace

class TestCallUploader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and data row: a fresh temporary folder and a freshly started
    // server, so no queue files or recorded uploads carry over.
    void init();
    void queueKeepsOrderAcrossRestarts();
    void answers_data();
    void answers();
    void unreadableCallIsSetAside();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CallUploadServer> m_server;

    // Points the uploader at the server's current port and sets short retry values, so several
    // attempts fit within a QTRY wait.
    CallUploader::Settings settings() const
    {
        CallUploader::Settings s;
        s.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/call-upload").arg(m_server->port()));
        s.key = kKey;
        s.firstRetryMs = 100;
        s.maxRetryMs = 400;
        return s;
    }
};

void TestCallUploader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<CallUploadServer>();
    QVERIFY(m_server->up());
}

void TestCallUploader::queueKeepsOrderAcrossRestarts()
{
    QString error;
    QStringList names;
    {
        // The inner scope destroys this queue before the next one opens on the same folder, as a
        // restart would.
        CallQueue queue(m_dir->path());
        QVERIFY(queue.open(&error));
        // Three calls with 100-byte audio, each filled with its own number. The first is then
        // removed, so order must hold among the two that remain.
        for (int i = 1; i <= 3; ++i)
            names << queue.enqueue(fields(QString::number(i)), QByteArray(100, char(i)), &error);
        QVERIFY(queue.remove(names.first()));
    }
    // What a feeder killed while hearing a call leaves: queued with the
    // audio it holds at the next start, or dropped when it holds none.
    {
        // Begun and given audio but never finished: the object goes out of scope with the call
        // still open.
        CallQueue killed(m_dir->path());
        QVERIFY(killed.open(&error));
        QVERIFY(killed.beginCall(fields(QStringLiteral("4")), &error));
        QVERIFY(killed.appendAudio("cut short", &error));
    }
    // A leftover open file holding only part of a header and no audio, which the next open() must
    // delete.
    QFile half(QDir(m_dir->path()).filePath(QStringLiteral("queue/.open-0000000005-x.call")));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("TALVEX-CALL 1\n{\"sys");
    half.close();

    CallQueue queue(m_dir->path());
    QVERIFY(queue.open(&error));
    QVERIFY(!half.exists());
    // Two enqueued calls plus the recovered open one; the partial file is not counted.
    QCOMPARE(queue.pending().size(), 3);
    QCOMPARE(queue.pending().mid(0, 2), names.mid(1, 2));
    // The recovered call is named by its number 4, so it sorts after the enqueued calls 2 and 3.
    QVERIFY(queue.pending().at(2).startsWith(QStringLiteral("0000000004-")));
    const std::optional<CallQueue::Call> recovered = queue.read(queue.pending().at(2), &error);
    QVERIFY2(recovered, qPrintable(error));
    QCOMPARE(recovered->audio, QByteArray("cut short"));
    const QString later = queue.enqueue(fields(QStringLiteral("5")), "x", &error);
    // Numbering continues from the recovered call, giving 5; the deleted partial file with the
    // same number does not push it further.
    QVERIFY(later.startsWith(QStringLiteral("0000000005-")));
    QCOMPARE(queue.pending().last(), later);

    // The second call's fields and audio must come back exactly as they were enqueued.
    const std::optional<CallQueue::Call> call = queue.read(names[1], &error);
    QVERIFY2(call, qPrintable(error));
    QCOMPARE(call->fields, fields(QStringLiteral("2")));
    QCOMPARE(call->audio, QByteArray(100, char(2)));
}

void TestCallUploader::answers_data()
{
    QTest::addColumn<int>("status"); // 0: the directory is down
    QTest::addColumn<bool>("rejected");

    // Rows with rejected false expect the calls kept for a later try; rows with true expect the
    // first call moved aside.
    QTest::newRow("down") << 0 << false;
    QTest::newRow("503") << 503 << false;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("429") << 429 << false;
    QTest::newRow("408") << 408 << false;
    QTest::newRow("403") << 403 << true;
    QTest::newRow("401") << 401 << true;
    QTest::newRow("400") << 400 << true;
    QTest::newRow("413") << 413 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("301") << 301 << true;
}

// Two calls queued; the directory answers `status` to the first attempts.
// A status that may pass later keeps both calls, in order, and once the
// directory takes calls again both arrive once, the oldest first. One that
// never will moves the call to rejected/ with the reason, is not tried
// again, and the next call goes on.
void TestCallUploader::answers()
{
    QFETCH(int, status);
    QFETCH(bool, rejected);

    QString error;
    CallQueue queue(m_dir->path());
    QVERIFY(queue.open(&error));
    const QString first = queue.enqueue(fields(QStringLiteral("1")), "first", &error);
    const QString second = queue.enqueue(fields(QStringLiteral("2")), "second", &error);

    if (status == 0)
        m_server->down();
    else // a refusal for good comes once: the next call must then get through
        m_server->refuse(status, "Invalid API key", 0, rejected ? 1 : -1);
    CallUploader uploader(queue, settings());
    QSignalSpy deferred(&uploader, &CallUploader::deferred);
    QSignalSpy rejections(&uploader, &CallUploader::rejected);
    QSignalSpy uploaded(&uploader, &CallUploader::uploaded);
    uploader.kick();

    if (rejected) {
        // QTRY polls with the event loop running, which is what lets the uploader's requests and
        // the server's sockets make progress.
        QTRY_COMPARE(rejections.size(), 1);
        QCOMPARE(rejections.first().at(0).toString(), first);
        QVERIFY(rejections.first().at(1).toString().contains(QStringLiteral("Invalid API key")));
        QVERIFY(QFile::exists(QDir(queue.rejectedDir()).filePath(first)));
        QFile reason(QDir(queue.rejectedDir()).filePath(first + QStringLiteral(".txt")));
        QVERIFY(reason.open(QIODevice::ReadOnly));
        const QByteArray why = reason.readAll();
        QVERIFY2(why.contains(QByteArray::number(status)) && why.contains("Invalid API key"), why.constData());
        // The reason file must name the status and the server's text, but never the key sent in
        // the form.
        QVERIFY(!why.contains(kKey));
        // The second goes, the first is not tried again.
        QTRY_COMPARE(uploaded.size(), 1);
        QCOMPARE(uploaded.first().at(0).toString(), second);
        // Waits past several retry delays to show that no third attempt reaches the server.
        QTest::qWait(300);
        QCOMPARE(m_server->uploads().size(), 2);
        QCOMPARE(queue.pending(), QStringList());
        return;
    }

    // Two or more deferrals mean the first call was tried, failed and was tried again.
    QTRY_VERIFY(deferred.size() >= 2);
    QCOMPARE(uploaded.size(), 0);
    QCOMPARE(rejections.size(), 0);
    QCOMPARE(queue.pending(), (QStringList{first, second}));
    // Every attempt carries talkgroup 1, so the uploader never sends the second call while the
    // first is still pending.
    for (const CallUploadServer::Upload &u : m_server->uploads())
        QCOMPARE(u.fields.value(QStringLiteral("talkgroup")), QByteArray("1")); // never the second before the first

    // The down row restarts the server on the same port, which the uploader's URL still names.
    if (status == 0)
        QVERIFY(m_server->up());
    m_server->accept();
    QTRY_COMPARE(uploaded.size(), 2);
    const QList<CallUploadServer::Upload> got = m_server->accepted();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].audio, QByteArray("first"));
    QCOMPARE(got[1].audio, QByteArray("second"));
    QCOMPARE(queue.pending(), QStringList());

    // The form as recorders post it.
    const CallUploadServer::Upload &u = got[0];
    QCOMPARE(u.path, QStringLiteral("/api/call-upload"));
    QVERIFY(u.contentType.startsWith(QStringLiteral("multipart/form-data; boundary=")));
    QCOMPARE(u.fields.value(QStringLiteral("key")), kKey);
    QCOMPARE(u.audioFileName, QStringLiteral("1-1797550000.mp3"));
    QCOMPARE(u.audioContentType, QStringLiteral("audio/mpeg"));
    const QMap<QString, QString> sent = fields(QStringLiteral("1"));
    // Every enqueued field arrives unchanged. The key is checked separately because it is not
    // among the enqueued fields and comes from the uploader's settings.
    for (auto it = sent.begin(); it != sent.end(); ++it)
        QCOMPARE(QString::fromUtf8(u.fields.value(it.key())), it.value());
}

void TestCallUploader::unreadableCallIsSetAside()
{
    QString error;
    // A file with unreadable content and number 1 is written into the queue folder before open(),
    // so it is the oldest pending entry.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("queue")));
    QFile bad(QDir(m_dir->path()).filePath(QStringLiteral("queue/0000000001-x.call")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a call");
    bad.close();
    CallQueue queue(m_dir->path());
    QVERIFY(queue.open(&error));
    const QString good = queue.enqueue(fields(QStringLiteral("2")), "audio", &error);

    CallUploader uploader(queue, settings());
    QSignalSpy uploaded(&uploader, &CallUploader::uploaded);
    uploader.kick();
    // The unreadable file must not block the queue. The good call is uploaded, while the bad one
    // ends up in rejected/ without ever reaching the server.
    QTRY_COMPARE(uploaded.size(), 1);
    QCOMPARE(uploaded.first().at(0).toString(), good);
    QVERIFY(QFile::exists(QDir(queue.rejectedDir()).filePath(QStringLiteral("0000000001-x.call"))));
    QCOMPARE(m_server->uploads().size(), 1);
}

QTEST_GUILESS_MAIN(TestCallUploader)
#include "tst_calluploader.moc"
