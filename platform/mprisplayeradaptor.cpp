/*
 * Answers the org.mpris.MediaPlayer2.Player interface by forwarding each property read, the Volume
 * write and each method to the owning MprisNowPlaying, which holds the state and runs the
 * handlers. Only OpenUri does more than forward: it turns the owner's refusal into a D-Bus error
 * reply to the caller.
 */
#include "platform/mprisplayeradaptor.h"

#include "platform/mprisnowplaying.h"

#include <QDBusError>

// The owner is the QObject parent, so the adaptor is deleted with it and is exported wherever the
// owner's object is registered.
MprisPlayerAdaptor::MprisPlayerAdaptor(MprisNowPlaying *owner)
    : QDBusAbstractAdaptor(owner)
    , m_owner(owner)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_owner->playbackStatusText();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_owner->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_owner->volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    m_owner->setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_owner->positionMicroseconds();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_owner->canPlay();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_owner->canSeek();
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    m_owner->seekBy(offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    // Only the object path's text reaches the owner, which compares it with its own trackId.
    m_owner->setPosition(trackId.path(), position);
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_owner->canPause();
}

void MprisPlayerAdaptor::Play()
{
    m_owner->play();
}

void MprisPlayerAdaptor::Pause()
{
    m_owner->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_owner->playPause();
}

void MprisPlayerAdaptor::Stop()
{
    m_owner->stop();
}

void MprisPlayerAdaptor::OpenUri(const QString &uri, const QDBusMessage &message)
{
    QDBusMessage error;
    // Opened returns without sending anything, so Qt D-Bus sends the usual empty reply. The other
    // two results build an error reply to the incoming message: InvalidArgs naming the refused
    // URI, or NotSupported when no handler is set.
    switch (m_owner->openUri(uri)) {
    case MprisNowPlaying::OpenUriResult::Opened:
        return;
    case MprisNowPlaying::OpenUriResult::NotHttp:
        error = message.createErrorReply(QDBusError::InvalidArgs,
                                         QStringLiteral("Only http and https streams can be opened: ") + uri);
        break;
    case MprisNowPlaying::OpenUriResult::NoHandler:
        error = message.createErrorReply(QDBusError::NotSupported,
                                         QStringLiteral("Opening streams is not available"));
        break;
    }
    // The error goes instead of the empty reply.
    message.setDelayedReply(true);
    m_owner->bus().send(error);
}
