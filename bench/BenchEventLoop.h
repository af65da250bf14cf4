// The window's benchmarks run its event loop as the program does, and count what reaches it.
#pragma once

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace bench {

// Counts the queued calls delivered to an object: the server's wakes of the view.
class CMetaCallCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Runs an event loop as the program's own: until `done` holds, calling `tick` every `pollMs`.
// False when `timeoutMs` passed first.
inline bool RunEventLoopUntil(const std::function<bool()>& done, const std::function<void()>& tick,
                              int timeoutMs, int pollMs = 5) {
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (tick)
            tick();
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

} // namespace bench
