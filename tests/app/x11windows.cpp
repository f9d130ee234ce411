/*
 * Finds a viewable top-level X window by its UTF-8 _NET_WM_NAME title and asks it to close with a
 * WM_DELETE_WINDOW client message, as a window manager's close button does. closeWindowTitled
 * opens its own display connection and installs an error handler that swallows X errors. It then
 * calls findTitled every 50 ms until a match appears or the deadline passes. findTitled looks only
 * at the root's direct children and reads each title through titleOf, and both free what Xlib
 * hands back.
 */
#include "x11windows.h"

#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Returns instead of acting like Xlib's default handler, which exits the process on an error such
// as a bad window.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window may be gone by the time it is read
}

// Reads up to 1024 32-bit units, asking for type UTF8_STRING. A failed read, or one of another
// type or format, yields an empty title, so an untitled window matches only when the wanted title
// is empty.
QString titleOf(Display *display, Window window, Atom netWmName, Atom utf8)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && type == utf8 && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
    // Freed on every path where Xlib set it, including the type-mismatch path that leaves the
    // title empty.
    if (data)
        XFree(data);
    return title;
}

// The mapped windows under the root (no window manager reparents them here).
Window findTitled(Display *display, const QString &wanted)
{
    // Both atoms are interned once per scan rather than once per child.
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // A failed tree query counts as not found, so the caller keeps polling until its deadline.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists children bottom to top, so the first viewable match wins: with two windows
    // of the same title, the lowest one is chosen.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && titleOf(display, children[i], netWmName, utf8) == wanted)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

namespace X11Windows {

bool closeWindowTitled(const QByteArray &displayName, const QString &title, int timeoutMs, QString *error)
{
    Display *display = XOpenDisplay(displayName.constData());
    if (!display) {
        *error = QStringLiteral("cannot open X display %1").arg(QString::fromLatin1(displayName));
        return false;
    }
    XSetErrorHandler(ignoreErrors);
    Window window = 0;
    // A negative timeoutMs makes QDeadlineTimer never expire, so the loop would then poll until a
    // window appears.
    QDeadlineTimer deadline(timeoutMs);
    // The scan runs before the deadline is checked, so even a timeoutMs of 0 gets one scan.
    while (!(window = findTitled(display, title)) && !deadline.hasExpired())
        QThread::msleep(50);
    if (window) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // data.l[0] names the protocol and data.l[1] carries the timestamp, the layout
        // WM_PROTOCOLS messages use.
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        // Flushes the sent event to the server before the connection is closed below.
        XSync(display, False);
    } else {
        *error = QStringLiteral("no window titled \"%1\" appeared in %2 ms").arg(title).arg(timeoutMs);
    }
    XCloseDisplay(display);
    return window != 0;
}

} // namespace X11Windows
