/*
 * Keeps the call queue on disk. Each call is first written under a hidden `.open-` name in queue/
 * and flushed as audio arrives. It is then fsynced and renamed to its `.call` name, and the
 * directory is synced after every rename or unlink. beginCall, appendAudio and then commitCall or
 * discardCall handle one call at a time, and enqueue chains them. open() must run first: it
 * creates the folders, queues or drops leftover open files, and sets the next number above every
 * name in queue/ and rejected/.
 */
#include "feeder/callqueue.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every call file starts with this exact line; read() and recoverOpenCalls() refuse a file that
// does not, and the JSON fields begin right after it.
const QByteArray kHeader = QByteArrayLiteral("TALVEX-CALL 1\n");
const QString kSuffix = QStringLiteral(".call");
// The leading dot makes the file hidden on Unix, so pending() skips it even though its name also
// ends in .call; recoverOpenCalls() asks for hidden files to find it.
const QString kOpen = QStringLiteral(".open-");

// Makes a rename or an unlink in `dir` survive a crash of the machine.
bool syncDir(const QString &dir)
{
    // fsync on a directory's descriptor commits its entries, the names a rename or unlink changed.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeDurably(const QString &path, const QByteArray &data, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    // flush() only hands QFile's buffer to the kernel; fsync on the descriptor is what puts the
    // bytes on the disk. A partial file is removed on failure.
    if (file.write(data) != data.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        *error = file.errorString();
        file.close();
        QFile::remove(path);
        return false;
    }
    file.close();
    return true;
}

// rename() within one file system is atomic: the target is either the old file or the whole new
// one. Both parent directories are synced so the new name and the old one's removal both persist.
bool renameDurably(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    syncDir(QFileInfo(to).absolutePath());
    if (QFileInfo(from).absolutePath() != QFileInfo(to).absolutePath())
        syncDir(QFileInfo(from).absolutePath());
    return true;
}

// The number is everything before the first '-': "0000000042-…" gives 42, and a name without a
// leading number gives 0.
qint64 numberOf(const QString &name)
{
    return name.section(QLatin1Char('-'), 0, 0).toLongLong();
}

} // namespace

CallQueue::CallQueue(const QString &root)
    : m_queueDir(QDir(root).filePath(QStringLiteral("queue")))
    , m_rejectedDir(QDir(root).filePath(QStringLiteral("rejected")))
{
}

bool CallQueue::open(QString *error)
{
    for (const QString &dir : {m_queueDir, m_rejectedDir}) {
        if (!QDir().mkpath(dir)) {
            *error = QStringLiteral("cannot create %1").arg(dir);
            return false;
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Runs before the numbering scan, so recovered calls, which keep their numbers, count toward
    // the next one.
    recoverOpenCalls();
    // Numbers go on from the highest ever used that is still on disk, so a
    // new call never sorts before an older one.
    QStringList all = pending();
    all += QDir(m_rejectedDir).entryList({QLatin1Char('*') + kSuffix}, QDir::Files);
    for (const QString &name : all)
        m_nextNumber = std::max(m_nextNumber, numberOf(name) + 1);
    return true;
}

CallQueue::~CallQueue()
{
    // A call still open stays as it is: the next open() queues it.
    if (m_open)
        m_open->close();
}

bool CallQueue::beginCall(const QMap<QString, QString> &fields, QString *error)
{
    discardCall();
    QJsonObject json;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        json.insert(it.key(), it.value());
    // Zero-padded to ten digits so names sort by number as text: number 7 gives "0000000007-" plus
    // the UTC time the call began.
    m_openName = QStringLiteral("%1-%2%3")
                     .arg(m_nextNumber++, 10, 10, QLatin1Char('0'))
                     .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")), kSuffix);
    m_open = std::make_unique<QFile>(QDir(m_queueDir).filePath(kOpen + m_openName));
    if (!m_open->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_open->errorString();
        m_open.reset();
        return false;
    }
    QByteArray head = kHeader;
    head += QJsonDocument(json).toJson(QJsonDocument::Compact);
    head += '\n';
    return appendAudio(head, error);
}

bool CallQueue::appendAudio(const QByteArray &mp3, QString *error)
{
    if (!m_open) {
        *error = QStringLiteral("no call is open");
        return false;
    }
    // Unbuffered by us: what is written is the kernel's, and survives the
    // process being killed.
    if (m_open->write(mp3) != mp3.size() || !m_open->flush()) {
        *error = m_open->errorString();
        return false;
    }
    return true;
}

// The data is fsynced before the rename, so a name without the `.open-` prefix only ever points to
// a complete file. If the sync or rename fails, the file keeps its open name for the next open()
// to recover.
QString CallQueue::commitCall(QString *error)
{
    if (!m_open) {
        *error = QStringLiteral("no call is open");
        return {};
    }
    const QString from = m_open->fileName();
    const bool synced = m_open->flush() && ::fsync(m_open->handle()) == 0;
    m_open->close();
    m_open.reset();
    if (!synced) {
        *error = QStringLiteral("cannot write %1 to the disk").arg(from);
        return {};
    }
    if (!renameDurably(from, QDir(m_queueDir).filePath(m_openName), error))
        return {};
    return m_openName;
}

void CallQueue::discardCall()
{
    if (!m_open)
        return;
    m_open->close();
    m_open->remove();
    m_open.reset();
}

void CallQueue::recoverOpenCalls()
{
    QDir queue(m_queueDir);
    for (const QString &open : queue.entryList({kOpen + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        QFile file(queue.filePath(open));
        bool whole = false;
        if (file.open(QIODevice::ReadOnly)) {
            // Only the first 64 KiB is read, enough for the header and field line; a field line
            // longer than that is not found and the file is dropped.
            const QByteArray head = file.read(64 * 1024);
            const qsizetype fieldsEnd = head.indexOf('\n', kHeader.size());
            // Its fields and some audio: a call cut short, still a call.
            whole = head.startsWith(kHeader) && fieldsEnd > 0 && file.size() > fieldsEnd + 1
                && QJsonDocument::fromJson(head.mid(kHeader.size(), fieldsEnd - kHeader.size())).isObject();
            if (whole)
                ::fsync(file.handle());
            file.close();
        }
        QString error;
        // A file without valid fields or without audio after them is deleted, as is one that
        // cannot be renamed.
        if (!whole || !renameDurably(file.fileName(), queue.filePath(open.mid(kOpen.size())), &error))
            queue.remove(open);
    }
}

QString CallQueue::enqueue(const QMap<QString, QString> &fields, const QByteArray &audio, QString *error)
{
    if (!beginCall(fields, error) || !appendAudio(audio, error)) {
        discardCall();
        return {};
    }
    return commitCall(error);
}

// Sorted by name, which the zero-padded number makes oldest first; hidden open calls are not
// listed.
QStringList CallQueue::pending() const
{
    return QDir(m_queueDir).entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
}

// Reads the whole file. The fields are the JSON line after the header, and everything after its
// newline is the MP3. A non-string JSON value becomes an empty string.
std::optional<CallQueue::Call> CallQueue::read(const QString &name, QString *error) const
{
    QFile file(QDir(m_queueDir).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    const qsizetype fieldsEnd = data.indexOf('\n', kHeader.size());
    if (!data.startsWith(kHeader) || fieldsEnd < 0) {
        *error = QStringLiteral("not a queued call");
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(data.mid(kHeader.size(), fieldsEnd - kHeader.size()), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("its fields do not read: %1").arg(parse.errorString());
        return std::nullopt;
    }
    Call call;
    call.name = name;
    const QJsonObject json = doc.object();
    for (auto it = json.begin(); it != json.end(); ++it)
        call.fields.insert(it.key(), it.value().toString());
    call.audio = data.mid(fieldsEnd + 1);
    return call;
}

bool CallQueue::remove(const QString &name)
{
    if (!QFile::remove(QDir(m_queueDir).filePath(name)))
        return false;
    syncDir(m_queueDir);
    return true;
}

// The call keeps its name in rejected/, beside `<name>.txt` holding the reason; only the rename's
// result is returned.
bool CallQueue::reject(const QString &name, const QString &reason)
{
    QString error;
    const QString base = QDir(m_rejectedDir).filePath(name);
    // The reason first: a call in rejected/ always says why it is there.
    writeDurably(base + QStringLiteral(".txt"), reason.toUtf8() + '\n', &error);
    return renameDurably(QDir(m_queueDir).filePath(name), base, &error);
}
