// The window's benchmarks run its event loop as the program does, and count what reaches it.
#pragma once

#include "Bench.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// Measures how long a new event waits in an object's queue, which grows when the queue does:
// every `every`th Tick() posts a queued call that notes, when it runs, how long it waited.
class CQueueProbe {
public:
    CQueueProbe(QObject* target, int every) : m_target(target), m_every(every) {}
    void Tick() {
        if (++m_ticks % m_every != 0)
            return;
        auto posted = Clock::now();
        QMetaObject::invokeMethod(
            m_target, [this, posted] { m_waitsMs.push_back(Micros(Clock::now() - posted) / 1e3); },
            Qt::QueuedConnection);
    }
    // The figures of the waits; the probes still queued are carried out first.
    void Report() {
        QCoreApplication::processEvents();
        Spread q = SpreadOf(m_waitsMs);
        double worst = m_waitsMs.empty() ? 0 : *std::max_element(m_waitsMs.begin(), m_waitsMs.end());
        Figure("wait of a new event, median", q.median, 3, "ms",
               std::to_string(m_waitsMs.size()) + " probes of the window's queue");
        Figure("wait of a new event, max", worst, 3, "ms", "a growing queue shows here");
    }

private:
    QObject* m_target;
    int m_every;
    int m_ticks = 0;
    std::vector<double> m_waitsMs;
};

}  // namespace bench
