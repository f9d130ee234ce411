/*
 * Each step returns a fresh walker holding a copy of the reached value. An absent walker answers
 * every query as missing, so a chain like w["a"][0].text() needs no checks between steps.
 */
#include "core/jsonwalker.h"

#include <QJsonArray>
#include <QJsonObject>

JsonWalker JsonWalker::operator[](const QString &key) const
{
    if (!isObject())
        return {};
    // Copies the object out of the value on every lookup.
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return {};
    return JsonWalker(it.value());
}

JsonWalker JsonWalker::operator[](qsizetype index) const
{
    if (!isArray())
        return {};
    const QJsonArray array = m_value.toArray();
    if (index < 0 || index >= array.size())
        return {};
    return JsonWalker(array.at(index));
}

qsizetype JsonWalker::size() const
{
    if (isArray())
        return m_value.toArray().size();
    if (isObject())
        return m_value.toObject().size();
    return 0;
}

std::optional<QString> JsonWalker::text() const
{
    // Only a JSON string gives text; a number or null yields nullopt rather than a converted
    // value.
    if (m_present && m_value.isString())
        return m_value.toString();
    return std::nullopt;
}
