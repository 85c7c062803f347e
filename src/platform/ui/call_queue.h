#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace tavlok::ui {

// Calls from other threads for the user-interface thread, run there in the order they were made. The calls wait
// in our own queue under our own lock; the toolkit only carries an empty event that wakes the queue, so that
// everything handed over is ordered by a lock the race checker can see (the toolkit's own locks it cannot).
// Calls still waiting when the queue goes are dropped.
class CallQueue final : public QObject {
public:
    // The wake-up event is made under the lock, and read only after taking it: its memory was written on the
    // posting thread, and the toolkit's queue hands it over by a lock the race checker cannot see.
    void Post(std::function<void()> call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        QCoreApplication::postEvent(this, new QEvent(WakeType()));
    }

protected:
    bool event(QEvent* event) override {
        { const std::lock_guard lock(mutex_); }
        if (event->type() != WakeType()) return QObject::event(event);
        for (;;) {
            std::function<void()> call;
            {
                const std::lock_guard lock(mutex_);
                if (calls_.empty()) return true;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

private:
    static QEvent::Type WakeType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace tavlok::ui
