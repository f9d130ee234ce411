// libFuzzer target: any bytes as an application/x-www-form-urlencoded body.
// The decoder is held against a plain reading of the format written here:
// pairs split at "&", key and value at the first "=", "+" a space, %XX a
// byte, the result UTF-8; any broken escape or non-UTF-8 text refuses the
// whole body; the first of a repeated key wins.
#include "server/formdata.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<QString> decode(const QByteArray &in)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            bytes += ' ';
        } else if (in[i] == '%') {
            if (in.size() - i < 3 || hex(in[i + 1]) < 0 || hex(in[i + 2]) < 0)
                return std::nullopt;
            bytes += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
            i += 2;
        } else {
            bytes += in[i];
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<QString, QString> expected;
    bool valid = true;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const std::optional<QString> key = decode(eq < 0 ? pair : pair.left(eq));
        const std::optional<QString> value = eq < 0 ? std::optional<QString>(QString()) : decode(pair.mid(eq + 1));
        if (!key || !value) {
            valid = false;
            break;
        }
        if (!expected.contains(*key))
            expected.insert(*key, *value);
    }

    FormData form;
    const bool parsed = form.parse(body);
    if (parsed != valid || parsed != form.error().isEmpty())
        std::abort();
    if (!parsed) {
        if (form.contains(QString()) || !form.value(QStringLiteral("a")).isNull())
            std::abort(); // nothing of a refused body is kept
        return 0;
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!form.contains(it.key()) || form.value(it.key()) != it.value())
            std::abort();
    }
    // A second body on the same object starts afresh.
    if (!form.parse(QByteArrayLiteral("only=1")) || form.value(QStringLiteral("only")) != QLatin1String("1"))
        std::abort();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (it.key() != QLatin1String("only") && form.contains(it.key()))
            std::abort();
    }
    return 0;
}
