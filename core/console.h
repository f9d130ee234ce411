#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The app's debug console: the fixed English lines the app prints while it
// works ("network connection available", "duplicate value found"...). They go
// to standard output, one line each, when the logging category
// "talvex.console" is on (off by default); tests install a capture to read
// them.
namespace Console {

using Sink = std::function<void(const QString &line)>;

void print(const QString &line);

// Replaces where lines go; an empty sink restores standard output. Returns
// the previous sink.
Sink setSink(Sink sink);

} // namespace Console

// Collects every console line while it lives (tests).
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    int count(const QString &line) const { return int(m_lines.count(line)); }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
    Console::Sink m_previous;
};
