#pragma once

#include "core/alertpresenter.h"
#include "directory/browsecountyfeed.h"
#include "directory/countrylist.h"
#include "directory/countylist.h"
#include "directory/feed.h"
#include "directory/statelist.h"

#include <QList>
#include <QStringList>

#include <optional>

struct HttpResponse;

// The two columns of the live-feed count answer, in array order.
struct LiveFeedCounts
{
    QStringList feed;
    QStringList countryName;
};

// What the answer for the feeds of a county asks the screen to do.
struct CountyFeedsAnswer
{
    enum class Outcome {
        NoBody,       // nothing arrived: nothing more to do
        NothingFound, // the body did not decode: present `alert`, keep the list
        Feeds,        // `feeds` decoded (possibly empty)
    };
    Outcome outcome = Outcome::NoBody;
    QList<Feed> feeds;
    std::optional<Alert> alert;
};

// Readers of the directory's answers, one per endpoint, for the screens'
// completion handlers. Each writes the fixed console line of its failure and
// returns what the screen copies into its columns; nothing (std::nullopt)
// means the screen changes nothing. Status codes are never looked at.
namespace DirectoryAnswers {

// "Error fetching featured courses: " + the client's error description.
void reportFetchError(const HttpResponse &response);

// Nothing on a client error (console line) or when the value is not an array
// of objects (silently); objects missing a key or holding it as non-text add
// nothing to that column.
std::optional<LiveFeedCounts> readLiveFeedCounts(const HttpResponse &response);

// As readLiveFeedCounts, for the nine feed keys; no defaults are used: a
// key that is missing or not text gives empty text, in that feed only. An
// element without a text title is no feed and is left out.
std::optional<QList<Feed>> readTop100(const HttpResponse &response);

// Records on success: a client error prints the fetch error line, an
// undecodable body prints "error radio info"; a success without a body
// (204/205) gives nothing.
std::optional<QList<countryList>> readCountries(const HttpResponse &response);

// Body records: the client's result is not examined. No body gives nothing;
// an undecodable body prints "json decode error" and gives an empty list, so
// the screen still moves on to its (empty) level.
std::optional<QList<StateList>> readStates(const HttpResponse &response);
std::optional<QList<CountyList>> readCounties(const HttpResponse &response);

// Body records: no body -> NoBody; undecodable -> NothingFound with the
// "Nothing Found" alert; else the decoded feeds.
CountyFeedsAnswer readCountyFeeds(const HttpResponse &response);

// Records on success: a client error prints the fetch error line, an
// undecodable body prints "radio info error"; a success without a body gives
// nothing.
std::optional<QList<Feed>> readLocalFeeds(const HttpResponse &response);

// "Nothing Found" / "No feed found for this!" with one "ok" action that only
// closes it.
Alert nothingFoundAlert();

} // namespace DirectoryAnswers
