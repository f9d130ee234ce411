/*
 * Both functions fall back to the application object when no context is given, so that work lives
 * as long as the application and runs on its thread.
 */
#include "core/maindispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace MainDispatch {

void async(QObject *context, std::function<void()> work)
{
    QObject *target = context ? context : QCoreApplication::instance();
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

void after(int milliseconds, QObject *context, std::function<void()> work)
{
    QObject *target = context ? context : QCoreApplication::instance();
    QTimer::singleShot(milliseconds, target, std::move(work));
}

} // namespace MainDispatch
