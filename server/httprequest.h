#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>

// One parsed HTTP/1.1 request. Header names are lower-cased.
struct HttpRequest
{
    QByteArray method;
    QByteArray path;  // before any "?"
    QByteArray query; // after "?", unused by the API
    QByteArray version;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
};
