// The first-run page of a fresh install, in the app's own process: "Run a
// directory on this computer" starts the real talvex-directory with a new key
// and saves both (file readable by this user only); "Connect to a directory"
// says why a wrong key fails and saves nothing, then saves a good one.
#include "app/firstrun.h"
#include "core/appconfig.h"
#include "directory/directoryprobe.h"
#include "platform/localdirectory.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The server only needs its clips to exist to start; nothing plays here.
bool writeClip(const QString &dir)
{
    // Opens the clip for writing and fills it with 417 zero bytes; the result is true only when
    // the file opened and every one of the 417 bytes was written, so a short write fails the
    // test's QVERIFY.
    QFile clip(dir + QStringLiteral("/feed-1.mp3"));
    return clip.open(QIODevice::WriteOnly) && clip.write(QByteArray(417, '\0')) == 417;
}

// The audio folder is the temporary folder itself, so the clip from writeClip lands where the
// server looks, while the database goes in a data/ subfolder the test never creates.
LocalDirectory::Paths pathsIn(const QTemporaryDir &dir)
{
    LocalDirectory::Paths paths;
    paths.program = QStringLiteral(TALVEX_DIRECTORY_BINARY);
    paths.audioDir = dir.path();
    paths.database = dir.filePath(QStringLiteral("data/directory.db"));
    return paths;
}

// Because QVERIFY2 returns only from this helper, a missing or disabled button records a failure
// but the calling test keeps running.
void click(QWidget *root, const char *name)
{
    auto *button = root->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

} // namespace

class TestFirstRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsADirectoryOnThisComputer()
    {
        QTemporaryDir dir;
        QVERIFY(writeClip(dir.path()));
        LocalDirectory local;
        local.setPaths(pathsIn(dir));
        const QString configPath = dir.filePath(QStringLiteral("config/talvex.conf"));
        FirstRunDialog page(local, configPath, QUrl());
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("directoryExplained")));
        page.show();
        click(&page, "runLocalButton");
        // The page accepts only once the local directory has started, so the wait allows the
        // directory's own start timeout plus 2000 ms of margin for the dialog to react.
        QTRY_COMPARE_WITH_TIMEOUT(page.result(), int(QDialog::Accepted), LocalDirectory::kStartTimeoutMs + 2000);
        QVERIFY(local.isRunning());
        // The page makes up the new key itself, and it must be 24 characters long.
        QCOMPARE(page.apiKey().size(), 24);
        QVERIFY(page.usesLocalDirectory());

        // Saved for the next launch, readable by this user only.
        const AppConfig saved = AppConfig::fromFile(configPath);
        QCOMPARE(saved.apiKey, page.apiKey());
        QCOMPARE(saved.apiBaseUrl, page.apiBaseUrl());
        QVERIFY(saved.localDirectory);
        // 0x0077 covers Qt's group and other permission bits, so this checks that none of them are
        // set on the saved file.
        QCOMPARE(QFile::permissions(configPath) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(configPath) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // The directory that runs takes exactly that key.
        DirectoryProbe probe;
        DirectoryProbe::Result result;
        bool done = false;
        // The callback writes into locals captured by reference; the wait below keeps them alive
        // until it has run.
        probe.check(page.apiBaseUrl(), page.apiKey(), [&](const DirectoryProbe::Result &r) {
            result = r;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, DirectoryProbe::kTimeoutMs);
        QVERIFY2(result.ok, qPrintable(result.cause));
        // Stopping is checked too, so the test leaves no server process running behind it.
        local.stop();
        QVERIFY(!local.isRunning());
    }

    void saysWhyTheLocalDirectoryCannotStart()
    {
        // Without the clip the start fails, and the page must say so instead of accepting.
        QTemporaryDir dir; // no clips
        LocalDirectory local;
        local.setPaths(pathsIn(dir));
        FirstRunDialog page(local, dir.filePath(QStringLiteral("talvex.conf")), QUrl());
        page.show();
        click(&page, "runLocalButton");
        auto *status = page.findChild<QLabel *>(QStringLiteral("localStatus"));
        QVERIFY(status);
        QTRY_VERIFY(status->text().contains(QStringLiteral("audio is missing")));
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("localRetryButton"))->isVisible());
        // The page is still Rejected, so it stays open for a retry, and no config file was
        // written.
        QCOMPARE(page.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("talvex.conf"))));
    }

    void connectsWithAKeyThatWorks()
    {
        // The directory someone else runs: here the real one, on loopback.
        QTemporaryDir dir;
        QVERIFY(writeClip(dir.path()));
        LocalDirectory theirs;
        theirs.setPaths(pathsIn(dir));
        QString cause;
        // A second, separate server with a fixed key stands in for a remote directory; its
        // returned base URL is what the saved config must equal later.
        const QUrl url = theirs.startAndWait(QStringLiteral("their-key"), &cause, 0);
        QVERIFY2(url.isValid() && !url.isEmpty(), qPrintable(cause));

        LocalDirectory unused;
        const QString configPath = dir.filePath(QStringLiteral("talvex.conf"));
        FirstRunDialog page(unused, configPath, QUrl());
        page.show();
        click(&page, "connectChoiceButton");
        auto *address = page.findChild<QLineEdit *>(QStringLiteral("addressField"));
        auto *key = page.findChild<QLineEdit *>(QStringLiteral("keyField"));
        auto *status = page.findChild<QLabel *>(QStringLiteral("connectStatus"));
        QVERIFY(address && key && status);
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        // Typed as people do: no /API/ at the end.
        address->setText(QStringLiteral("http://127.0.0.1:%1").arg(url.port()));
        key->setText(QStringLiteral("wrong"));
        click(&page, "connectButton");
        // A refused key must leave the dialog open and write nothing, so the second attempt can
        // follow on the same page.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("refuses this API key")), 10000);
        QCOMPARE(page.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(configPath));

        key->setText(QStringLiteral("their-key"));
        click(&page, "connectButton");
        QTRY_COMPARE_WITH_TIMEOUT(page.result(), int(QDialog::Accepted), 10000);
        const AppConfig saved = AppConfig::fromFile(configPath);
        QCOMPARE(saved.apiBaseUrl, url);
        QCOMPARE(saved.apiKey, QStringLiteral("their-key"));
        QVERIFY(!saved.localDirectory);
        QVERIFY(!unused.isRunning());
    }

    void addressesAsPeopleTypeThem_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url");
        // Rows cover a bare host getting https and /API/, an explicit scheme and port kept, a path
        // ending in API gaining its slash, and surrounding spaces trimmed.
        QTest::newRow("bare host") << "directory.example.org" << "https://directory.example.org/API/";
        QTest::newRow("loopback with port") << "http://127.0.0.1:8470" << "http://127.0.0.1:8470/API/";
        QTest::newRow("path without slash") << "https://h.example/talvex/API" << "https://h.example/talvex/API/";
        QTest::newRow("already whole") << " https://h.example/API/ " << "https://h.example/API/";
    }

    void addressesAsPeopleTypeThem()
    {
        QFETCH(QString, typed);
        QFETCH(QString, url);
        QCOMPARE(AppConfig::addressFromText(typed).toString(), url);
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
