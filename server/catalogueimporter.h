#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

struct CatalogueFeed
{
    qint64 id = 0; // 0: assigned by the database
    QString title;
    QString type;
    QString location;     // empty: "<county>, <state>"
    QString backLocation; // empty: "<county>, <state>, <country>"
    QString url;          // empty: served by this server at /stream/<id>
    double latitude = 0;
    double longitude = 0;
    qint64 listeners = 0;
    bool live = true;
};

struct CatalogueCounty
{
    qint64 id = 0;
    QString name;
    QList<CatalogueFeed> feeds;
};

struct CatalogueState
{
    qint64 id = 0;
    QString name;
    QList<CatalogueCounty> counties;
};

struct CatalogueCountry
{
    qint64 id = 0;
    QString name;
    QList<CatalogueState> states;
};

struct Catalogue
{
    QList<CatalogueCountry> countries;
    QMap<QString, QString> settings; // "show_after", "review_on"
    int feedCount() const;
};

// Reads a catalogue file (countries > states > counties > feeds) and checks
// every value before anything touches the database, so a bad file changes
// nothing and the error names the element at fault.
class CatalogueImporter
{
public:
    static bool parse(const QByteArray &json, Catalogue *out, QString *error);
    static bool parseFile(const QString &path, Catalogue *out, QString *error);
};
