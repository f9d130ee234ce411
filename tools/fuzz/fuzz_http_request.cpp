// libFuzzer target: any bytes as what a client sent the directory server,
// read by the request parser as the connection reads it.
// - Whatever it answers stays inside the input, and a request it takes is
//   well formed (a path from "/", the body Content-Length says).
// - Pipelined requests are taken one after the other until the bytes run out.
// - Bytes arriving in two parts change nothing: a request whole in the first
//   part is the same request, the same length, when all has arrived.
#include "server/httprequestparser.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kMaxBody = 4096;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkResult(const HttpRequestParser::Result &r, qsizetype size)
{
    check(r.consumed >= 0 && r.consumed <= size);
    switch (r.outcome) {
    case HttpRequestParser::Result::Outcome::NeedMore:
        check(r.consumed <= 2);
        break;
    case HttpRequestParser::Result::Outcome::Error:
        check(r.errorStatus >= 400 && r.errorStatus < 600 && !r.errorMessage.isEmpty());
        break;
    case HttpRequestParser::Result::Outcome::Request: {
        const HttpRequest &q = r.request;
        check(r.consumed > 0);
        check(q.path.startsWith('/') && !q.method.isEmpty());
        check(q.version == "HTTP/1.1" || q.version == "HTTP/1.0");
        check(q.body.size() <= kMaxBody);
        check(q.body.size() == (q.headers.contains("content-length") ? q.header("content-length").toLongLong() : 0));
        for (auto it = q.headers.cbegin(); it != q.headers.cend(); ++it)
            check(it.key() == it.key().toLower());
        break;
    }
    }
}

bool sameRequest(const HttpRequest &a, const HttpRequest &b)
{
    return a.method == b.method && a.path == b.path && a.query == b.query && a.version == b.version
        && a.headers == b.headers && a.body == b.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));

    // Pipelined: take requests until one is incomplete or refused.
    qsizetype at = 0;
    for (int n = 0; n < 1000; ++n) {
        const HttpRequestParser::Result r = HttpRequestParser::parse(input.sliced(at), kMaxBody);
        checkResult(r, input.size() - at);
        at += r.consumed;
        if (r.outcome != HttpRequestParser::Result::Outcome::Request)
            break;
    }

    // In two parts: the first byte picks where the first part ends.
    if (size < 2)
        return 0;
    const qsizetype cut = 1 + qsizetype(data[0]) * (input.size() - 1) / 255;
    const HttpRequestParser::Result first = HttpRequestParser::parse(input.first(cut), kMaxBody);
    checkResult(first, cut);
    const HttpRequestParser::Result all = HttpRequestParser::parse(input, kMaxBody);
    if (first.outcome == HttpRequestParser::Result::Outcome::Request) {
        check(all.outcome == HttpRequestParser::Result::Outcome::Request);
        check(all.consumed == first.consumed && all.closeAfter == first.closeAfter);
        check(sameRequest(all.request, first.request));
    }
    return 0;
}
