#pragma once

#include "library/feedrecord.h"

// One feed the user marked as a favourite, kept under the "fav" preference
// key. A type of its own so a favourite can never be stored among the recents.
struct Favourite : FeedRecord
{
    Favourite() = default;
    explicit Favourite(const FeedRecord &fields)
        : FeedRecord(fields)
    {}
    bool operator==(const Favourite &) const = default;
};
