// Decoding speed of the directory's feed answers: a generated answer of
// 10,000 feeds (the size of a large county list or a whole-region local
// search) decoded into browseCountyFeed records, as the Local and Browse
// lists do on the main thread.
#include "directory/browsecountyfeed.h"
#include "directory/countrylist.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {

// Every field is a JSON string, and most embed the index so that no two entries are alike.
QByteArray feedAnswer(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        const QByteArray n = QByteArray::number(i);
        // Latitude is "3", then i%10, then ".00", then the index: i=5 gives "35.005". Listener
        // counts cycle through 0–976.
        out += "{\"feedId\":\"" + n + "\",\"feedLatitude\":\"3" + QByteArray::number(i % 10) + ".00" + n
            + "\",\"feedListeners\":\"" + QByteArray::number(i % 977) + "\",\"feedLocation\":\"County " + n
            + ", TX\",\"feedLongitude\":\"-96.55" + n + "\",\"feedTitle\":\"Police and Fire Dispatch " + n
            + "\",\"feedType\":\"Public Safety\",\"feedUrl\":\"https://audio.example.net/stream/" + n
            + "\",\"feedBackLocation\":\"Town " + n + ", Texas\"}";
    }
    out += ']';
    return out;
}

// Each country has a numeric-string id and a numbered name.
QByteArray countryAnswer(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += "{\"countryId\":\"" + QByteArray::number(i) + "\",\"countryName\":\"Country " + QByteArray::number(i) + "\"}";
    }
    out += ']';
    return out;
}

void decode10kFeeds(benchmark::State &state)
{
    const QByteArray body = feedAnswer(10000);
    // The body is built once outside the loop, so only decoding is timed.
    for (auto _ : state) {
        auto feeds = browseCountyFeed::decodeList(body);
        // A failed decode, or one that drops entries, marks the run as an error rather than
        // reporting a misleading time.
        if (!feeds || feeds->size() != 10000)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(feeds);
    }
    // Setting the bytes processed makes the report show decoding throughput as well as time.
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
// Milliseconds suit the 10,000-feed body, and microseconds the 250-country one.
BENCHMARK(decode10kFeeds)->Unit(benchmark::kMillisecond);

void decode250Countries(benchmark::State &state)
{
    const QByteArray body = countryAnswer(250);
    for (auto _ : state) {
        auto countries = countryList::decodeList(body);
        benchmark::DoNotOptimize(countries);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(decode250Countries)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main(), which parses benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
