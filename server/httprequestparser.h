#pragma once

#include "httprequest.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Reads one HTTP/1.1 request from the front of what a client has sent so far,
// within fixed limits, with no socket and no state: what the connection
// feeds it and what it answers are all there is.
namespace HttpRequestParser {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;
constexpr int kMaxHeaders = 64;

struct Result
{
    enum class Outcome {
        NeedMore, // no whole request yet; call again with more bytes
        Request,  // `request` holds one whole request
        Error,    // answer `errorStatus` with `errorMessage` and close
    };
    Outcome outcome = Outcome::NeedMore;
    // Bytes of the input taken: the request with its body, and one empty
    // line before it (which some clients send after a body). With NeedMore
    // only that empty line, once more bytes follow it.
    qsizetype consumed = 0;
    HttpRequest request; // without `peer`, which the connection knows
    // The client asked to close after this request ("Connection: close", or
    // HTTP/1.0 without keep-alive).
    bool closeAfter = false;
    // With NeedMore: the head is whole and asks for "100 Continue" before
    // its body (HTTP/1.1 "Expect: 100-continue", as curl sends large uploads).
    bool expectsContinue = false;
    // With NeedMore: the head is whole and this many bytes (head and body)
    // make the request; 0 while the head is not whole.
    qint64 requestBytes = 0;
    int errorStatus = 0;
    QByteArray errorMessage;
};

// The largest body a request may have, chosen from its head (method, path,
// headers): recorders post whole calls, everything else stays small.
using BodyLimit = std::function<qint64(const HttpRequest &)>;

// Lines end in CRLF or a bare LF. A body needs Content-Length; a longer one
// than `maxBodyBytes` is refused (413) before it arrives.
Result parse(QByteArrayView input, qint64 maxBodyBytes);
// The same with the limit chosen per request.
Result parse(QByteArrayView input, const BodyLimit &maxBodyBytes);

} // namespace HttpRequestParser
