/*
 * Moves requests from server threads to the owning thread. Each Host stamps its generation on log
 * lines and commands and queues them through Submit, which wakes the owner and, for AppendLog and
 * SendCommand, blocks until Drain marks the request done. Activity commands skip the queue and go
 * into a single overwritten letter, whose wakes are throttled. Drain runs the handler outside the
 * mutex, and WaitUntil alternates Drain with waiting on the condition variable that Submit, Drain
 * and Notify signal.
 */
#include "link/ServerBridge.h"

#include "common/Ids.h"

bool IsActivityCommand(int id) {
    return id == ids::kActivityIdle || id == ids::kActivityRead || id == ids::kActivityWrite;
}

class CServerBridge::Host : public IServerHost {
public:
    Host(CServerBridge* bridge, uint64_t generation) : m_bridge(bridge), m_generation(generation) {}

    void AppendLog(const std::string& text, int lineBreak) override { Log(text, lineBreak, true); }
    void PostLog(const std::string& text) override { Log(text, 1, false); }
    // Activity ids go to the single letter slot, so a burst of them holds at most one waiting
    // entry; other ids are queued without waiting.
    void PostCommand(int id) override {
        if (IsActivityCommand(id)) {
            m_bridge->PostLetter(m_generation, id);
            return;
        }
        auto r = std::make_shared<Request>();
        r->generation = m_generation;
        r->id = id;
        m_bridge->Submit(r, false);
    }
    void SendCommand(int id) override {
        auto r = std::make_shared<Request>();
        r->generation = m_generation;
        r->id = id;
        r->sent = true;
        m_bridge->Submit(r, true);
    }

private:
    void Log(const std::string& text, int lineBreak, bool wait) {
        auto r = std::make_shared<Request>();
        r->generation = m_generation;
        r->isLog = true;
        r->text = text;
        r->lineBreak = lineBreak;
        m_bridge->Submit(r, wait);
    }

    CServerBridge* m_bridge;
    uint64_t m_generation;
};

CServerBridge::CServerBridge(Handler* handler, std::function<void()> wake)
    : m_handler(handler), m_wake(std::move(wake)) {}

std::unique_ptr<IServerHost> CServerBridge::HostFor(uint64_t generation) {
    return std::make_unique<Host>(this, generation);
}

// The notify comes first and is unconditional, so a WaitUntil on the owner sees the change even
// when the callback is suppressed. The callback runs without the mutex, which is taken again
// because the caller still owns the lock.
void CServerBridge::WakeOwner(std::unique_lock<std::mutex>& lock) {
    m_changed.notify_all();
    if (m_wakePending)
        return;
    m_wakePending = true;
    lock.unlock();
    if (m_wake)
        m_wake();
    lock.lock();
}

void CServerBridge::Submit(const std::shared_ptr<Request>& request, bool wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.push_back(request);
    WakeOwner(lock);
    // Drain sets done under the mutex after the handler returns; the shared_ptr keeps the request
    // alive here after Drain has popped it.
    if (wait)
        m_changed.wait(lock, [&] { return request->done; });
}

void CServerBridge::PostLetter(uint64_t generation, int id) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Overwritten, not queued: Read then Idle posted before a drain leave only Idle.
    m_letter = id;
    m_letterGeneration = generation;
    if (m_wakePending)
        return;  // a drain is on its way and takes the latest letter
    auto now = std::chrono::steady_clock::now();
    // With 20 ms, letters at 0, 5 and 25 ms wake the owner at 0 and 25 only.
    if (now - m_lastLetterWake < kLetterInterval)
        return;
    m_lastLetterWake = now;
    WakeOwner(lock);
}

void CServerBridge::Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Cleared first, so a request submitted while this drain runs calls the wake callback again.
    m_wakePending = false;
    for (;;) {
        // The letter is taken before each queued request, on every pass.
        if (m_letter) {
            int id = m_letter;
            uint64_t generation = m_letterGeneration;
            m_letter = 0;
            // Unlocked so server threads can keep queuing while the handler runs.
            lock.unlock();
            m_handler->OnServerCommand(generation, id, false);
            lock.lock();
            ++m_carried;
            continue;
        }
        if (m_queue.empty())
            break;
        std::shared_ptr<Request> r = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        if (r->isLog)
            m_handler->OnServerLog(r->generation, r->text, r->lineBreak);
        else
            m_handler->OnServerCommand(r->generation, r->id, r->sent);
        lock.lock();
        ++m_carried;
        r->done = true;
        m_changed.notify_all();
    }
}

void CServerBridge::Notify() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_notifications;
    m_changed.notify_all();
}

void CServerBridge::WaitUntil(const std::function<bool()>& done) {
    for (;;) {
        Drain();
        std::unique_lock<std::mutex> lock(m_mutex);
        // done runs with m_mutex held, so it must not call Carried or Waiting.
        if (done())
            return;
        // A counter rather than a flag: any Notify since this snapshot ends the wait.
        uint64_t seen = m_notifications;
        m_changed.wait(lock, [&] {
            return !m_queue.empty() || m_letter != 0 || m_notifications != seen;
        });
    }
}

uint64_t CServerBridge::Carried() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_carried;
}

size_t CServerBridge::Waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A held letter counts as one waiting request.
    return m_queue.size() + (m_letter ? 1 : 0);
}
