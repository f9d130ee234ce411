#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class DirectoryDatabase;
struct HttpRequest;

// The nine endpoints under /API/: turns a checked request into a JSON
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

    explicit DirectoryApi(DirectoryDatabase &db);

    // Where feed URLs point, e.g. http://127.0.0.1:8470 (no trailing slash).
    void setPublicUrl(const QString &url);

    void setShowAfter(const std::optional<QString> &v) { m_showAfter = v; }
    void setReviewOn(const std::optional<QString> &v) { m_reviewOn = v; }
    void setNearbyLimit(int limit) { m_nearbyLimit = limit; }

    // The method that `endpoint` (the path after "/API/") takes, or nothing
    // for an unknown endpoint.
    static std::optional<Method> methodOf(const QByteArray &endpoint);
    Answer handle(const QByteArray &endpoint, const HttpRequest &request);

    static QByteArray errorJson(const QString &message);
    static constexpr int kTopLimit = 100;

private:
    QString feedUrl(qint64 id, const QString &stored) const;

    DirectoryDatabase &m_db;
    QString m_publicUrl;
    std::optional<QString> m_showAfter;
    std::optional<QString> m_reviewOn;
    int m_nearbyLimit = 50;
};
