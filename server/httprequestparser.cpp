/*
 * Parses at most one request from the front of a byte buffer and returns what the caller should do
 * next, with no state kept between calls. Each call starts again from the first byte, so the
 * connection passes everything it has not yet taken and advances by `consumed`. The input goes
 * through four checks in order: a leading empty line, the search for the end of the head, the
 * request line and headers, and the body length against a limit chosen from the parsed head.
 */
#include "httprequestparser.h"

#include <QList>

namespace HttpRequestParser {

namespace {

// A header name or method must have at least one byte; control characters, space, DEL, bytes from
// 127 up, and the separators `:`, `(`, `)`, `,` and `"` are refused.
bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (c <= 32 || c >= 127 || c == ':' || c == '(' || c == ')' || c == ',' || c == '"')
            return false;
    }
    return true;
}

// Keeps `consumed` as it was and clears any partly filled request, so an error never carries half
// a request.
Result error(Result r, int status, const QByteArray &message)
{
    r.outcome = Result::Outcome::Error;
    r.errorStatus = status;
    r.errorMessage = message;
    r.request = HttpRequest();
    return r;
}

} // namespace

Result parse(QByteArrayView input, qint64 maxBodyBytes)
{
    // The fixed limit becomes a limit function that ignores the request.
    return parse(input, [maxBodyBytes](const HttpRequest &) { return maxBodyBytes; });
}

Result parse(QByteArrayView input, const BodyLimit &maxBodyBytes)
{
    Result r;
    // One empty line before a request line is ignored (some clients send an
    // extra CRLF after a body); it is dropped once more bytes follow it.
    qsizetype start = 0;
    const qsizetype size = input.size();
    if (size >= 2 && input.at(0) == '\r' && input.at(1) == '\n')
        start = 2;
    else if (size >= 1 && input.at(0) == '\n')
        start = 1;
    // Input that is only the empty line returns NeedMore with `consumed` still 0; the line is
    // dropped only once a request starts after it.
    if (start == size)
        return r;
    r.consumed = start;

    // The head ends at the first empty line.
    qsizetype headEnd = -1;   // where the newline of the last head line is
    qsizetype bodyStart = -1; // after the empty line
    // Each pass looks at one newline and asks whether the line after it is empty, as LF or CRLF.
    // For "GET / HTTP/1.1\r\n\r\n" (18 bytes) the first newline is at 15, bytes 16 and 17 are
    // CRLF, so headEnd is 15 and bodyStart 18.
    for (qsizetype from = start;;) {
        const qsizetype nl = input.indexOf('\n', from);
        if (nl < 0 || nl - start > kMaxHeadBytes)
            break;
        if (nl + 1 < size && input.at(nl + 1) == '\n') {
            headEnd = nl;
            bodyStart = nl + 2;
            break;
        }
        if (nl + 2 < size && input.at(nl + 1) == '\r' && input.at(nl + 2) == '\n') {
            headEnd = nl;
            bodyStart = nl + 3;
            break;
        }
        // A lone '\r' after the newline might still become an empty line, so the search waits for
        // more bytes rather than moving on.
        if (nl + 2 >= size)
            break; // the next line has not arrived yet
        from = nl + 1;
    }
    // With no empty line yet, the request counts as too large only once more than kMaxHeadBytes
    // have arrived without one.
    if (headEnd < 0) {
        if (size - start > kMaxHeadBytes)
            return error(r, 431, "request head too large");
        return r;
    }
    if (headEnd - start > kMaxHeadBytes)
        return error(r, 431, "request head too large");

    QList<QByteArray> lines = input.sliced(start, headEnd - start).toByteArray().split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Split on single spaces, so a request line with doubled spaces gives more than three parts
    // and is refused. A target that does not start with '/' is refused too.
    const QList<QByteArray> parts = lines.constFirst().trimmed().split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || !parts.at(1).startsWith('/'))
        return error(r, 400, "malformed request line");
    HttpRequest &req = r.request;
    req.method = parts.at(0);
    const QByteArray &target = parts.at(1);
    const qsizetype q = target.indexOf('?');
    req.path = q < 0 ? target : target.left(q);
    req.query = q < 0 ? QByteArray() : target.mid(q + 1);
    req.version = parts.at(2);
    if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0")
        return error(r, 505, "only HTTP/1.1 is spoken here");
    if (lines.size() - 1 > kMaxHeaders)
        return error(r, 431, "too many headers");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // The colon must come after a non-empty token name, so whitespace before the colon makes
        // the header malformed.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return error(r, 400, "malformed header");
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A repeated Content-Length is allowed only with the same value. Any other repeated header
        // keeps its last value.
        if (name == "content-length" && req.headers.contains(name) && req.headers.value(name) != value)
            return error(r, 400, "conflicting Content-Length");
        req.headers.insert(name, value);
    }
    // Any Transfer-Encoding is refused, whatever its value.
    if (req.headers.contains("transfer-encoding"))
        return error(r, 501, "chunked request bodies are not supported; send Content-Length");
    qint64 length = 0;
    if (req.headers.contains("content-length")) {
        bool ok = false;
        const QByteArray text = req.headers.value("content-length");
        length = text.toLongLong(&ok);
        // A sign is refused explicitly, so "+5" and "-0" fail even where toLongLong would take
        // them.
        if (!ok || length < 0 || text.startsWith('+') || text.startsWith('-'))
            return error(r, 400, "bad Content-Length");
    }
    // Checked from the head alone, so an oversized upload is answered 413 before its body is sent.
    if (length > maxBodyBytes(req))
        return error(r, 413, "request body too large");
    // The head is whole but the body is not. requestBytes tells the caller how many bytes make the
    // whole request, for example 18 + 1000 for a 1000-byte body after the head above.
    if (size - bodyStart < length) {
        r.expectsContinue = req.version == "HTTP/1.1" && req.headers.value("expect").toLower() == "100-continue";
        r.requestBytes = bodyStart + length;
        r.request = HttpRequest();
        return r; // the body has not all arrived
    }
    req.body = input.sliced(bodyStart, qsizetype(length)).toByteArray();
    r.consumed = bodyStart + qsizetype(length);
    r.outcome = Result::Outcome::Request;

    const QByteArray connection = req.headers.value("connection").toLower();
    // A substring test, so "keep-alive, close" also closes. HTTP/1.0 stays open only when its
    // Connection header mentions keep-alive.
    r.closeAfter = connection.contains("close") || (req.version == "HTTP/1.0" && !connection.contains("keep-alive"));
    return r;
}

} // namespace HttpRequestParser
