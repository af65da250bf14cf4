// The handheld beside a window under test: its actions run on a thread of their own while the
// window's event loop keeps going, as it does for a user.
#pragma once

#include "platform/ByteChannel.h"

#include <QtTest>

#include <atomic>
#include <string>
#include <thread>

// The emulators' line for a window under test: a pseudo-terminal, or on Windows a named pipe of
// this process's own, so that tests running at once never meet on the one default pipe.
inline std::string TestEmulatorLine() {
#ifdef _WIN32
    return PrivateEmulatorLine();
#else
    return "pty";
#endif
}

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
