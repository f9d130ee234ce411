#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class DirectoryStorage;
struct HttpRequest;

// The nine endpoints under /API/, and the calls list: turns a checked request into a JSON
// answer. Identifiers, counts and coordinates always go out as JSON strings.
class DirectoryApi
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray json;
    };
    enum class Method { Get, Post };

    explicit DirectoryApi(DirectoryStorage &db);

    // Where feed URLs point, e.g. http://127.0.0.1:8470 (no trailing slash).
    void setPublicUrl(const QString &url);
    // Feeds without a URL of their own point at this Icecast server's
    // /feed-<id>.mp3 instead of this server's /stream/<id>.
    void setIcecastUrl(const QString &url);

    void setShowAfter(const std::optional<QString> &v) { m_showAfter = v; }
    void setReviewOn(const std::optional<QString> &v) { m_reviewOn = v; }
    void setNearbyLimit(int limit) { m_nearbyLimit = limit; }
    // How far from the position the local feeds may be; 0 lists them at any
    // distance.
    void setNearbyRadiusKm(double km) { m_nearbyRadiusKm = km; }

    // The method that `endpoint` (the path after "/API/") takes, or nothing
    // for an unknown endpoint.
    static std::optional<Method> methodOf(const QByteArray &endpoint);
    // A storage failure during the request turns the answer into a 503, so
    // an error never passes for an empty list.
    Answer handle(const QByteArray &endpoint, const HttpRequest &request);

    static QByteArray errorJson(const QString &message);
    static constexpr int kTopLimit = 100;
    static constexpr int kCallsLimit = 500;

private:
    Answer answer(const QByteArray &endpoint, const HttpRequest &request);
    QString feedUrl(qint64 id, const QString &stored) const;
    Answer calls(const HttpRequest &request);

    DirectoryStorage &m_db;
    QString m_publicUrl;
    QString m_icecastUrl;
    std::optional<QString> m_showAfter;
    std::optional<QString> m_reviewOn;
    int m_nearbyLimit = 50;
    double m_nearbyRadiusKm = 150;
};
