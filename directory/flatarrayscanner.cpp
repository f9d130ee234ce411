/*
 * Reads a JSON body that is an array of flat objects whose values are all strings, without
 * building a document, and hands each object's wanted values to a callback. Reader walks the raw
 * bytes with one cursor. scan drives it through array, object, key, colon and value, matching each
 * key against the wanted names by length and bytes. Any other shape (a number, nested value,
 * escaped key, bad UTF-8, trailing text) makes scan return false, so a caller can fall back to a
 * full parser. Each object's values collect in a reused array of at most sixteen slots.
 */
#include "directory/flatarrayscanner.h"

#include <array>
#include <cstring>

namespace {

bool isSpace(char c)
{
    // These are the four whitespace characters JSON allows; any other byte ends the skip.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF) starting
// at p; returns the sequence length or 0.
int utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    // cont checks the bound before reading, so a sequence cut off at the body's end gives 0.
    auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    // Lead bytes 0x80–0xC1 and 0xF5 and above fall through to 0: they are continuation bytes,
    // start only overlong two-byte forms, or lead beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        // After E0 a second byte below A0 would be an overlong form; after ED one at A0 or above
        // would encode a surrogate.
        if (c == 0xE0 && p[1] < 0xA0)
            return 0;
        if (c == 0xED && p[1] >= 0xA0)
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        // After F0 a second byte below 90 is overlong; after F4 one at 90 or above exceeds
        // U+10FFFF.
        if (c == 0xF0 && p[1] < 0x90)
            return 0;
        if (c == 0xF4 && p[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader
{
public:
    Reader(const QByteArray &body)
        : m_p(reinterpret_cast<const unsigned char *>(body.constData()))
        , m_end(m_p + body.size())
    {}

    void skipSpace()
    {
        while (m_p < m_end && isSpace(char(*m_p)))
            ++m_p;
    }
    bool atEnd() const { return m_p >= m_end; }
    bool take(char c)
    {
        if (m_p < m_end && *m_p == static_cast<unsigned char>(c)) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool peek(char c) const { return m_p < m_end && *m_p == static_cast<unsigned char>(c); }

    // A key: a string without escapes; its raw bytes.
    bool key(const char **start, qsizetype *length)
    {
        // Keys are compared raw against the wanted names, so an escape in a key is refused rather
        // than decoded, and the scan fails.
        if (!take('"'))
            return false;
        const unsigned char *begin = m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\' || *m_p < 0x20)
                return false;
            if (*m_p < 0x80) {
                ++m_p;
            } else {
                const int n = utf8Length(m_p, m_end);
                if (n == 0)
                    return false;
                m_p += n;
            }
        }
        // Reaching the end without a closing quote means the string is unterminated.
        if (m_p >= m_end)
            return false;
        *start = reinterpret_cast<const char *>(begin);
        *length = m_p - begin;
        ++m_p;
        return true;
    }

    // A string value, decoded.
    bool string(QString *out)
    {
        if (!take('"'))
            return false;
        const unsigned char *begin = m_p;
        bool escaped = false;
        while (m_p < m_end && *m_p != '"') {
            const unsigned char c = *m_p;
            if (c == '\\') {
                escaped = true;
                if (m_p + 1 >= m_end)
                    return false;
                m_p += 2; // validated while decoding below
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++m_p;
            } else {
                const int n = utf8Length(m_p, m_end);
                if (n == 0)
                    return false;
                m_p += n;
            }
        }
        if (m_p >= m_end)
            return false;
        const unsigned char *stop = m_p;
        ++m_p;
        // Without escapes the bytes are already checked UTF-8 and are copied straight through.
        if (!escaped) {
            *out = QString::fromUtf8(reinterpret_cast<const char *>(begin), stop - begin);
            return true;
        }
        return unescape(begin, stop, out);
    }

private:
    // Text from checked UTF-8 between escapes. A byte-order mark there is a
    // character of the string, as the JSON parser reads it (QString::fromUtf8
    // would drop one at the start of the run).
    static QString utf8Text(const unsigned char *p, const unsigned char *end)
    {
        QString text;
        // Each leading byte-order mark is appended as U+FEFF, one at a time, before the rest goes
        // to fromUtf8.
        while (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            text += QChar(0xFEFF);
            p += 3;
        }
        text += QString::fromUtf8(reinterpret_cast<const char *>(p), end - p);
        return text;
    }

    static bool hex4(const unsigned char *p, const unsigned char *end, char16_t *unit)
    {
        // Four hex digits must fit before `end`; "00e9" gives 0x00E9, and any non-hex byte fails.
        if (end - p < 4)
            return false;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(p[i]);
            if (h < 0)
                return false;
            v = v * 16 + h;
        }
        *unit = char16_t(v);
        return true;
    }

    static bool unescape(const unsigned char *p, const unsigned char *end, QString *out)
    {
        QString s;
        s.reserve(end - p);
        const unsigned char *run = p;
        // flush appends the plain bytes since the last escape; run moves past each escape at the
        // bottom of the loop.
        auto flush = [&](const unsigned char *upTo) {
            if (upTo > run)
                s += utf8Text(run, upTo);
        };
        while (p < end) {
            if (*p != '\\') {
                ++p;
                continue;
            }
            flush(p);
            // A backslash here always has a following byte before `end`, since string() stepped
            // over backslashes in pairs.
            const unsigned char e = p[1];
            p += 2;
            switch (e) {
            case '"': s += QLatin1Char('"'); break;
            case '\\': s += QLatin1Char('\\'); break;
            case '/': s += QLatin1Char('/'); break;
            case 'b': s += QLatin1Char('\b'); break;
            case 'f': s += QLatin1Char('\f'); break;
            case 'n': s += QLatin1Char('\n'); break;
            case 'r': s += QLatin1Char('\r'); break;
            case 't': s += QLatin1Char('\t'); break;
            case 'u': {
                char16_t unit;
                if (!hex4(p, end, &unit))
                    return false;
                p += 4;
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low;
                    if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, end, &low)
                        || !QChar::isLowSurrogate(low))
                        return false;
                    p += 6;
                    s += QChar(unit);
                    s += QChar(low);
                } else {
                    s += QChar(unit);
                }
                break;
            }
            default:
                return false;
            }
            // The next plain run starts right after the escape just decoded.
            run = p;
        }
        flush(end);
        *out = std::move(s);
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
};

} // namespace

bool FlatArrayScanner::scan(const QByteArray &body, std::span<const char *const> keys, const ObjectHandler &onObject)
{
    // Values live in a fixed array, so more than sixteen wanted keys is refused outright.
    constexpr std::size_t maxKeys = 16;
    if (keys.size() > maxKeys)
        return false;
    std::array<qsizetype, maxKeys> keyLengths{};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keyLengths[i] = qsizetype(std::strlen(keys[i]));

    Reader in(body);
    in.skipSpace();
    if (!in.take('['))
        return false;
    in.skipSpace();
    std::array<std::optional<QString>, maxKeys> values;
    // current views only the first keys.size() slots, so slot i belongs to keys[i].
    const std::span<std::optional<QString>> current(values.data(), keys.size());
    // An empty array "[]" goes straight to the end check without calling onObject.
    if (!in.take(']')) {
        for (;;) {
            in.skipSpace();
            if (!in.take('{'))
                return false;
            // Slots are cleared for each object, so a key an object lacks reaches the callback as
            // an empty optional; "{}" gives all slots empty.
            for (auto &v : current)
                v.reset();
            in.skipSpace();
            if (!in.take('}')) {
                for (;;) {
                    in.skipSpace();
                    const char *name = nullptr;
                    qsizetype nameLength = 0;
                    if (!in.key(&name, &nameLength))
                        return false;
                    in.skipSpace();
                    if (!in.take(':'))
                        return false;
                    in.skipSpace();
                    // An index equal to keys.size() marks a name nobody asked for; its value is
                    // still read and checked, then dropped.
                    std::size_t index = keys.size();
                    for (std::size_t i = 0; i < keys.size(); ++i) {
                        if (keyLengths[i] == nameLength && std::memcmp(keys[i], name, std::size_t(nameLength)) == 0) {
                            index = i;
                            break;
                        }
                    }
                    QString value;
                    if (!in.string(&value))
                        return false; // not a string: the full parser decides
                    if (index < keys.size()) {
                        // A wanted key seen twice in one object fails the scan rather than picking
                        // one of its values.
                        if (current[index])
                            return false; // duplicate key
                        current[index] = std::move(value);
                    }
                    in.skipSpace();
                    if (in.take(','))
                        continue;
                    if (in.take('}'))
                        break;
                    return false;
                }
            }
            // The handler can stop the scan by returning false, which becomes scan's own false.
            if (!onObject(current))
                return false;
            in.skipSpace();
            if (in.take(','))
                continue;
            if (in.take(']'))
                break;
            return false;
        }
    }
    in.skipSpace();
    // Only whitespace may follow the closing bracket, so "[] x" fails.
    return in.atEnd();
}
