#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class MessageCenter;
struct HttpResponse;

// Turns the directory's answers into the message area's two directory
// messages: "cannot reach" (no HTTP answer at all: refused, time-out, TLS,
// a name that does not resolve) with a Retry, and "refused the API key"
// (401/403). Any other answer from the directory clears both.
class DirectoryStatus
{
public:
    DirectoryStatus(MessageCenter &messages, QUrl apiBaseUrl, QString configFilePath,
                    std::function<void()> retry);

    // For every finished request; requests elsewhere than the directory are
    // not looked at.
    void observe(const QUrl &url, const HttpResponse &response);

private:
    MessageCenter &m_messages;
    QUrl m_base;
    QString m_configFilePath;
    std::function<void()> m_retry;
};
