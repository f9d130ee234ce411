#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

class CallStreamHub;
class DirectoryStorage;
class IcecastSource;
class QTextStream;
class QTimer;

// Publishes every feed-<id>.mp3 of the audio folder, and every feed made of
// uploaded calls, as the Icecast mount /feed-<id>.mp3, where the
// directory's feed URLs point when it runs with --icecast. Feeds made of
// calls are looked for in the storage every few seconds, so a feed that
// another instance made goes on air too; where several instances publish,
// Icecast gives each mount to one of them and the others stand by. The
// source password is read from a file and kept only in memory; it is never
// printed.
class IcecastPublisher : public QObject
{
    Q_OBJECT
public:
    IcecastPublisher(const QUrl &server, const QByteArray &password, QTextStream &out, QObject *parent = nullptr);
    ~IcecastPublisher() override;

    // Starts a source for each clip; returns how many there are.
    int publish(const QString &audioDirectory, QString *error);
    // Publishes the feeds made of calls, now and as they appear or go.
    void publishCallFeeds(DirectoryStorage &db, CallStreamHub &hub);
    // A call was stored for the feed: a new feed goes on air at once.
    void callStored(qint64 feedId);

    static constexpr int kScanMs = 3000;

    static QString mountPath(qint64 feedId);
    // Reads the password: the first line of the file, without its line end.
    static bool readPassword(const QString &path, QByteArray *password, QString *error);

private:
    void addSource(IcecastSource *source);
    void scanCallFeeds();

    QUrl m_server;
    QByteArray m_password;
    QTextStream &m_out;
    QList<IcecastSource *> m_sources;
    DirectoryStorage *m_db = nullptr;
    CallStreamHub *m_hub = nullptr;
    QTimer *m_scan = nullptr;
    QHash<qint64, IcecastSource *> m_callSources;
};
