// The bridge between the server thread and its owner: order, waiting, and a flood of letters.
#include "common/Ids.h"
#include "link/ServerBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CRecorder : public CServerBridge::Handler {
public:
    void OnServerLog(uint64_t generation, const std::string& text, int) override {
        seen.push_back("log:" + text + "@" + std::to_string(generation));
    }
    void OnServerCommand(uint64_t generation, int id, bool sent) override {
        seen.push_back((sent ? "send:" : "post:") + std::to_string(id) + "@" +
                       std::to_string(generation));
    }
    std::vector<std::string> seen;
};

TEST(LinkBridge, RequestsKeepTheirOrderAndSendsWaitForTheOwner) {
    CRecorder recorder;
    std::atomic<int> wakes{0};
    CServerBridge bridge(&recorder, [&] { ++wakes; });
    auto host = bridge.HostFor(7);
    std::atomic<bool> sent{false};
    std::thread server([&] {
        host->AppendLog("one", 1);
        host->PostCommand(ids::kDisconnect);
        host->SendCommand(ids::kLargeDrive);
        sent = true;
        bridge.Notify();  // as a server thread does when it ends
    });
    // The log line waits for the owner: nothing moves until it drains.
    bridge.WaitUntil([&] { return sent.load(); });
    server.join();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"log:one@7", "post:32774@7", "send:32790@7"}));
    EXPECT_GE(wakes.load(), 1);
}

TEST(LinkBridge, AFloodOfLettersNeitherQueuesNorWakesForEachOne) {
    CRecorder recorder;
    std::atomic<int> wakes{0};
    CServerBridge bridge(&recorder, [&] { ++wakes; });
    auto host = bridge.HostFor(1);
    size_t mostWaiting = 0;
    for (int i = 0; i < 20000; ++i) {
        host->PostCommand(i % 2 ? ids::kActivityRead : ids::kActivityIdle);
        mostWaiting = std::max(mostWaiting, bridge.Waiting());
    }
    // Only the latest letter ever waits, and the owner was woken once, not 20,000 times.
    EXPECT_EQ(mostWaiting, 1u);
    EXPECT_EQ(wakes.load(), 1);
    bridge.Drain();
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0], "post:32779@1");  // the last one posted
    // Once the owner has drained and the interval has passed, a letter wakes it again.
    std::this_thread::sleep_for(CServerBridge::kLetterInterval + std::chrono::milliseconds(5));
    host->PostCommand(ids::kActivityWrite);
    EXPECT_EQ(wakes.load(), 2);
    bridge.Drain();
    EXPECT_EQ(recorder.seen.back(), "post:32780@1");
}

}  // namespace
