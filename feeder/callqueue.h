#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The calls waiting for the directory, on disk, oldest first: nothing
// captured is lost while the directory cannot be reached, nor when the
// feeder is killed. Each call is one file in `queue/` (a header line, the
// form's text fields as one line of JSON, then the MP3), written under a
// temporary name, synced, and only then renamed into place, so a call is
// either whole in the queue or not there at all. A call leaves the queue
// when the directory took it (remove) or refused it for good (reject: it
// moves to `rejected/` with a text file saying why).
class CallQueue
{
public:
    struct Call
    {
        QString name; // the file's name in the queue
        QMap<QString, QString> fields;
        QByteArray audio;
    };

    explicit CallQueue(const QString &root);

    // Creates the folders and drops what a killed writer left half written.
    bool open(QString *error);

    // Stores a call durably; returns its name (empty on failure, `error`
    // says why).
    QString enqueue(const QMap<QString, QString> &fields, const QByteArray &audio, QString *error);

    // The calls waiting, oldest first.
    QStringList pending() const;
    std::optional<Call> read(const QString &name, QString *error) const;
    bool remove(const QString &name);
    bool reject(const QString &name, const QString &reason);

    QString queueDir() const { return m_queueDir; }
    QString rejectedDir() const { return m_rejectedDir; }

private:
    QString m_queueDir;
    QString m_rejectedDir;
    qint64 m_nextNumber = 1;
};
