#include "platform/ui/qt_timer_service.h"

#include <QTimer>
#include <utility>

namespace tavlok::ui {

QtTimerService::QtTimerService() = default;

QtTimerService::~QtTimerService() {
    while (!timers_.empty()) Stop(timers_.begin()->first);
}

TimerId QtTimerService::Start(int intervalMs, std::function<void()> callback) {
    if (intervalMs <= 0 || !callback) return kNoTimer;
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    // The callback lives in the connection, which goes with the timer: a timer stopped from inside its own
    // callback is deleted only once the loop runs again, after that callback has returned.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(callback));
    timer->start();
    const TimerId id = nextId_++;
    timers_.emplace(id, timer);
    return id;
}

void QtTimerService::Stop(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    QTimer* timer = found->second;
    timers_.erase(found);
    timer->stop();
    // Never deleted here: Stop may be running inside this very timer's timeout.
    timer->deleteLater();
}

}  // namespace tavlok::ui
