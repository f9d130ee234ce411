// libFuzzer target: any bytes as a directory answer, decoded as each of the
// four record lists. Besides crashes and memory errors it checks that the
// fast scanner path agrees with the full JSON parser on every input, and that
// the decoders agree with each other and with the all-or-nothing rule.
#include "core/jsonsyntax.h"
#include "directory/browsecountyfeed.h"
#include "directory/countrylist.h"
#include "directory/countylist.h"
#include "directory/recorddecoding.h"
#include "directory/statelist.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    const auto countries = countryList::decodeList(body);
    const auto states = StateList::decodeList(body);
    const auto counties = CountyList::decodeList(body);
    const auto feeds = browseCountyFeed::decodeList(body);

    check(countries == RecordDecoding::decodeArrayWithParser<countryList>(body));
    check(states == RecordDecoding::decodeArrayWithParser<StateList>(body));
    check(counties == RecordDecoding::decodeArrayWithParser<CountyList>(body));
    check(feeds == RecordDecoding::decodeArrayWithParser<browseCountyFeed>(body));

    const QJsonDocument document = QJsonDocument::fromJson(JsonSyntax::withoutByteOrderMark(body).toByteArray());
    const qsizetype elements = document.isArray() ? document.array().size() : -1;

    // Every place answer that decodes is an array of objects, which feeds accept.
    if (countries) {
        check(feeds.has_value());
        check(countries->size() == elements);
    }
    if (states) {
        check(feeds.has_value());
        check(states->size() == elements);
    }
    if (counties) {
        check(feeds.has_value());
        check(counties->size() == elements);
    }
    if (feeds) {
        check(feeds->size() == elements);
        // Decoding element by element gives the same records.
        const QJsonArray array = document.array();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const auto one = browseCountyFeed::decode(array.at(i));
            check(one.has_value() && *one == feeds->at(i));
        }
    }
    return 0;
}
