#pragma once

#include <QByteArray>
#include <QString>

// A person's view of an X server: which windows are up, and the close button
// of one. Kept apart from the tests because Xlib's macros clash with Qt's names.
namespace X11Windows {

// Waits up to `timeoutMs` for a mapped top-level window titled `title` on
// `display` (":N"), then asks it to close as a window manager's close button
// does (WM_DELETE_WINDOW). False, with `error` set, when none appeared.
bool closeWindowTitled(const QByteArray &display, const QString &title, int timeoutMs, QString *error);

} // namespace X11Windows
