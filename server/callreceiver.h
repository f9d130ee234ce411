#pragma once

#include "directorystorage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

struct HttpRequest;

// Takes the calls that recorders upload: checks the uploader's key and
// scope, its size and rate limits and the audio, stores the call (making
// the talkgroup's feed on its first call) and says so in a short text, as
// the servers these recorders were written for answer. The key is never
// written anywhere.
class CallReceiver : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxAudioBytes = 8 * 1024 * 1024; // per call, for uploaders without their own
        double rate = 10;                       // uploads per second per uploader
        RetentionDefaults retention;
    };
    struct Answer
    {
        int status = 200;
        QByteArray text;
    };

    CallReceiver(DirectoryStorage &db, const Limits &limits, QObject *parent = nullptr);

    // Every feed's calls past their days are dropped at start and then
    // every kExpiryMinutes, so feeds that stopped receiving calls age too.
    static constexpr int kExpiryMinutes = 10;
    static bool isUploadPath(const QByteArray &path);
    Answer handle(const HttpRequest &request);

Q_SIGNALS:
    // A call was stored and is ready to be streamed.
    void callStored(qint64 feedId);

private:
    bool takeToken(const UploaderRow &uploader);
    void expire();

    struct Bucket
    {
        double tokens = 0;
        qint64 lastMs = -1;
    };

    DirectoryStorage &m_db;
    Limits m_limits;
    QElapsedTimer m_clock;
    QHash<qint64, Bucket> m_buckets;
};
