/*
 * Keeps two MessageCenter messages in step with each finished request whose URL is the configured
 * base or lies under it. No HTTP answer shows the unreachable message with the retry action. Any
 * HTTP answer clears that message; then 401 or 403 shows the key message, and any other status
 * clears it too.
 */
#include "directory/directorystatus.h"

#include "core/httpclient.h"
#include "core/messagecenter.h"

DirectoryStatus::DirectoryStatus(MessageCenter &messages, QUrl apiBaseUrl, QString configFilePath,
                                 std::function<void()> retry)
    : m_messages(messages)
    , m_base(std::move(apiBaseUrl))
    , m_configFilePath(std::move(configFilePath))
    , m_retry(std::move(retry))
{
}

void DirectoryStatus::observe(const QUrl &url, const HttpResponse &response)
{
    // isParentOf is false for the base itself, hence the separate equality test.
    if (!m_base.isParentOf(url) && url != m_base)
        return;
    // User info is stripped before the address goes into the message text.
    const QString where = m_base.adjusted(QUrl::RemoveUserInfo).toDisplayString();
    if (response.statusCode == 0) {
        MessageCenter::Message message;
        message.cause = MessageCenter::Cause::DirectoryUnreachable;
        message.text = QStringLiteral("Cannot reach the feed directory at %1 (%2).").arg(where, response.error);
        message.actionTitle = QStringLiteral("Retry");
        message.action = m_retry;
        m_messages.show(message);
        return;
    }
    m_messages.clear(MessageCenter::Cause::DirectoryUnreachable);
    if (response.statusCode == 401 || response.statusCode == 403) {
        m_messages.show(MessageCenter::Cause::KeyRefused,
                        QStringLiteral("The directory refused the API key. Set the key in TALVEX_API_KEY or as "
                                       "apiKey in %1, then start Talvex again.")
                            .arg(m_configFilePath));
        return;
    }
    m_messages.clear(MessageCenter::Cause::KeyRefused);
}
