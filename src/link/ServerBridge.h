// Carries the server thread's requests (log lines, posted and sent commands) to the thread that
// owns the session, and lets that thread wait for the server while it keeps serving them.
#pragma once

#include "link/ServerThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CServerBridge {
public:
    // Carries out one request on the owning thread. `generation` names the server that asked.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnServerLog(uint64_t generation, const std::string& text, int lineBreak) = 0;
        virtual void OnServerCommand(uint64_t generation, int id, bool sent) = 0;
    };

    // `wake` is called from the server thread when requests are waiting: it must make the owning
    // thread call Drain() soon (a queued call, a condition). It is called at most once until the
    // next Drain, so a flood of requests never floods the owner's event queue.
    CServerBridge(Handler* handler, std::function<void()> wake);

    // The server thread's side, for the server of one generation.
    std::unique_ptr<IServerHost> HostFor(uint64_t generation);

    // The owning thread's side: carries out every waiting request, in order.
    void Drain();
    // Waits until `done` holds, carrying out requests meanwhile. `done` is tested after every
    // Notify() and every request.
    void WaitUntil(const std::function<bool()>& done);
    // Wakes WaitUntil so it tests its condition again (a server thread has ended).
    void Notify();

    // How often the owner is woken at most for an activity letter alone: the letters are for
    // the eye, and a wake per command would cost the server a context switch each time.
    static constexpr std::chrono::milliseconds kLetterInterval{20};

    // Requests carried out so far, and the number waiting now (for benchmarks and tests).
    uint64_t Carried() const;
    size_t Waiting() const;

private:
    struct Request {
        uint64_t generation = 0;
        bool isLog = false;
        std::string text;
        int lineBreak = 0;
        int id = 0;
        bool sent = false;
        bool done = false;
    };
    class Host;
    friend class Host;

    void Submit(const std::shared_ptr<Request>& request, bool wait);
    void PostLetter(uint64_t generation, int id);
    void WakeOwner(std::unique_lock<std::mutex>& lock);

    Handler* m_handler;
    std::function<void()> m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Request>> m_queue;
    // Activity letters are coalesced: only the latest one waits, and the owner is woken for a
    // letter at most once per kLetterInterval; a letter held back goes with the next request
    // or the owner's next look (HasWaiting).
    int m_letter = 0;
    uint64_t m_letterGeneration = 0;
    std::chrono::steady_clock::time_point m_lastLetterWake{};
    bool m_wakePending = false;
    uint64_t m_notifications = 0;
    uint64_t m_carried = 0;
};

// True for the activity commands whose posts may be coalesced.
bool IsActivityCommand(int id);
