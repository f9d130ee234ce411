#pragma once

#include <QStringList>

class QTextStream;

// `talvex-directory feeds ...` and `talvex-directory uploaders ...`: manage
// feeds beside the imported catalogue and the recorders that upload calls,
// in the same database the running instances use. Every change is one
// transaction, and instances read feeds and uploaders from the database on
// each request, so they see it without a restart.
namespace AdminCommand {

// Whether `arguments` (argv) name one of these commands.
bool isAdminCommand(const QStringList &arguments);
// Runs it; the process's exit code.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace AdminCommand
