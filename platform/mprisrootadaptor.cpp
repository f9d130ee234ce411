/*
 * Parents the root interface adaptor to the player, which owns it.
 */
#include "platform/mprisrootadaptor.h"

#include "platform/mprisnowplaying.h"

MprisRootAdaptor::MprisRootAdaptor(MprisNowPlaying *owner)
    : QDBusAbstractAdaptor(owner)
{
}
