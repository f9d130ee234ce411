#include "core/console.h"

#include <QLoggingCategory>

#include <cstdio>
#include <mutex>

// The console lines as a logging category of their own, off by default:
// QT_LOGGING_RULES="talvex.console.debug=true" or talvex --verbose.
Q_LOGGING_CATEGORY(lcConsole, "talvex.console", QtWarningMsg)

namespace {

std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}

Console::Sink &currentSink()
{
    static Console::Sink sink;
    return sink;
}

} // namespace

namespace Console {

void print(const QString &line)
{
    // The recorder's audio thread may print too, so the sink is guarded.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    // A person running the app sees a quiet terminal unless asking for more.
    if (!lcConsole().isDebugEnabled())
        return;
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Sink setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace Console

ConsoleCapture::ConsoleCapture()
{
    m_previous = Console::setSink([this](const QString &line) { m_lines.append(line); });
}

ConsoleCapture::~ConsoleCapture()
{
    Console::setSink(std::move(m_previous));
}
