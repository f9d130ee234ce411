#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <span>

// A fast reader for the common shape of a directory answer: a JSON array of
// flat objects whose values are strings. It hands each object's values for a
// fixed list of keys to a callback, without building a JSON tree.
//
// It only ever answers when it is certain: anything it does not handle
// (numbers, null, nested values, duplicate keys, escapes it does not know,
// invalid UTF-8, control characters, a byte-order mark...) makes it give up,
// and the caller then decodes the body with the full JSON parser, which
// stays the reference for every answer.
class FlatArrayScanner
{
public:
    // values[i] holds the string under keys[i], or nothing when the object
    // lacks that key. Return false to give up (the caller falls back).
    using ObjectHandler = std::function<bool(std::span<std::optional<QString>> values)>;

    // True when the whole body was read and every object was handed over;
    // false when the caller must decode the body the slow way. At most 16 keys.
    static bool scan(const QByteArray &body, std::span<const char *const> keys, const ObjectHandler &onObject);
};
