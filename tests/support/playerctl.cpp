#include "support/playerctl.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace Playerctl {

// Runs playerctl against the app's player and polls with QTest::qWait until it exits or ten
// seconds pass. The result is either its trimmed standard output or a failure text.
QString run(const QStringList &args, FailureText failureText)
{
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("talvex")} + args);
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    const bool detailed = failureText == FailureText::Detailed;
    // A process still running at the deadline is killed and reaped for up to a second, then
    // reported as a timeout.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return detailed ? QStringLiteral("<timed out>") : QStringLiteral("<failed>");
    }
    // A crash or a non-zero exit counts as failure; only Detailed reads stderr.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return detailed ? QStringLiteral("<failed: %1>").arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed())
                        : QStringLiteral("<failed>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace Playerctl
