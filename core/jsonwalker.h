#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Walks a parsed JSON value by key and index without failing half-way: a
// step into something that is not there yields an absent walker, and every
// further step stays absent. Readers then ask for text only where the value
// really is a JSON string.
class JsonWalker
{
public:
    JsonWalker() = default;
    explicit JsonWalker(const QJsonValue &value)
        : m_value(value)
        , m_present(true)
    {}

    JsonWalker operator[](const QString &key) const;
    JsonWalker operator[](qsizetype index) const;

    bool present() const { return m_present; }
    bool isArray() const { return m_present && m_value.isArray(); }
    bool isObject() const { return m_present && m_value.isObject(); }
    qsizetype size() const; // elements of an array, members of an object, else 0
    std::optional<QString> text() const;
    QJsonValue value() const { return m_value; }

private:
    QJsonValue m_value;
    bool m_present = false;
};
