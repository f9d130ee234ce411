/*
 * Unit tests for NotificationCenter delivery order and observer lifetime, ConsoleCapture nesting
 * and threading, SettingsPreferenceStore persistence, byte-exact round trips, damaged-file
 * quarantine and whole-file replacement. They also cover the route-table parsers behind
 * Reachability, and AppConfig validation, file-versus-environment precedence and the data
 * directory. The store tests create a TempDataDir first, which the last test shows redirects
 * AppConfig::dataDirectory and so defaultFilePath into a temporary directory. EnvOverride scopes
 * each environment change to one block, so cases don't leak variables into each other.
 */
#include "core/appconfig.h"
#include "core/console.h"
#include "core/notificationcenter.h"
#include "core/preferencestore.h"
#include "core/reachability.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <sys/stat.h>

namespace {

// Sets or clears an environment variable while it lives.
class EnvOverride
{
public:
    // The prior state is recorded before anything changes, so the destructor can tell "unset" from
    // "set to empty". A null value unsets the variable, while a pointer to an empty array sets it
    // empty, which the empty-key case in configFileAndEnvironment relies on.
    EnvOverride(const char *name, const QByteArray *value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Puts back exactly the state seen at construction. Overrides of one name must end in reverse
    // order of creation for the outermost state to return, which block scoping gives.
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the override; every use here
    // passes a string literal.
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Yields an empty array when the file can't be opened, so a missing /proc table parses as an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// On failure these macros return only from this helper; the failure is still recorded, but the
// calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Returns 0 when stat fails, which is why callers check for 0 before comparing inodes.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Lists sibling files named like the store file plus ".corrupt-" and any suffix, where damaged
// files are set aside.
QStringList corruptCopies(const QString &filePath)
{
    const QFileInfo info(filePath);
    return info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
}

// The header columns fix the field order for the tab-separated rows appended below. Some rows
// carry long trailing spaces that the parser has to tolerate.
const QByteArray kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT                                                       \n";

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // --- NotificationCenter -------------------------------------------------

    void postDeliversToEveryObserverBeforeReturning()
    {
        // Observers of one name run in the order they were added. The same owner may register
        // twice under one name, so a's two entries count separately, giving three.
        NotificationCenter center;
        QObject a, b, c;
        QStringList calls;
        center.addObserver(&a, QStringLiteral("playAtTop100"), [&] { calls << QStringLiteral("a"); });
        center.addObserver(&b, QStringLiteral("playAtTop100"), [&] { calls << QStringLiteral("b"); });
        center.addObserver(&c, QStringLiteral("PausePressedAtLiveFeed"), [&] { calls << QStringLiteral("c"); });
        center.addObserver(&a, QStringLiteral("playAtTop100"), [&] { calls << QStringLiteral("a2"); });

        center.post(QStringLiteral("playAtTop100"));
        QCOMPARE(calls, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a2")}));
        calls.clear();
        center.post(QStringLiteral("nobody listens"));
        QVERIFY(calls.isEmpty());
        QCOMPARE(center.observerCount(QStringLiteral("playAtTop100")), 3);

        // Removing by owner and name drops both of a's entries for that name and leaves b.
        center.removeObserver(&a, QStringLiteral("playAtTop100"));
        center.post(QStringLiteral("playAtTop100"));
        QCOMPARE(calls, QStringList{QStringLiteral("b")});
        calls.clear();
        // Removing by owner alone clears b from every name, while c, under the other name, still
        // hears its post.
        center.removeObserver(&b);
        center.post(QStringLiteral("playAtTop100"));
        center.post(QStringLiteral("PausePressedAtLiveFeed"));
        QCOMPARE(calls, QStringList{QStringLiteral("c")});
    }

    void observerGoesAwayWithItsOwner()
    {
        NotificationCenter center;
        int calls = 0;
        // Held in a unique_ptr so the owner can be destroyed mid-test. The center must then drop
        // that entry without being told, so only the survivor's +10 lands.
        auto owner = std::make_unique<QObject>();
        QObject survivor;
        center.addObserver(owner.get(), QStringLiteral("n"), [&] { ++calls; });
        center.addObserver(&survivor, QStringLiteral("n"), [&] { calls += 10; });
        owner.reset();
        QCOMPARE(center.observerCount(QStringLiteral("n")), 1);
        center.post(QStringLiteral("n"));
        QCOMPARE(calls, 10);
    }

    void observersChangedDuringDelivery()
    {
        NotificationCenter center;
        QObject self, other, late;
        auto victim = std::make_unique<QObject>();
        QStringList calls;
        // This callback changes the list being delivered in three ways at once: it removes itself,
        // adds an observer, and destroys a later observer's owner.
        center.addObserver(&self, QStringLiteral("n"), [&] {
            calls << QStringLiteral("self");
            center.removeObserver(&self); // removes itself while delivering
            center.addObserver(&late, QStringLiteral("n"), [&] { calls << QStringLiteral("late"); });
            victim.reset(); // a later observer's owner dies during delivery
        });
        center.addObserver(victim.get(), QStringLiteral("n"), [&] { calls << QStringLiteral("victim"); });
        center.addObserver(&other, QStringLiteral("n"), [&] { calls << QStringLiteral("other"); });

        center.post(QStringLiteral("n"));
        // Added observers wait for the next post; the dead owner is skipped.
        QCOMPARE(calls, (QStringList{QStringLiteral("self"), QStringLiteral("other")}));
        calls.clear();
        // On the second post self is gone, and late runs after other because it was appended after
        // other was registered.
        center.post(QStringLiteral("n"));
        QCOMPARE(calls, (QStringList{QStringLiteral("other"), QStringLiteral("late")}));
    }

    // A post from inside an observer is delivered at once, before the outer observer resumes, so
    // delivery is synchronous and reentrant.
    void nestedPostFromAnObserver()
    {
        NotificationCenter center;
        QObject a, b;
        QStringList calls;
        center.addObserver(&a, QStringLiteral("first"), [&] {
            calls << QStringLiteral("first");
            center.post(QStringLiteral("second"));
            calls << QStringLiteral("first done");
        });
        center.addObserver(&b, QStringLiteral("second"), [&] { calls << QStringLiteral("second"); });
        center.post(QStringLiteral("first"));
        QCOMPARE(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("first done")}));
    }

    // --- Console --------------------------------------------------------------

    void consoleCaptureCollectsLinesAndRestores()
    {
        // Captures nest like a stack: while inner lives, prints reach only inner, and outer
        // resumes once inner is destroyed.
        ConsoleCapture outer;
        Console::print(QStringLiteral("one"));
        {
            ConsoleCapture inner;
            Console::print(QStringLiteral("two"));
            // Quotes, a dash and an umlaut must come back unchanged, so captured lines are stored
            // without escaping.
            Console::print(QStringLiteral("zwei \"2\" – ü"));
            QCOMPARE(inner.lines(), (QStringList{QStringLiteral("two"), QStringLiteral("zwei \"2\" – ü")}));
            QCOMPARE(inner.count(QStringLiteral("two")), 1);
        }
        Console::print(QStringLiteral("three"));
        QCOMPARE(outer.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
        QVERIFY(outer.contains(QStringLiteral("three")));
        outer.clear();
        QVERIFY(outer.lines().isEmpty());
    }

    void consoleLinesFromAnotherThread()
    {
        // The recorder's audio thread prints too.
        ConsoleCapture console;
        // Each thread prints 200 lines. Equal counts after wait show no line was lost or
        // duplicated under concurrent printing; the interleaving order is not checked.
        std::unique_ptr<QThread> worker(QThread::create([] {
            for (int i = 0; i < 200; ++i)
                Console::print(QStringLiteral("worker"));
        }));
        worker->start();
        for (int i = 0; i < 200; ++i)
            Console::print(QStringLiteral("main"));
        QVERIFY(worker->wait(10000));
        QCOMPARE(console.count(QStringLiteral("worker")), 200);
        QCOMPARE(console.count(QStringLiteral("main")), 200);
    }

    // --- SettingsPreferenceStore ----------------------------------------------

    void preferencesPersistAcrossStores()
    {
        TempDataDir dir;
        const QString path = SettingsPreferenceStore::defaultFilePath();
        // Guards the test itself: unless the default path lies inside the temporary directory, the
        // writes below would land in the real preferences file.
        QVERIFY(path.startsWith(dir.path()));
        {
            SettingsPreferenceStore store(path);
            QVERIFY(!store.exists(QStringLiteral("showAfter")));
            // An unwritten key reads as false, and data() of an unwritten key is an empty
            // optional.
            QVERIFY(!store.boolValue(QStringLiteral("showAfter"))); // never written
            QVERIFY(!store.data(QStringLiteral("recent")));
            store.setBool(QStringLiteral("showAfter"), true);
            store.setBool(QStringLiteral("review_on"), false);
            store.setData(QStringLiteral("recent"), QByteArrayLiteral("[{\"liveFeedName\":\"A\"}]"));
            QVERIFY(store.synchronize());
        }
        // A copy under a new name is read from disk alone, proving what the
        // file holds.
        const QString copy = dir.filePath(QStringLiteral("copy.ini"));
        QVERIFY(QFile::copy(path, copy));
        // The original path and the fresh copy must read back identical values.
        for (const QString &p : {path, copy}) {
            SettingsPreferenceStore store(p);
            QVERIFY(store.boolValue(QStringLiteral("showAfter")));
            QVERIFY(store.exists(QStringLiteral("review_on")));
            QVERIFY(!store.boolValue(QStringLiteral("review_on")));
            QCOMPARE(store.data(QStringLiteral("recent")), QByteArray("[{\"liveFeedName\":\"A\"}]"));
            const auto entries = store.allEntries();
            // allEntries comes back sorted by key, with bools as "true" or "false" and data as its
            // text. Three keys were written, so three entries are read.
            QCOMPARE(entries.size(), 3);
            QCOMPARE(entries.at(0), (QPair<QString, QString>{QStringLiteral("recent"),
                                                             QStringLiteral("[{\"liveFeedName\":\"A\"}]")}));
            QCOMPARE(entries.at(1), (QPair<QString, QString>{QStringLiteral("review_on"), QStringLiteral("false")}));
            QCOMPARE(entries.at(2), (QPair<QString, QString>{QStringLiteral("showAfter"), QStringLiteral("true")}));
        }
        // An ordinary write and reread must never be mistaken for damage.
        QVERIFY(corruptCopies(path).isEmpty());
    }

    void dataRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("json with quotes and escapes")
            << QByteArray("[{\"liveFeedName\":\"Say \\\"hi\\\"\\\\n\",\"liveFeedUrl\":\"a=b;c,d#e\"}]");
        QTest::newRow("newlines and CR") << QByteArray("line 1\nline 2\r\n[General]\nkey=value\n");
        QTest::newRow("non-ASCII UTF-8") << QByteArray("Montréal – Zürich – 東京 – 📻");
        // The length of 20 covers six escaped bytes, the 13 characters of text and the literal's
        // terminating NUL. The text mimics the @ByteArray(...) form that QSettings uses
        // internally, so the store must not decode it.
        QTest::newRow("NUL and high bytes") << QByteArray("\x00\x01\x7f\x80\xfe\xff@ByteArray(x)", 20);
        // An empty value must round-trip as present and empty, not as missing.
        QTest::newRow("empty") << QByteArray("");
        QByteArray all;
        // All 256 byte values in order, 0 to 255, so none is altered or dropped by encoding.
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QTest::newRow("every byte value") << all;
        QTest::newRow("large") << QByteArray(200000, 'x');
    }

    void dataRoundTrip()
    {
        QFETCH(QByteArray, value);
        TempDataDir dir;
        const QString path = SettingsPreferenceStore::defaultFilePath();
        {
            SettingsPreferenceStore store(path);
            store.setData(QStringLiteral("fav"), value);
            // Compared first in the same store, then below from a copy that has only the disk
            // contents.
            QCOMPARE(store.data(QStringLiteral("fav")), std::optional<QByteArray>(value));
        }
        const QString copy = dir.filePath(QStringLiteral("copy.ini"));
        QVERIFY(QFile::copy(path, copy));
        SettingsPreferenceStore reopened(copy);
        QVERIFY(reopened.exists(QStringLiteral("fav")));
        QCOMPARE(reopened.data(QStringLiteral("fav")), std::optional<QByteArray>(value));
        // Our own file never looks damaged.
        QVERIFY(corruptCopies(copy).isEmpty());
    }

    void damagedFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        static constexpr char junk[] = "\x00\x01\xff\xfe junk\n\x89PNG\r\n"; // NUL bytes inside: sized, not strlen
        // sizeof counts the literal's terminator, so subtracting 1 keeps just the junk bytes.
        QTest::newRow("binary junk") << QByteArray(junk, sizeof junk - 1);
        QTest::newRow("plain text, not INI") << QByteArray("hello world\nthis is not a settings file\n");
        QTest::newRow("broken section header") << QByteArray("[General\nrecent=@ByteArray([])\n");
        QTest::newRow("invalid UTF-8") << QByteArray("[General]\nshowAfter=\xff\xfe\n");
        QTest::newRow("truncated in the middle of a line") << QByteArray("[General]\nshowAfter=true\nrev");
    }

    void damagedFileIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        TempDataDir dir;
        const QString path = SettingsPreferenceStore::defaultFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
        {
            SettingsPreferenceStore store(path);
            // Each row counts as damaged as a whole: even the truncated one, whose showAfter line
            // is valid, loads no entries, so a partly readable file is never half-loaded.
            QVERIFY(store.allEntries().isEmpty());
            QVERIFY(!store.boolValue(QStringLiteral("showAfter")));
            // Writing after damage must start a new file, which the reopen below checks.
            store.setBool(QStringLiteral("rateUsShown"), true);
        }
        const QStringList aside = corruptCopies(path);
        QCOMPARE(aside.size(), 1);
        // Exactly one copy is set aside, and it holds the damaged bytes unchanged.
        QCOMPARE(readFile(QFileInfo(path).dir().filePath(aside.at(0))), bytes);
        SettingsPreferenceStore reopened(path);
        QVERIFY(reopened.boolValue(QStringLiteral("rateUsShown")));
        // The new file holds only the key written after the damage, nothing salvaged from the old
        // bytes.
        QCOMPARE(reopened.allEntries().size(), 1);
    }

    // Two damaged files in a row must produce two differently named copies, so the second doesn't
    // overwrite the first.
    void secondDamageKeepsBothCopies()
    {
        TempDataDir dir;
        const QString path = SettingsPreferenceStore::defaultFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, QByteArray("first junk\n"));
        { SettingsPreferenceStore store(path); }
        writeFile(path, QByteArray("second junk\n"));
        { SettingsPreferenceStore store(path); }
        QCOMPARE(corruptCopies(path).size(), 2);
    }

    void writesReplaceTheFile()
    {
        // Each write goes to a new file renamed over the old one, so a crash
        // mid-write leaves the previous file whole.
        TempDataDir dir;
        const QString path = SettingsPreferenceStore::defaultFilePath();
        SettingsPreferenceStore store(path);
        store.setBool(QStringLiteral("showAfter"), true);
        // Taken after the first write; a rewrite in place would keep the same inode.
        const ino_t before = inodeOf(path);
        QVERIFY(before != 0);
        store.setData(QStringLiteral("fav"), QByteArray("[]"));
        const ino_t after = inodeOf(path);
        QVERIFY(after != 0);
        QVERIFY(after != before);
        // Hidden files are listed too, so a leftover dot-file temporary would be caught; only the
        // store file may remain.
        const QStringList leftovers = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList{QFileInfo(path).fileName()});
    }

    // --- Reachability -----------------------------------------------------------

    void ipv4Table_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("default via eth0")
            << kIpv4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0                                                                               \n"
                             "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0                                                                               \n"
            << true;
        // The default row follows another route, so the parser must scan every row, not just the
        // first.
        QTest::newRow("default via wlan after other routes")
            << kIpv4Header + "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                             "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
            << true;
        // A route with a non-zero destination is not a default, whatever its flags.
        QTest::newRow("only a local subnet") << kIpv4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                             << false;
        // A default through lo does not count as a way out.
        QTest::newRow("default on loopback") << kIpv4Header + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                                             << false;
        QTest::newRow("unreachable default (reject)")
            << kIpv4Header + "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n" << false;
        // `ip route add blackhole default`: no reject flag, but no device either.
        QTest::newRow("blackhole default")
            << kIpv4Header + "*\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0                                                                                  \n"
            << false;
        // A usable local subnet route doesn't make up for a default that leads nowhere.
        QTest::newRow("blackhole default beside a local subnet")
            << kIpv4Header + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                             "*\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
            << false;
        // Differs from the reachable first row only in the Flags column.
        QTest::newRow("default route down") << kIpv4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                                            << false;
        // The destination is zero but the mask isn't, so this is a narrower route; both must be
        // zero for a default.
        QTest::newRow("zero destination but not a default mask")
            << kIpv4Header + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n" << false;
        // Header-only, empty and garbage input all give false rather than an error.
        QTest::newRow("header only") << kIpv4Header << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense\n00000000 00000000\n") << false;
    }

    void ipv4Table()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, reachable);
        QCOMPARE(Reachability::ipv4TableHasDefaultRoute(table), reachable);
    }

    void ipv6Table_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("reachable");
        // The two lo rows: a host route, and an all-zero default that the row names call the
        // reject default; it is present, yet must not count.
        const QByteArray lo =
            "00000000000000000000000000000001 80 00000000000000000000000000000000 00 00000000000000000000000000000000 00000000 00000002 00000000 80200001       lo\n"
            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
        const QByteArray link =
            "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";
        // Rows are space-separated with the device name last, padded on the left to a fixed width.
        QTest::newRow("IPv6-only default via eth0")
            << link + "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 00000400 00000002 00000000 00450003     eth0\n" + lo
            << true;
        QTest::newRow("only loopback and the reject default") << lo << false;
        // A blackhole, unreachable or prohibit default as the kernel lists it.
        QTest::newRow("blackhole default")
            << link + "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 00000400 00000001 00000000 00200200       lo\n"
            << false;
        QTest::newRow("link-local only") << link + lo << false;
        // Same as the reachable default row except for its last hex field before the device.
        QTest::newRow("default route down")
            << QByteArray("00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 00000400 00000002 00000000 00450002     eth0\n")
            << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void ipv6Table()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, reachable);
        QCOMPARE(Reachability::ipv6TableHasDefaultRoute(table), reachable);
    }

    void reachabilityOfThisMachineAnswers()
    {
        // Whatever this machine's routes are, reading them must not fail.
        const bool v4 = Reachability::ipv4TableHasDefaultRoute(readFile(QStringLiteral("/proc/net/route")));
        // readFile yields an empty array if a table is missing, so that family just counts as
        // unreachable here.
        const bool v6 = Reachability::ipv6TableHasDefaultRoute(readFile(QStringLiteral("/proc/net/ipv6_route")));
        // Pins the live check to the two parsers: hasNetworkConnection must equal parsing both
        // /proc tables and OR-ing the results.
        QCOMPARE(Reachability::hasNetworkConnection(), v4 || v6);
    }

    // --- AppConfig ----------------------------------------------------------------

    void validate_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("valid");
        // Any non-empty key; the rows vary only the URL except the missing-key row.
        const QString key = QStringLiteral("0123456789abcdefghijklmn");
        QTest::newRow("https") << QStringLiteral("https://directory.example.org/API/") << key << true;
        QTest::newRow("http 127.0.0.1") << QStringLiteral("http://127.0.0.1:8470/API/") << key << true;
        QTest::newRow("http localhost") << QStringLiteral("http://localhost:8470/API/") << key << true;
        QTest::newRow("http [::1]") << QStringLiteral("http://[::1]:8470/API/") << key << true;
        QTest::newRow("http non-loopback") << QStringLiteral("http://directory.example.org/API/") << key << false;
        QTest::newRow("http private address") << QStringLiteral("http://192.168.1.2/API/") << key << false;
        QTest::newRow("http loopback look-alike") << QStringLiteral("http://127.0.0.1.example.org/API/") << key << false;
        // The base must be absolute, use http or https, end in a slash and carry no query.
        QTest::newRow("missing trailing slash") << QStringLiteral("https://directory.example.org/API") << key << false;
        QTest::newRow("missing key") << QStringLiteral("https://directory.example.org/API/") << QString() << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://directory.example.org/API/") << key << false;
        QTest::newRow("relative") << QStringLiteral("/API/") << key << false;
        QTest::newRow("query") << QStringLiteral("https://directory.example.org/API/?x=1") << key << false;
    }

    void validate()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, apiKey);
        QFETCH(bool, valid);
        AppConfig config;
        config.apiBaseUrl = QUrl(baseUrl);
        config.apiKey = apiKey;
        // validate returns an empty string when the config is valid, otherwise the reason, which
        // QVERIFY2 prints on failure.
        const QString why = config.validate();
        QVERIFY2(why.isEmpty() == valid, qPrintable(why));
    }

    void configFileAndEnvironment()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("talvex.conf"));
        writeFile(file, "[talvex]\n"
                        "apiBaseUrl=https://file.example.org/API/\n"
                        "apiKey=\"from,file\"\n"
                        "termsUrl=https://file.example.org/terms\n");
        const QByteArray filePath = file.toUtf8();
        // Points load at the temporary file for the whole test; the inner blocks change the other
        // two variables only within their own scope.
        EnvOverride configPath("TALVEX_CONFIG", &filePath);

        {
            EnvOverride base("TALVEX_API_BASE_URL", nullptr);
            EnvOverride key("TALVEX_API_KEY", nullptr);
            const AppConfig c = AppConfig::load();
            QCOMPARE(c.apiBaseUrl, QUrl(QStringLiteral("https://file.example.org/API/")));
            QCOMPARE(c.apiKey, QStringLiteral("from,file"));
            QCOMPARE(c.termsUrl, QStringLiteral("https://file.example.org/terms"));
            QVERIFY(c.validate().isEmpty());
        }
        {
            const QByteArray envBase("http://127.0.0.1:9/API/");
            const QByteArray envKey("from-env");
            EnvOverride base("TALVEX_API_BASE_URL", &envBase);
            EnvOverride key("TALVEX_API_KEY", &envKey);
            const AppConfig c = AppConfig::load();
            QCOMPARE(c.apiBaseUrl, QUrl(QStringLiteral("http://127.0.0.1:9/API/")));
            QCOMPARE(c.apiKey, QStringLiteral("from-env"));
            // Environment variables override the base URL and key, but termsUrl, which has no
            // variable here, still comes from the file.
            QCOMPARE(c.termsUrl, QStringLiteral("https://file.example.org/terms"));
        }
        {
            // An empty key in the environment still wins, and is refused.
            const QByteArray empty;
            EnvOverride key("TALVEX_API_KEY", &empty);
            const AppConfig c = AppConfig::load();
            QVERIFY(c.apiKey.isEmpty());
            QVERIFY(!c.validate().isEmpty());
        }
    }

    void unquotedCommasInConfigValues()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("commas.conf"));
        // Unquoted commas must not split a value into a list, as a plain QSettings INI read would.
        writeFile(file, "[talvex]\napiKey=abc,def\nwebsiteUrl=https://w.example.org/a,b\n");
        const AppConfig c = AppConfig::fromFile(file);
        QCOMPARE(c.apiKey, QStringLiteral("abc,def"));
        QCOMPARE(c.websiteUrl, QStringLiteral("https://w.example.org/a,b"));
    }

    void dataDirectory()
    {
        // Only compared as a path; nothing is created there.
        const QByteArray custom("/tmp/talvex-test-data-dir");
        {
            EnvOverride env("TALVEX_DATA_DIR", &custom);
            QCOMPARE(AppConfig::dataDirectory(), QString::fromUtf8(custom));
            // The variable is used verbatim, and the preferences file sits directly inside it as
            // preferences.ini.
            QCOMPARE(SettingsPreferenceStore::defaultFilePath(),
                     QStringLiteral("/tmp/talvex-test-data-dir/preferences.ini"));
        }
        {
            EnvOverride env("TALVEX_DATA_DIR", nullptr);
            // Without the variable, the fallback is a different directory with its own fixed last
            // component.
            QVERIFY(AppConfig::dataDirectory().endsWith(QStringLiteral("/talvex")));
            QVERIFY(AppConfig::dataDirectory() != QString::fromUtf8(custom));
        }
        TempDataDir temp;
        // TempDataDir redirects dataDirectory to its own path, which every store test above relies
        // on.
        QCOMPARE(AppConfig::dataDirectory(), temp.path());
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_core.moc"
