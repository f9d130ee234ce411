#pragma once

#include "core/alertpresenter.h"

#include <QString>

// What stopping a recording gave: the saved file or why there is none, and
// the alert the player screen shows for it.
struct RecordingResult
{
    enum class Status {
        Saved,           // the MP3 file was written
        NotRecording,    // stop without a running recording
        NoAudio,         // the input delivered nothing to encode
        CaptureFailed,   // the microphone could not be opened
        NoDocumentsDirectory,
        WriteFailed,
    };

    Status status = Status::NotRecording;
    QString filePath; // set when Saved
    qint64 bytes = 0;
    QString errorString;

    bool ok() const { return status == Status::Saved; }
    // "Success" / "Saved to Storage" for a saved file; otherwise an alert
    // that says what went wrong. Its button prints its style name.
    Alert alert() const;
};
