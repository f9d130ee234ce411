#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The one rule for what counts as a JSON answer, shared by every reader of
// the directory's answers. Qt's parser is lenient (it takes an unknown escape
// such as "\q", raw control characters inside strings and numbers like "1."),
// so a body is checked against the JSON grammar before it is parsed.
namespace JsonSyntax {

// The body without a leading UTF-8 byte-order mark, as browsers read it; any
// other bytes are returned unchanged.
QByteArrayView withoutByteOrderMark(QByteArrayView body);

// True when `text` is exactly one JSON value (any type, also a bare scalar)
// with optional surrounding whitespace, following the JSON grammar to the
// letter: known escapes only, no control characters in strings, numbers
// without leading zeros or a bare decimal point, valid UTF-8. Nesting deeper
// than `maxDepth` is refused.
bool isValid(QByteArrayView text, int maxDepth = 512);

} // namespace JsonSyntax
