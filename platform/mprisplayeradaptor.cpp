#include "platform/mprisplayeradaptor.h"

#include "platform/mprisnowplaying.h"

#include <QDBusError>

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

qlonglong MprisPlayerAdaptor::position() const
{
    return m_owner->positionMicroseconds();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_owner->canPlay();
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

void MprisPlayerAdaptor::OpenUri(const QString &uri)
{
    const MprisNowPlaying::OpenUriResult result = m_owner->openUri(uri);
    if (!calledFromDBus())
        return;
    switch (result) {
    case MprisNowPlaying::OpenUriResult::Opened:
        break;
    case MprisNowPlaying::OpenUriResult::NotHttp:
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("Only http and https streams can be opened: ") + uri);
        break;
    case MprisNowPlaying::OpenUriResult::NoHandler:
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Opening streams is not available"));
        break;
    }
}
