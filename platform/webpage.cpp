/*
 * Locates the web page module once per process and hands out a factory that calls the module's
 * exported creation function.
 */
#include "platform/webpage.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {
using CreateFn = WebPage *(*)(QWidget *);
}

WebPageFactory loadWebEngineFactory()
{
    // The static lambda runs on the first call only, and a null result is kept as well, so a
    // missing module is not searched for again. The path from the environment variable is tried
    // before the two next to the executable.
    static CreateFn create = [] () -> CreateFn {
        QStringList candidates;
        const QString fromEnv = qEnvironmentVariable("TALVEX_WEB_MODULE");
        if (!fromEnv.isEmpty())
            candidates << fromEnv;
        const QDir appDir(QCoreApplication::applicationDirPath());
        candidates << appDir.filePath(QStringLiteral("talvexweb"))
                   << appDir.filePath(QStringLiteral("../lib/talvex/talvexweb"));
        for (const QString &path : std::as_const(candidates)) {
            QLibrary library(path);
            if (!library.load()) {
                qCDebug(lcWeb) << "no web module at" << path << library.errorString();
                continue;
            }
            if (auto fn = reinterpret_cast<CreateFn>(library.resolve("talvex_create_web_page")))
                return fn;
        }
        qCWarning(lcWeb) << "the web page module (talvexweb) was not found";
        return nullptr;
    }();
    if (!create)
        return {};
    return [](QWidget *parent) { return create(parent); };
}
