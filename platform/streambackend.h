#pragma once

#include <memory>

class StreamPlayer;
class StreamPlayerItem;

// Makes stream players. The real one plays through our own GStreamer
// pipeline; screen tests use FakeStreamBackend. Injected into whatever
// starts streams.
class StreamBackend
{
public:
    virtual ~StreamBackend() = default;

    // A new player on `item`. It starts loading the item at once (the item's
    // status reports the outcome) but plays only when asked.
    virtual std::unique_ptr<StreamPlayer> createPlayer(std::shared_ptr<StreamPlayerItem> item) = 0;
};
