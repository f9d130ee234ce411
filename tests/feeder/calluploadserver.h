#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A directory's call-upload form on loopback, for the feeder's tests: it
// reads each POST /api/call-upload (multipart), keeps what was sent, and
// answers as told: the success text, an error status, or nothing at all
// (a directory that hangs). It can go down and come back on its port.
class CallUploadServer : public QObject
{
    Q_OBJECT
public:
    struct Upload
    {
        QString path;
        QString contentType;             // of the request
        QMap<QString, QByteArray> fields; // the text parts
        QString audioFileName;
        QString audioContentType;
        QByteArray audio;
        int answered = 0; // the status sent back; 0: none
    };

    enum class Mode { Accept, Refuse, Stall };

    explicit CallUploadServer(QObject *parent = nullptr);
    ~CallUploadServer() override;

    // Listens on 127.0.0.1 (on the port it had, after the first time).
    bool up();
    void down();
    quint16 port() const { return m_port; }

    void accept() { m_mode = Mode::Accept; }
    // Answers `status` to the next `times` uploads (all, when negative),
    // then accepts again.
    void refuse(int status, const QByteArray &text, int retryAfterS = 0, int times = -1);
    void stall() { m_mode = Mode::Stall; }

    const QList<Upload> &uploads() const { return m_uploads; }
    // The uploads answered 2xx, in the order they came.
    QList<Upload> accepted() const;

private:
    void onConnection();
    void onData(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    Mode m_mode = Mode::Accept;
    int m_status = 200;
    QByteArray m_text;
    int m_retryAfterS = 0;
    int m_refusalsLeft = -1;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<Upload> m_uploads;
};
