/*
 * Parses a multipart/form-data body strictly into named parts. boundaryOf pulls the boundary from
 * the Content-Type value, and parse walks the body from delimiter to delimiter. For each part,
 * parse reads its headers with the shared parameter helper and stores the part's bytes under its
 * field name. Any malformed step clears all parts and records a reason, so a failed parse never
 * leaves partial results.
 */
#include "multipartform.h"

#include <QList>
#include <optional>

namespace {

// The part count is capped, so a body of many tiny parts is rejected instead of filling the hash.
constexpr int kMaxParts = 64;

// The value of `name` in a header's parameters ("form-data; name="audio"").
// Quoted values may hold ";" and escaped quotes.
std::optional<QByteArray> parameter(const QByteArray &header, const QByteArray &name)
{
    // The search starts after the first ";", so the media type or disposition itself is never
    // taken for a parameter.
    qsizetype i = header.indexOf(';');
    while (i >= 0 && i < header.size()) {
        ++i;
        while (i < header.size() && (header.at(i) == ' ' || header.at(i) == '\t'))
            ++i;
        const qsizetype eq = header.indexOf('=', i);
        if (eq < 0)
            return std::nullopt;
        // Keys are lowercased, so callers must pass `name` in lowercase.
        const QByteArray key = header.mid(i, eq - i).trimmed().toLower();
        qsizetype j = eq + 1;
        QByteArray value;
        if (j < header.size() && header.at(j) == '"') {
            ++j;
            while (j < header.size() && header.at(j) != '"') {
                // A backslash takes the next byte literally: "a\"b" yields a"b, and a ";" inside
                // quotes does not end the value.
                if (header.at(j) == '\\' && j + 1 < header.size())
                    ++j;
                value += header.at(j);
                ++j;
            }
            // After a quoted value, the search for the next parameter starts at the closing quote.
            i = header.indexOf(';', j);
        } else {
            const qsizetype end = header.indexOf(';', j);
            value = header.mid(j, end < 0 ? -1 : end - j).trimmed();
            // When no ";" follows, i becomes -1 and the loop ends.
            i = end;
        }
        if (key == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

QByteArray MultipartForm::boundaryOf(const QByteArray &contentType)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return {};
    const auto b = parameter(contentType, "boundary");
    // RFC 2046: 1 to 70 characters.
    if (!b || b->isEmpty() || b->size() > 70)
        return {};
    return *b;
}

const MultipartForm::Part *MultipartForm::part(const QString &name) const
{
    auto it = m_parts.constFind(name);
    return it == m_parts.cend() ? nullptr : &it.value();
}

QString MultipartForm::text(const QString &name) const
{
    const Part *p = part(name);
    return p ? QString::fromUtf8(p->data).trimmed() : QString();
}

bool MultipartForm::parse(const QByteArray &body, const QByteArray &boundary)
{
    m_parts.clear();
    m_error.clear();
    auto fail = [this](const char *why) {
        m_error = QLatin1String(why);
        m_parts.clear();
        return false;
    };
    if (boundary.isEmpty())
        return fail("multipart body without a boundary");
    const QByteArray delimiter = "--" + boundary;
    // Anything before the first delimiter is a preamble and ignored.
    qsizetype at = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (at < 0)
        return fail("multipart body without its boundary");
    // Skips the CRLF, so `at` points at the delimiter itself, as it does at the top of each loop
    // pass.
    if (at > 0)
        at += 2;
    int parts = 0;
    for (;;) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            return true; // the closing delimiter; an epilogue may follow
        // Transport padding, then the line break that ends the delimiter line.
        while (at < body.size() && (body.at(at) == ' ' || body.at(at) == '\t'))
            ++at;
        if (body.mid(at, 2) != "\r\n")
            return fail("malformed multipart delimiter line");
        at += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        // A part's data ends at the CRLF before the next delimiter; that CRLF belongs to the
        // delimiter, not to the data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0)
            return fail("multipart body ends inside a part");
        if (++parts > kMaxParts)
            return fail("too many parts in the multipart body");
        Part p;
        QString name;
        bool named = false;
        // A part with no headers starts with its empty line at once.
        const qsizetype dataStart = body.mid(at, 2) == "\r\n" ? at + 2 : headEnd + 4;
        if (body.mid(at, 2) != "\r\n") {
            // The header block must end before the next delimiter, or the empty line belongs to a
            // later part.
            if (headEnd < 0 || headEnd > next)
                return fail("malformed part headers");
            // Splitting on '\n' and trimming each line also drops the '\r' of CRLF.
            const QList<QByteArray> lines = body.mid(at, headEnd - at).split('\n');
            for (QByteArray line : lines) {
                line = line.trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    return fail("malformed part header");
                const QByteArray key = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (key == "content-disposition") {
                    if (!value.toLower().startsWith("form-data"))
                        return fail("a part that is not form-data");
                    const auto n = parameter(value, "name");
                    if (n) {
                        name = QString::fromUtf8(*n);
                        named = true;
                    }
                    const auto f = parameter(value, "filename");
                    if (f) {
                        p.isFile = true;
                        p.fileName = QString::fromUtf8(*f);
                    }
                } else if (key == "content-type") {
                    p.contentType = value;
                }
            }
        }
        if (!named)
            return fail("a part without a field name");
        p.data = body.mid(dataStart, next - dataStart);
        // Once a name is stored, later parts under that name are parsed but dropped.
        if (!m_parts.contains(name))
            m_parts.insert(name, std::move(p));
        // Steps past the CRLF, so `at` points at the next delimiter.
        at = next + 2;
    }
}
