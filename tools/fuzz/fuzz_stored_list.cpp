// libFuzzer target: any bytes as a stored list of recents or favourites.
// A list that decodes must survive an encode/decode round trip unchanged.
#include "library/favourite.h"
#include "library/feedrecordcodec.h"
#include "library/recent.h"

#include <cstdint>
#include <cstdlib>

namespace {

template <typename Record>
void roundTrip(const QByteArray &data)
{
    const std::optional<QList<Record>> records = FeedRecordCodec::decodeList<Record>(data);
    if (!records)
        return;
    const QByteArray encoded = FeedRecordCodec::encodeList(*records);
    const std::optional<QList<Record>> again = FeedRecordCodec::decodeList<Record>(encoded);
    if (!again || *again != *records)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip<Recent>(bytes);
    roundTrip<Favourite>(bytes);
    return 0;
}
