// The handheld beside a window under test: its actions run on a thread of their own while the
// window's event loop keeps going, as it does for a user.
#pragma once

#include <QtTest>

#include <atomic>
#include <thread>

// Runs `action` on its own thread; false when it has not ended within `timeoutMs`.
template <typename F>
bool Handheld(F action, int timeoutMs = 10000) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        action();
        done = true;
    });
    bool ok = QTest::qWaitFor([&] { return done.load(); }, timeoutMs);
    t.join();
    return ok;
}
