/*
 * Helpers for the directory server's tests. testCatalogue builds a nested JSON catalogue of
 * countries, states, counties and feeds. run executes a program to its end. apiRequest sends one
 * HTTP request to the server's /API/ path on a local port. rawRequest writes bytes straight to a
 * socket and collects whatever comes back. Both request helpers block the caller: apiRequest spins
 * a local event loop, and rawRequest polls the socket.
 */
#include "directoryharness.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Numbers are written as strings, with coordinates at six decimals, while live stays a JSON
// boolean. For example, a latitude of -5.1 becomes "-5.100000".
QJsonObject feedJson(int id, const QString &title, double lat, double lon, int listeners, bool live = true)
{
    return QJsonObject{{QStringLiteral("id"), QString::number(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("type"), QStringLiteral("Police")},
                       {QStringLiteral("latitude"), QString::number(lat, 'f', 6)},
                       {QStringLiteral("longitude"), QString::number(lon, 'f', 6)},
                       {QStringLiteral("listeners"), QString::number(listeners)},
                       {QStringLiteral("live"), live}};
}

// childKey names the children array, so one helper builds countries with states, states with
// counties and counties with feeds.
QJsonObject place(int id, const QString &name, const char *childKey, const QJsonArray &children)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                       {QLatin1String(childKey), children}};
}

} // namespace

QByteArray testCatalogue()
{
    QJsonArray bulk;
    // Builds 150 feeds at latitudes 1.00 to 2.49 with listeners (i*37)%1000, for example i=30
    // gives 110; the counts are all distinct because 37 and 1000 share no factor.
    for (int i = 0; i < 150; ++i)
        bulk.append(feedJson(1000 + i, QStringLiteral("Bulk %1").arg(i), 1.0 + i * 0.01, 0.0, (i * 37) % 1000));
    // Feed 2's title holds quote characters that need escaping, and feed 3 is the only feed that
    // is not live while having the largest listener count.
    const QJsonArray alpha{feedJson(1, QStringLiteral("Alpha Police"), -5, -5, 10),
                           feedJson(2, QStringLiteral("Alpha Fire \"Ch 2\""), -5.1, -5, 20),
                           feedJson(3, QStringLiteral("Alpha Off Air"), -5.2, -5, 99999, false)};
    const QJsonArray other{feedJson(9001, QStringLiteral("Other One"), 10, 10, 5),
                           feedJson(9002, QStringLiteral("Other Two"), 10.5, 10, 6),
                           feedJson(9003, QStringLiteral("Other Three"), 11, 10, 7)};
    const QJsonArray countries{
        place(1, QStringLiteral("Testland"), "states",
              {place(10, QStringLiteral("North"), "counties",
                     {place(100, QStringLiteral("Alpha"), "feeds", alpha),
                      place(101, QStringLiteral("B\u00e9ta County"), "feeds", {})}),
               place(11, QStringLiteral("South"), "counties", {place(110, QStringLiteral("Gamma"), "feeds", bulk)})}),
        place(2, QStringLiteral("Otherland"), "states",
              {place(20, QStringLiteral("East"), "counties", {place(200, QStringLiteral("Delta"), "feeds", other)})}),
        place(3, QStringLiteral("Emptyland"), "states", {})};
    const QJsonObject root{{QStringLiteral("settings"),
                            QJsonObject{{QStringLiteral("show_after"), QStringLiteral("0")},
                                        {QStringLiteral("review_on"), QStringLiteral("1")}}},
                           {QStringLiteral("countries"), countries}};
    return QJsonDocument(root).toJson();
}

// waitForFinished returns false on a start failure or after 30 s, so a hung program counts as
// failed; errors holds stderr followed by stdout.
bool run(const QString &program, const QStringList &args, QByteArray *errors)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (errors)
        *errors = p.readAllStandardError() + p.readAllStandardOutput();
    return ok;
}

Reply apiRequest(QNetworkAccessManager &nam, quint16 port, const QByteArray &method, const QString &endpoint,
                 const QByteArray &body, const QByteArray &key)
{
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/API/%2")
                                 .arg(port)
                                 .arg(endpoint)));
    // A null key sends no header at all, while an empty but non-null key sends an empty one.
    if (!key.isNull())
        req.setRawHeader("TX-API-KEY", key);
    req.setTransferTimeout(5000);
    QNetworkReply *reply;
    // POST is sent as an urlencoded form; every other method goes through sendCustomRequest with
    // the body as given.
    if (method == "POST") {
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        reply = nam.post(req, body);
    } else {
        reply = nam.sendCustomRequest(req, method, body);
    }
    // Blocks until the reply finishes; the 5 s transfer timeout ends the wait if data stops
    // arriving.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    // Status is 0 when no HTTP answer came, for example when the connection was refused.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    // Header names are lower-cased so that Reply::header finds them whatever case the server used;
    // a repeated header keeps its last value.
    for (const auto &h : reply->rawHeaderPairs())
        r.headers.insert(h.first.toLower(), h.second);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &pe);
    // json stays null when the body is not valid JSON, including when the body is empty.
    if (pe.error == QJsonParseError::NoError)
        r.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    reply->deleteLater();
    return r;
}

QByteArray rawRequest(quint16 port, const QByteArray &bytes, int ms)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Returns an empty array when no connection is made within 3 s.
    if (!s.waitForConnected(3000))
        return {};
    s.write(bytes);
    QByteArray in;
    QElapsedTimer t;
    t.start();
    // Until the server closes or one whole answer with a length has arrived.
    const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                    QRegularExpression::CaseInsensitiveOption);
    while (t.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        in += s.readAll();
        // headEnd is -1 until a blank line arrives, and left(-1) would pass the whole buffer,
        // hence the headEnd > 0 check. For example, a 40-byte head with content-length 12 stops
        // the loop once 56 bytes are in.
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        const auto m = length.match(QString::fromLatin1(in.left(headEnd)));
        if (headEnd > 0 && m.hasMatch() && in.size() >= headEnd + 4 + m.captured(1).toLongLong())
            break;
    }
    // One final read keeps any bytes that arrived after the last loop pass or together with the
    // close.
    return in + s.readAll();
}
