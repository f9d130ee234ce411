#pragma once

#include <QByteArray>
#include <QString>

class MultipartForm;

// One call as a recorder posts it, read from either form: the field-per-
// value form of /api/call-upload (key, audio, dateTime or timestamp,
// system, talkgroup, labels...) or trunk-recorder's form of
// /api/trunk-recorder-call-upload (key, system, audio and a "meta" JSON
// file). Reading checks every field; the audio itself is checked later.
struct CallUpload
{
    QString key;
    QByteArray audio;
    QString audioName;
    qint64 startMs = 0;
    qint64 system = 0;
    qint64 talkgroup = 0;
    qint64 frequency = 0;
    qint64 source = 0;
    QString systemLabel;
    QString talkgroupLabel;
    QString talkgroupGroup;
    QString talkgroupTag;

    enum class Form { Fields, TrunkRecorder };
    // False with the reason for the uploader when a field is missing or wrong.
    static bool read(const MultipartForm &form, Form kind, CallUpload *out, QString *error);
    // A time as recorders send it: Unix seconds (with or without a
    // fraction) or an ISO 8601 date and time; -1 when it is neither.
    static qint64 parseTime(const QString &text);
};
