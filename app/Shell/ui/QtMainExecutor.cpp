/*
 * Queues work to the application object's event loop. A delayed task is queued there first and
 * only then starts its timer, so its delay counts from when the GUI thread takes it up.
 */
#include "Shell/ui/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <cmath>

namespace movlark {

void QtMainExecutor::post(Task task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

ScheduledTask QtMainExecutor::postAfter(double delaySeconds, Task task) {
    auto [handle, guarded] = ScheduledTask::make(std::move(task));
    // Rounded up so that no task runs early: 1/15 s is 66.7 ms and becomes 67.
    const int milliseconds = int(std::ceil(std::max(0.0, delaySeconds) * 1000.0));
    // The timer must belong to the GUI thread, whichever thread asks.
    post([milliseconds, guarded = std::move(guarded)] {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), guarded);
    });
    return handle;
}

QtMainExecutor& QtMainExecutor::shared() {
    static QtMainExecutor executor;
    return executor;
}

} // namespace movlark
