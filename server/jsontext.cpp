/*
 * Writes JSON string values and "key":"value" members by hand into a caller's byte buffer,
 * escaping each UTF-8 byte as it goes; appendMember builds on appendString.
 */
#include "jsontext.h"

void JsonText::appendString(QByteArray &out, const QString &s)
{
    static const char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = s.toUtf8();
    out.append('"');
    // Bytes at 0x80 and above are copied unchanged, so multi-byte UTF-8 characters pass through
    // whole; JSON allows raw UTF-8.
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(kHex[c >> 4]);
                out.append(kHex[c & 15]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void JsonText::appendMember(QByteArray &out, const char *key, const QString &value, bool first)
{
    // The comma goes only between members, so the caller passes first=true for the opening member
    // of each object.
    if (!first)
        out.append(',');
    out.append('"');
    out.append(key);
    out.append("\":");
    appendString(out, value);
}
