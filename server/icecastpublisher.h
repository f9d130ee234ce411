#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class IcecastSource;
class QTextStream;

// Publishes every feed-<id>.mp3 of the audio folder as the Icecast mount
// /feed-<id>.mp3, where the directory's feed URLs point when it runs with
// --icecast. The source password is read from a file and kept only in
// memory; it is never printed.
class IcecastPublisher : public QObject
{
    Q_OBJECT
public:
    IcecastPublisher(const QUrl &server, const QByteArray &password, QTextStream &out, QObject *parent = nullptr);

    // Starts a source for each clip; returns how many there are.
    int publish(const QString &audioDirectory, QString *error);

    static QString mountPath(qint64 feedId);
    // Reads the password: the first line of the file, without its line end.
    static bool readPassword(const QString &path, QByteArray *password, QString *error);

private:
    QUrl m_server;
    QByteArray m_password;
    QTextStream &m_out;
    QList<IcecastSource *> m_sources;
};
