/*
 * Checks a byte buffer against the strict JSON grammar without building any value. A single
 * forward pointer walks the bytes, and each helper either consumes exactly the construct it
 * recognises and returns true, or returns false with the pointer left where it stopped. Nested
 * containers keep their open brackets on a heap vector rather than recursing, so only scalars and
 * object keys use helper calls. isValid runs one checker per text; the byte-order mark is stripped
 * separately and not by isValid.
 */
#include "core/jsonsyntax.h"

#include <vector>

namespace {

class Checker
{
public:
    Checker(QByteArrayView text, int maxDepth)
        : m_p(reinterpret_cast<const unsigned char *>(text.data()))
        , m_end(m_p + text.size())
        , m_maxDepth(maxDepth)
    {}

    // Whitespace may surround the value, but anything else after the first complete value fails:
    // for "1 2" value() stops after the 1 and m_p then points at the 2, not at m_end.
    bool run()
    {
        skipSpace();
        if (!value())
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    // Containers are tracked on an explicit stack so that a deeply nested
    // body cannot exhaust the call stack.
    bool value()
    {
        // Holds '{' or '[' for each container still open; its size is the current nesting depth
        // compared with m_maxDepth.
        std::vector<unsigned char> open;
        for (;;) {
            if (m_p == m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '{' || c == '[') {
                // With maxDepth 512, 512 containers may be open; the 513th opener is refused, even
                // an empty one.
                if (int(open.size()) >= m_maxDepth)
                    return false;
                ++m_p;
                skipSpace();
                if (m_p != m_end && *m_p == (c == '{' ? '}' : ']')) {
                    ++m_p; // empty container: a complete value
                } else {
                    open.push_back(c);
                    // For an object the first key and colon are consumed here, so the next pass
                    // reads the member's value; arrays go straight to their first element.
                    if (c == '{' && !member())
                        return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value is complete: close containers or move to the next element.
            for (;;) {
                if (open.empty())
                    return true;
                skipSpace();
                if (m_p == m_end)
                    return false;
                const unsigned char closer = open.back() == '{' ? '}' : ']';
                if (*m_p == closer) {
                    ++m_p;
                    open.pop_back();
                    continue;
                }
                // After a value inside a container only a comma or the matching closer may follow;
                // in [1 2] the 2 fails here.
                if (*m_p != ',')
                    return false;
                ++m_p;
                skipSpace();
                // A comma inside an object starts a new member, so its key and colon are read
                // before the loop parses the value; a trailing comma as in [1,] fails because ']'
                // is then parsed as a number.
                if (open.back() == '{' && !member())
                    return false;
                break;
            }
        }
    }

    // A key, its colon and the space before the member's value.
    bool member()
    {
        skipSpace();
        if (!string())
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return false;
        ++m_p;
        skipSpace();
        return true;
    }

    bool scalar()
    {
        // value() has already checked that m_p is not at the end, so the dereference is valid; any
        // other first byte is tried as a number, which fails unless it is '-' or a digit.
        switch (*m_p) {
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(const char *word)
    {
        // Walks the word and the input together: "tru" at the end of input fails on the end check,
        // "trux" on the mismatch.
        for (; *word; ++word, ++m_p) {
            if (m_p == m_end || *m_p != static_cast<unsigned char>(*word))
                return false;
        }
        return true;
    }

    bool digits()
    {
        const unsigned char *start = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != start;
    }

    bool number()
    {
        if (*m_p == '-')
            ++m_p;
        if (m_p == m_end)
            return false;
        // A leading zero stands alone: in "01" only the 0 is consumed, and run() then fails on the
        // leftover 1.
        if (*m_p == '0') {
            ++m_p;
        } else if (!digits()) {
            return false;
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            // A fraction needs at least one digit, so "1." is refused; the exponent below likewise
            // needs digits after its optional sign.
            if (!digits())
                return false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        return true;
    }

    static bool isHex(unsigned char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Strict UTF-8: no overlong forms, no surrogates, at most U+10FFFF.
    int utf8Length() const
    {
        const unsigned char c = m_p[0];
        auto cont = [&](int i) { return m_p + i < m_end && (m_p[i] & 0xC0) == 0x80; };
        // Lead bytes C0 and C1 could only encode overlong two-byte forms, so two-byte sequences
        // start at C2.
        if (c >= 0xC2 && c <= 0xDF)
            return cont(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            // After E0 the second byte must be at least A0 to exclude overlong forms; after ED it
            // must be below A0 to exclude surrogates.
            if (!cont(1) || !cont(2) || (c == 0xE0 && m_p[1] < 0xA0) || (c == 0xED && m_p[1] >= 0xA0))
                return 0;
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            // F0 with a second byte below 90 would be overlong, and F4 with 90 or more would go
            // past U+10FFFF.
            if (!cont(1) || !cont(2) || !cont(3) || (c == 0xF0 && m_p[1] < 0x90) || (c == 0xF4 && m_p[1] >= 0x90))
                return 0;
            return 4;
        }
        return 0;
    }

    bool string()
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        ++m_p;
        while (m_p != m_end) {
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                return true;
            }
            // Raw bytes below 0x20, tab and newline included, must be escaped inside a string.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++m_p;
                if (m_p == m_end)
                    return false;
                switch (*m_p) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    ++m_p;
                    break;
                case 'u':
                    ++m_p;
                    for (int i = 0; i < 4; ++i, ++m_p) {
                        if (m_p == m_end || !isHex(*m_p))
                            return false;
                    }
                    break;
                default:
                    return false;
                }
            } else if (c < 0x80) {
                ++m_p;
            } else {
                const int length = utf8Length();
                if (length == 0)
                    return false;
                m_p += length;
            }
        }
        // Input that ends before the closing quote is an unterminated string.
        return false;
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    int m_maxDepth;
};

} // namespace

namespace JsonSyntax {

QByteArrayView withoutByteOrderMark(QByteArrayView body)
{
    // Only one three-byte UTF-8 mark is removed; a second one stays in the body.
    if (body.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)))
        return body.sliced(3);
    return body;
}

bool isValid(QByteArrayView text, int maxDepth)
{
    return Checker(text, maxDepth).run();
}

} // namespace JsonSyntax
