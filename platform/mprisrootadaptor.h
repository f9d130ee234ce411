/*
 * Declares the org.mpris.MediaPlayer2 root interface. Every property answers a fixed value, so
 * desktops see a player named Talvex that has no track list, accepts http and https streams as
 * MPEG or AAC audio, and whose Raise and Quit do nothing.
 */
#pragma once

#include "core/applicationid.h"

#include <QDBusAbstractAdaptor>
#include <QString>
#include <QStringList>

class MprisNowPlaying;

// The org.mpris.MediaPlayer2 interface: who the player is. Talvex cannot be
// raised or quit from the desktop's media controls.
class MprisRootAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisNowPlaying *owner);

    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Talvex"); }
    // Per MPRIS, the name of the app's installed .desktop file without its extension, taken from
    // ApplicationId.
    QString desktopEntry() const { return QString::fromLatin1(ApplicationId::id); }
    // The same two schemes that openUri passes on to the handler; any other scheme gets
    // InvalidArgs.
    QStringList supportedUriSchemes() const { return {QStringLiteral("http"), QStringLiteral("https")}; }
    QStringList supportedMimeTypes() const
    {
        return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/aac")};
    }

public Q_SLOTS:
    // Both do nothing: CanRaise and CanQuit are false.
    void Raise() {}
    void Quit() {}
};
