#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// A multipart/form-data body, as recorders post their calls: each part's
// field name, its file name if it is a file, its content type and its bytes.
// Parsing is strict: a body that does not follow its boundary is rejected
// whole, with the reason.
class MultipartForm
{
public:
    struct Part
    {
        QString fileName; // empty for a plain field
        QByteArray contentType;
        QByteArray data;
        bool isFile = false;
    };

    // The boundary named by a Content-Type header value, or empty when the
    // type is not multipart/form-data or names no usable boundary.
    static QByteArray boundaryOf(const QByteArray &contentType);

    // Returns false on a malformed body; the first part of a repeated name wins.
    bool parse(const QByteArray &body, const QByteArray &boundary);

    bool contains(const QString &name) const { return m_parts.contains(name); }
    const Part *part(const QString &name) const;
    // A plain field's text (UTF-8), trimmed; empty when absent.
    QString text(const QString &name) const;
    QString error() const { return m_error; }

private:
    QHash<QString, Part> m_parts;
    QString m_error;
};
