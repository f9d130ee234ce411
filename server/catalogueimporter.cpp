/*
 * Reads a JSON catalogue of countries, states, counties and feeds into a Catalogue and rejects the
 * whole input at the first bad value. One Reader carries the error text and, for each level, the
 * set of ids seen anywhere in the document. An id may therefore repeat across levels (a country
 * and a state may both be 5), but not within one level, even under different parents. Each nested
 * loop builds a path such as "countries[0].states[2].counties[1].feeds[3]" and passes it down, so
 * the error names the element. The result is built in a local Catalogue and moved into *out only
 * on success, so a failed parse leaves *out as it was.
 */
#include "catalogueimporter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <cmath>

namespace {

// parseFile checks the file size against this limit before reading any content, and its error
// message states the limit as 256 MiB.
constexpr qint64 kMaxCatalogueBytes = 256LL * 1024 * 1024;

// Walks one catalogue and remembers where it is, for error texts.
class Reader
{
public:
    QString error;

    // An absent or null id gives 0 and is not recorded in the seen set, so any number of elements
    // may leave it out. Ids may be digit text or whole JSON numbers: "12" and 12 both give 12,
    // while 12.5, "12.5", 0 and -3 fail.
    bool id(const QJsonObject &o, const QString &where, QSet<qint64> *seen, qint64 *out)
    {
        const QJsonValue v = o.value(QLatin1String("id"));
        if (v.isUndefined() || v.isNull()) {
            *out = 0;
            return true;
        }
        qint64 n = 0;
        bool ok = false;
        if (v.isString()) {
            n = v.toString().toLongLong(&ok);
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            // Comparing d with floor(d) refuses fractions, and the 9e15 bound keeps the cast to
            // qint64 exact.
            ok = d == std::floor(d) && d < 9e15;
            n = qint64(d);
        }
        if (!ok || n <= 0)
            return fail(where, QStringLiteral("id must be a positive whole number"));
        if (seen->contains(n))
            return fail(where, QStringLiteral("id %1 is used twice").arg(n));
        seen->insert(n);
        *out = n;
        return true;
    }

    // An absent optional value clears *out, and an absent required value fails as missing. A value
    // of any other JSON type fails even when the field is optional. Required text must also
    // contain something besides whitespace, while optional text may be empty.
    bool text(const QJsonObject &o, const char *key, const QString &where, bool required, QString *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required)
                return fail(where, QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
            out->clear();
            return true;
        }
        if (!v.isString())
            return fail(where, QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
        *out = v.toString();
        if (required && out->trimmed().isEmpty())
            return fail(where, QStringLiteral("\"%1\" is empty").arg(QLatin1String(key)));
        return true;
    }

    // Numbers may be written as JSON numbers or as text, as the API sends them.
    bool number(const QJsonObject &o, const char *key, const QString &where, double min, double max,
                bool required, double *out)
    {
        // An absent optional value leaves *out untouched, so the caller must preset the default
        // (feed sets listeners to 0 first). A string is parsed as a double, and any other
        // non-number type leaves ok false. The bounds are inclusive: a latitude of 90 passes and
        // 90.1 fails.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required)
                return fail(where, QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
            return true;
        }
        bool ok = v.isDouble();
        double d = v.toDouble();
        if (v.isString())
            d = v.toString().toDouble(&ok);
        if (!ok || !std::isfinite(d) || d < min || d > max)
            return fail(where, QStringLiteral("\"%1\" must be a number from %2 to %3")
                                   .arg(QLatin1String(key)).arg(min).arg(max));
        *out = d;
        return true;
    }

    // An absent or null key gives an empty array, so a country without "states" is valid and
    // simply has none.
    bool array(const QJsonObject &o, const char *key, const QString &where, QJsonArray *out)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            *out = {};
            return true;
        }
        if (!v.isArray())
            return fail(where, QStringLiteral("\"%1\" must be an array").arg(QLatin1String(key)));
        *out = v.toArray();
        return true;
    }

    // fail always returns false, so checks can be chained with || and end in return fail(...).
    bool fail(const QString &where, const QString &what)
    {
        error = where + QStringLiteral(": ") + what;
        return false;
    }

    // The checks run left to right and stop at the first failure. title, type, latitude and
    // longitude are required. listeners is truncated toward zero by the cast, so 3.9 becomes 3. A
    // missing "live" means true, but "live": null is refused because null is neither undefined nor
    // a bool.
    bool feed(const QJsonValue &v, const QString &where, CatalogueFeed *f)
    {
        if (!v.isObject())
            return fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        if (!id(o, where, &feedIds, &f->id) || !text(o, "title", where, true, &f->title)
            || !text(o, "type", where, true, &f->type) || !text(o, "location", where, false, &f->location)
            || !text(o, "backLocation", where, false, &f->backLocation)
            || !text(o, "url", where, false, &f->url)
            || !number(o, "latitude", where, -90, 90, true, &f->latitude)
            || !number(o, "longitude", where, -180, 180, true, &f->longitude))
            return false;
        double listeners = 0;
        if (!number(o, "listeners", where, 0, 1e12, false, &listeners))
            return false;
        f->listeners = qint64(listeners);
        const QJsonValue live = o.value(QLatin1String("live"));
        if (!live.isUndefined() && !live.isBool())
            return fail(where, QStringLiteral("\"live\" must be true or false"));
        f->live = live.toBool(true);
        return true;
    }

    // Each set lives for the whole parse, which is what lets duplicate ids be caught across
    // different parents.
    QSet<qint64> countryIds, stateIds, countyIds, feedIds;
};

} // namespace

int Catalogue::feedCount() const
{
    int n = 0;
    // Walks all four levels and sums the feeds of every county.
    for (const auto &c : countries)
        for (const auto &s : c.states)
            for (const auto &k : s.counties)
                n += int(k.feeds.size());
    return n;
}

bool CatalogueImporter::parse(const QByteArray &json, Catalogue *out, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("the catalogue must be a JSON object with \"countries\"");
        return false;
    }
    Reader r;
    Catalogue cat;
    const QJsonObject root = doc.object();

    // Only show_after and review_on are read, and other keys in "settings" are ignored. A key is
    // stored only when present. An explicit null passes text() as an empty string, and because
    // contains() is true, it is stored as empty.
    const QJsonValue settings = root.value(QLatin1String("settings"));
    if (!settings.isUndefined()) {
        if (!settings.isObject()) {
            *error = QStringLiteral("\"settings\" must be an object");
            return false;
        }
        const QJsonObject so = settings.toObject();
        for (const char *key : {"show_after", "review_on"}) {
            QString v;
            if (!r.text(so, key, QStringLiteral("settings"), false, &v)) {
                *error = r.error;
                return false;
            }
            if (so.contains(QLatin1String(key)))
                cat.settings.insert(QLatin1String(key), v);
        }
    }

    QJsonArray countries;
    // A root object without "countries" parses successfully as an empty catalogue.
    if (!r.array(root, "countries", QStringLiteral("catalogue"), &countries)) {
        *error = r.error;
        return false;
    }
    for (qsizetype ci = 0; ci < countries.size(); ++ci) {
        const QString cw = QStringLiteral("countries[%1]").arg(ci);
        if (!countries.at(ci).isObject()) {
            *error = cw + QStringLiteral(": must be an object");
            return false;
        }
        const QJsonObject co = countries.at(ci).toObject();
        CatalogueCountry country;
        QJsonArray states;
        if (!r.id(co, cw, &r.countryIds, &country.id) || !r.text(co, "name", cw, true, &country.name)
            || !r.array(co, "states", cw, &states)) {
            *error = r.error;
            return false;
        }
        for (qsizetype si = 0; si < states.size(); ++si) {
            const QString sw = cw + QStringLiteral(".states[%1]").arg(si);
            if (!states.at(si).isObject()) {
                *error = sw + QStringLiteral(": must be an object");
                return false;
            }
            const QJsonObject so = states.at(si).toObject();
            CatalogueState state;
            QJsonArray counties;
            if (!r.id(so, sw, &r.stateIds, &state.id) || !r.text(so, "name", sw, true, &state.name)
                || !r.array(so, "counties", sw, &counties)) {
                *error = r.error;
                return false;
            }
            for (qsizetype ki = 0; ki < counties.size(); ++ki) {
                const QString kw = sw + QStringLiteral(".counties[%1]").arg(ki);
                if (!counties.at(ki).isObject()) {
                    *error = kw + QStringLiteral(": must be an object");
                    return false;
                }
                const QJsonObject ko = counties.at(ki).toObject();
                CatalogueCounty county;
                QJsonArray feeds;
                if (!r.id(ko, kw, &r.countyIds, &county.id) || !r.text(ko, "name", kw, true, &county.name)
                    || !r.array(ko, "feeds", kw, &feeds)) {
                    *error = r.error;
                    return false;
                }
                for (qsizetype fi = 0; fi < feeds.size(); ++fi) {
                    CatalogueFeed feed;
                    if (!r.feed(feeds.at(fi), kw + QStringLiteral(".feeds[%1]").arg(fi), &feed)) {
                        *error = r.error;
                        return false;
                    }
                    county.feeds.append(feed);
                }
                state.counties.append(county);
            }
            country.states.append(state);
        }
        cat.countries.append(country);
    }
    *out = std::move(cat);
    return true;
}

// An open failure and an oversized file are reported before anything is read. Errors from parse
// get the path in front, for example "cat.json: not JSON at offset 12: ...".
bool CatalogueImporter::parseFile(const QString &path, Catalogue *out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > kMaxCatalogueBytes) {
        *error = QStringLiteral("%1 is larger than 256 MiB").arg(path);
        return false;
    }
    if (!parse(f.readAll(), out, error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}
