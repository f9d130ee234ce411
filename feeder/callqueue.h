#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFile;

// The calls waiting for the directory, on disk, oldest first: nothing
// captured is lost while the directory cannot be reached, nor when the
// feeder is killed. Each call is one file in `queue/` (a header line, the
// form's text fields as one line of JSON, then the MP3). The call being
// heard grows under a name the uploader does not take (".open-…"); when it
// ends the file is synced and only then renamed into place, so a queued
// call is always whole. A call the feeder was killed in the middle of is
// queued by the next open() with what it holds. A call leaves the queue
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

    ~CallQueue();

    // Creates the folders, queues the calls a killed feeder was writing and
    // drops what it left half written otherwise.
    bool open(QString *error);

    // The call being heard: begun with its fields, its MP3 appended as it
    // is encoded, then queued (commit: synced, renamed into place; returns
    // its name) or dropped. One at a time.
    bool beginCall(const QMap<QString, QString> &fields, QString *error);
    bool appendAudio(const QByteArray &mp3, QString *error);
    QString commitCall(QString *error);
    void discardCall();
    bool callOpen() const { return m_open != nullptr; }

    // A whole call at once (begin, append, commit); returns its name, empty
    // on failure (`error` says why).
    QString enqueue(const QMap<QString, QString> &fields, const QByteArray &audio, QString *error);

    // The calls waiting, oldest first.
    QStringList pending() const;
    std::optional<Call> read(const QString &name, QString *error) const;
    bool remove(const QString &name);
    bool reject(const QString &name, const QString &reason);

    QString queueDir() const { return m_queueDir; }
    QString rejectedDir() const { return m_rejectedDir; }

private:
    void recoverOpenCalls();

    QString m_queueDir;
    QString m_rejectedDir;
    qint64 m_nextNumber = 1;
    std::unique_ptr<QFile> m_open;
    QString m_openName; // the name it gets in the queue
};
