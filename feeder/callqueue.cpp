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

const QByteArray kHeader = QByteArrayLiteral("TALVEX-CALL 1\n");
const QString kSuffix = QStringLiteral(".call");
const QString kIncoming = QStringLiteral(".incoming-");

// Makes a rename or an unlink in `dir` survive a crash of the machine.
bool syncDir(const QString &dir)
{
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
    if (file.write(data) != data.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        *error = file.errorString();
        file.close();
        QFile::remove(path);
        return false;
    }
    file.close();
    return true;
}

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
    QDir queue(m_queueDir);
    for (const QString &stale : queue.entryList({kIncoming + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        queue.remove(stale);
    // Numbers go on from the highest ever used that is still on disk, so a
    // new call never sorts before an older one.
    QStringList all = pending();
    all += QDir(m_rejectedDir).entryList({QLatin1Char('*') + kSuffix}, QDir::Files);
    for (const QString &name : all)
        m_nextNumber = std::max(m_nextNumber, numberOf(name) + 1);
    return true;
}

QString CallQueue::enqueue(const QMap<QString, QString> &fields, const QByteArray &audio, QString *error)
{
    QJsonObject json;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        json.insert(it.key(), it.value());
    QByteArray data = kHeader;
    data += QJsonDocument(json).toJson(QJsonDocument::Compact);
    data += '\n';
    data += audio;

    const QString name = QStringLiteral("%1-%2%3")
                             .arg(m_nextNumber++, 10, 10, QLatin1Char('0'))
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")), kSuffix);
    const QString incoming = QDir(m_queueDir).filePath(kIncoming + name);
    if (!writeDurably(incoming, data, error))
        return {};
    if (!renameDurably(incoming, QDir(m_queueDir).filePath(name), error)) {
        QFile::remove(incoming);
        return {};
    }
    return name;
}

QStringList CallQueue::pending() const
{
    return QDir(m_queueDir).entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
}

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

bool CallQueue::reject(const QString &name, const QString &reason)
{
    QString error;
    const QString base = QDir(m_rejectedDir).filePath(name);
    // The reason first: a call in rejected/ always says why it is there.
    writeDurably(base + QStringLiteral(".txt"), reason.toUtf8() + '\n', &error);
    return renameDurably(QDir(m_queueDir).filePath(name), base, &error);
}
