#include "icecastpublisher.h"

#include "icecastsource.h"
#include "streammount.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

IcecastPublisher::IcecastPublisher(const QUrl &server, const QByteArray &password, QTextStream &out, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_password(password)
    , m_out(out)
{
}

QString IcecastPublisher::mountPath(qint64 feedId)
{
    return QStringLiteral("/feed-%1.mp3").arg(feedId);
}

bool IcecastPublisher::readPassword(const QString &path, QByteArray *password, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the Icecast source password file %1: %2").arg(path, f.errorString());
        return false;
    }
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *error = QStringLiteral("the Icecast source password file %1 is empty").arg(path);
        return false;
    }
    *password = line;
    if (f.permissions() & (QFile::ReadGroup | QFile::ReadOther))
        QTextStream(stderr) << "talvex-directory: warning: " << path
                            << " is readable by other users; make it mode 600" << Qt::endl;
    return true;
}

int IcecastPublisher::publish(const QString &audioDirectory, QString *error)
{
    static const QRegularExpression name(QStringLiteral("^feed-([1-9][0-9]{0,17})\\.mp3$"));
    const QStringList files = QDir(audioDirectory).entryList({QStringLiteral("feed-*.mp3")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const auto m = name.match(file);
        if (!m.hasMatch())
            continue;
        auto audio = std::make_shared<StreamMount>();
        if (!audio->load(QDir(audioDirectory).filePath(file), error) || audio->frameCount() == 0) {
            if (error->isEmpty())
                *error = QStringLiteral("no MP3 frames");
            *error = file + QStringLiteral(": ") + *error;
            return -1;
        }
        auto *source = new IcecastSource(m_server, mountPath(m.captured(1).toLongLong()), audio, m_password, this);
        connect(source, &IcecastSource::liveChanged, this, [this, source](bool live) {
            m_out << "talvex-directory: Icecast mount " << source->mountPath() << (live ? " is live" : " was lost")
                  << Qt::endl;
        });
        m_sources.append(source);
        source->start();
    }
    return int(m_sources.size());
}
