#pragma once

#include <QObject>

#include <functional>

// Runs work on the main thread: at once (queued behind what is running) or
// after a delay. `context` bounds the work's life: if it is destroyed first,
// the work is dropped.
namespace MainDispatch {

void async(QObject *context, std::function<void()> work);
void after(int milliseconds, QObject *context, std::function<void()> work);

} // namespace MainDispatch
