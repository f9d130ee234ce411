/*
 * Turns audio clips in a folder and feeds built from stored calls into Icecast sources, one per
 * mount. Clip sources are created once by publish() and kept in m_sources. Call-feed sources are
 * kept in m_callSources by feed id and are matched against the storage on a timer and after each
 * stored call. Every source goes through addSource(), which logs its live changes and starts it. A
 * clip with the same mount path as a call feed keeps that mount.
 */
#include "icecastpublisher.h"

#include "callstreamhub.h"
#include "directorystorage.h"
#include "icecastsource.h"
#include "streammount.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>

namespace {

// A feed's calls as its Icecast source sends them: the stream a listener
// of /stream/<id> hears, read while the source holds the mount.
class CallFeedAudio : public IcecastSource::Audio
{
public:
    // Holds the hub by reference, so the hub must outlive every source made with this audio.
    CallFeedAudio(CallStreamHub &hub, qint64 feedId)
        : m_hub(hub)
        , m_feedId(feedId)
    {
    }
    // 0 makes IcecastSource leave out the Ice-Bitrate header.
    int bitrateKbps() const override { return 0; } // each call's own
    qint64 leadUs() const override { return CallStreamHub::kLeadUs; }
    // A tap exists only between begin() and end(); nextFrame() dereferences it, so it may only be
    // called while the mount is held.
    void begin() override { m_tap = m_hub.openTap(m_feedId); }
    void end() override { m_tap.reset(); }
    QByteArray nextFrame(qint64 *durationUs) override { return m_tap->nextFrame(durationUs); }

private:
    CallStreamHub &m_hub;
    qint64 m_feedId;
    std::unique_ptr<CallStreamHub::Tap> m_tap;
};

} // namespace

// `out` is kept by reference and written on every live change, so it must outlive the publisher.
IcecastPublisher::IcecastPublisher(const QUrl &server, const QByteArray &password, QTextStream &out, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_password(password)
    , m_out(out)
{
}

IcecastPublisher::~IcecastPublisher() = default;

void IcecastPublisher::addSource(IcecastSource *source)
{
    // Captures the raw source pointer. The connection is dropped together with the source when it
    // is deleted, because the source is the sender.
    connect(source, &IcecastSource::liveChanged, this, [this, source](bool live) {
        m_out << "talvex-directory: Icecast mount " << source->mountPath() << (live ? " is live" : " was lost")
              << Qt::endl;
    });
    source->start();
}

void IcecastPublisher::publishCallFeeds(DirectoryStorage &db, CallStreamHub &hub)
{
    // Until this runs m_db is null, and callStored() does nothing.
    m_db = &db;
    m_hub = &hub;
    m_scan = new QTimer(this);
    m_scan->setInterval(kScanMs);
    connect(m_scan, &QTimer::timeout, this, &IcecastPublisher::scanCallFeeds);
    m_scan->start();
    // Scans once at once, so feeds go on air without waiting the first kScanMs.
    scanCallFeeds();
}

void IcecastPublisher::callStored(qint64 feedId)
{
    // Only a feed that has no source yet triggers a scan. Later calls to a known feed reach
    // listeners through its tap.
    if (m_db && !m_callSources.contains(feedId))
        scanCallFeeds();
}

void IcecastPublisher::scanCallFeeds()
{
    // The result of this first takeFailure() is thrown away. Only the one after callFeeds()
    // decides whether the scan goes on.
    m_db->takeFailure();
    const QList<ManagedFeed> feeds = m_db->callFeeds();
    if (m_db->takeFailure())
        return; // the storage is away: keep what is on air
    QSet<qint64> current;
    for (const ManagedFeed &f : feeds) {
        current.insert(f.id);
        if (m_callSources.contains(f.id))
            continue;
        const QString mount = mountPath(f.id);
        bool clip = false;
        // Compared with the clip sources that publish() started. A matching clip leaves the feed
        // without a call source on every scan.
        for (const IcecastSource *s : std::as_const(m_sources))
            clip = clip || s->mountPath() == mount;
        if (clip)
            continue; // the audio folder has a clip for this feed: it keeps the mount
        auto *source = new IcecastSource(m_server, mount, std::make_unique<CallFeedAudio>(*m_hub, f.id), f.title,
                                         m_password, this);
        m_callSources.insert(f.id, source);
        addSource(source);
    }
    // Removed feeds go off the air.
    for (auto it = m_callSources.begin(); it != m_callSources.end();) {
        if (current.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value()->isLive())
            m_out << "talvex-directory: Icecast mount " << it.value()->mountPath() << " ends (feed removed)"
                  << Qt::endl;
        delete it.value();
        it = m_callSources.erase(it);
    }
}

QString IcecastPublisher::mountPath(qint64 feedId)
{
    // Feed 42 gives "/feed-42.mp3", the same name publish() reads from the folder.
    return QStringLiteral("/feed-%1.mp3").arg(feedId);
}

bool IcecastPublisher::readPassword(const QString &path, QByteArray *password, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the Icecast source password file %1: %2").arg(path, f.errorString());
        return false;
    }
    // Reads at most 4096 bytes and stops at the first newline. Any trailing CR and LF bytes are
    // then removed, so both LF and CRLF files work.
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *error = QStringLiteral("the Icecast source password file %1 is empty").arg(path);
        return false;
    }
    *password = line;
    // Only a warning: the password is still returned and used.
    if (f.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        QTextStream(stderr) << "talvex-directory: warning: " << path
                            << " is readable by other users; make it mode 600" << Qt::endl;
    return true;
}

int IcecastPublisher::publish(const QString &audioDirectory, QString *error)
{
    // The first digit is 1-9 and there are at most 18 digits, so "feed-0.mp3" and leading zeros
    // are skipped and the id always fits a qint64.
    static const QRegularExpression name(QStringLiteral("^feed-([1-9][0-9]{0,17})\\.mp3$"));
    const QStringList files = QDir(audioDirectory).entryList({QStringLiteral("feed-*.mp3")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const auto m = name.match(file);
        if (!m.hasMatch())
            continue;
        auto audio = std::make_shared<StreamMount>();
        // A file with no frames counts as a failure. The error names the file and ends the whole
        // call with -1, and the sources started for earlier files stay running.
        if (!audio->load(QDir(audioDirectory).filePath(file), error) || audio->frameCount() == 0) {
            if (error->isEmpty())
                *error = QStringLiteral("no MP3 frames");
            *error = file + QStringLiteral(": ") + *error;
            return -1;
        }
        auto *source = new IcecastSource(m_server, mountPath(m.captured(1).toLongLong()), audio, m_password, this);
        m_sources.append(source);
        addSource(source);
    }
    // The count covers every clip source this publisher holds, including ones from earlier calls.
    return int(m_sources.size());
}
