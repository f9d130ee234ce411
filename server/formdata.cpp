/*
 * Splits a form body on "&" and decodes each key and value into UTF-8 text. The first value of a
 * repeated key is kept. Any decoding error clears all values and fails the whole parse.
 */
#include "formdata.h"

#include <QStringDecoder>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool FormData::decode(const QByteArray &in, QString *out)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // A "%" needs two more bytes after it, so "%4" at the end of the input fails.
            if (i + 2 >= in.size())
                return false;
            const int hi = hexValue(in.at(i + 1));
            const int lo = hexValue(in.at(i + 2));
            if (hi < 0 || lo < 0)
                return false;
            // "%C3%A9" becomes the bytes C3 A9, which the UTF-8 decode below turns into "é".
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = utf8.decode(bytes);
    // A byte sequence that is not UTF-8, such as a lone %FF, sets the decoder's error flag and
    // fails the decode.
    return !utf8.hasError();
}

bool FormData::parse(const QByteArray &body)
{
    m_values.clear();
    m_error.clear();
    const QList<QByteArray> pairs = body.split('&');
    for (const QByteArray &pair : pairs) {
        // Empty segments, as in "a=1&&b=2" or a trailing "&", are skipped.
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QString key, value;
        // Only the first "=" splits, so "a=b=c" gives "b=c", and a pair without "=" gives its key
        // an empty value.
        if (!decode(eq < 0 ? pair : pair.left(eq), &key) || (eq >= 0 && !decode(pair.mid(eq + 1), &value))) {
            m_error = QStringLiteral("malformed form body");
            m_values.clear();
            return false;
        }
        if (!m_values.contains(key))
            m_values.insert(key, value);
    }
    return true;
}
