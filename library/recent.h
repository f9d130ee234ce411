#pragma once

#include "library/feedrecord.h"

// One recently played feed, kept under the "recent" preference key. A type
// of its own so a recent can never be stored among the favourites.
struct Recent : FeedRecord
{
    Recent() = default;
    explicit Recent(const FeedRecord &fields)
        : FeedRecord(fields)
    {}
    bool operator==(const Recent &) const = default;
};
