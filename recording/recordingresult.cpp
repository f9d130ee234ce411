/*
 * Builds the alert shown after a recording stops. A saved file gets a fixed success text; anything
 * else gets a translated title with the result's error string. Both get one "OK" button.
 */
#include "recording/recordingresult.h"

#include "core/console.h"

#include <QCoreApplication>

Alert RecordingResult::alert() const
{
    Alert alert;
    if (ok()) {
        alert.title = QStringLiteral("Success");
        alert.message = QStringLiteral("Saved to Storage");
    } else {
        alert.title = QCoreApplication::translate("RecordingResult", "Recording Not Saved");
        alert.message = errorString;
    }
    alert.actions.append(AlertAction{QStringLiteral("OK"), AlertAction::Style::Default,
                                     [] { Console::print(QStringLiteral("default")); }});
    return alert;
}
