// The trace as a file: named by a UTF-8 path on every system, and the same bytes on every
// system (one '\n' a line), so a trace taken on Windows replays anywhere.
#include "link/Trace.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TEST(TraceFile, WrittenAndReadBackUnderAJapaneseName) {
    testfiles::TempDir dir;
    const std::string path = dir / "トレース記録.txt";
    CTraceWriter trace;
    std::string error;
    ASSERT_EQ(trace.Open(path, "line COM3, 4800 bit/s, 128 KB drive", &error), TraceOpen::Opened) << error;
    const auto when = CTraceWriter::Clock::now();
    const uint8_t read[] = {0x52, 0x12, 0x00};
    const uint8_t ack[] = {0x00};
    trace.Frame(trace::kFromHandheld, DescribeFrame(read, sizeof read), read, sizeof read, when);
    trace.Event("line lost: hang-up", when);
    trace.Frame(trace::kToHandheld, "ack", ack, sizeof ack, when);
    trace.Close();

    const std::string text = testfiles::ReadAll(path);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "binary: no line end of the system's own";
    EXPECT_EQ(text.rfind("# tembris trace 1\n# line COM3, 4800 bit/s, 128 KB drive\n", 0), 0u) << text;

    std::vector<TraceRecord> records;
    std::string heading;
    ASSERT_TRUE(ReadTrace(path, &records, &heading, &error)) << error;
    EXPECT_EQ(heading, "line COM3, 4800 bit/s, 128 KB drive");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].direction, trace::kFromHandheld);
    EXPECT_EQ(records[0].meaning, "R 0012");
    EXPECT_EQ(records[0].bytes, std::vector<uint8_t>(read, read + sizeof read));
    EXPECT_EQ(records[1].direction, trace::kToHandheld);
    EXPECT_EQ(records[1].lineNumber, 5);

    // A trace written with CR LF (by hand, or by an older program) reads the same.
    testfiles::WriteAll(dir / "crlf.txt", "# tembris trace 1\r\n2024-05-01 12:34:56.789012 > D | 44\r\n");
    records.clear();
    ASSERT_TRUE(ReadTrace(dir / "crlf.txt", &records, nullptr, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bytes, std::vector<uint8_t>{0x44});

    // The bytes follow the last bar: a meaning with bars of its own reads as it was written.
    const uint8_t bytes[] = {0x52, 0x1A, 0xC0};
    testfiles::WriteAll(dir / "bars.txt", std::string("# tembris trace 1\n2024-05-01 12:34:56.789012 ") +
                                              TraceFrameText(trace::kFromHandheld, "| 50", bytes, sizeof bytes) + "\n");
    records.clear();
    ASSERT_TRUE(ReadTrace(dir / "bars.txt", &records, nullptr, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].meaning, "| 50");
    EXPECT_EQ(records[0].bytes, std::vector<uint8_t>(bytes, bytes + sizeof bytes));

    EXPECT_FALSE(ReadTrace(dir / "missing.txt", &records, nullptr, &error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;
}

// One trace, one program: a second writer finds it in use and leaves it as it is, also under
// Wine, where the first one's sharing keeps it out; once the first has let go it is free.
TEST(TraceFile, ASecondWriterFindsItInUseAndTouchesNothing) {
    testfiles::TempDir dir;
    const std::string path = dir / "session.trace";
    CTraceWriter first, second;
    std::string error;
    ASSERT_EQ(first.Open(path, "line one", &error), TraceOpen::Opened) << error;
    const uint8_t read[] = {0x52, 0x12, 0x00};
    first.Frame(trace::kFromHandheld, "R 0012", read, sizeof read, CTraceWriter::Clock::now());
    const std::string before = testfiles::ReadAll(path);
    LockHolder holder;
    EXPECT_EQ(second.Open(path, "line two", &error, &holder), TraceOpen::InUse);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(testfiles::ReadAll(path), before);
#ifndef _WIN32
    // The system names the holder: this very test.
    EXPECT_EQ(holder.pid, static_cast<long>(::getpid())) << holder.Text();
#endif
    first.Frame(trace::kToHandheld, "ack", read, 1, CTraceWriter::Clock::now());
    EXPECT_GT(testfiles::ReadAll(path).size(), before.size());
    first.Close();
    ASSERT_EQ(second.Open(path, "line two", &error), TraceOpen::Opened) << error;
    second.Close();
    EXPECT_EQ(testfiles::ReadAll(path), std::string(trace::kMagic) + "\n# line two\n");
}

// A trace stops at its limit with a last line that says so, never passing it; it still reads
// back, and the log's line is told once.
TEST(TraceFile, StopsAtItsLimit) {
    testfiles::TempDir dir;
    const std::string path = dir / "limited.trace";
    CTraceWriter trace;
    trace.SetLimit(4000);
    std::string error;
    ASSERT_EQ(trace.Open(path, "line pty", &error), TraceOpen::Opened) << error;
    uint8_t reply[129] = {};
    int frames = 0;
    for (; trace.IsOpen() && frames < 100; ++frames)
        trace.Frame(trace::kToHandheld, "129 bytes", reply, sizeof reply, CTraceWriter::Clock::now());
    EXPECT_FALSE(trace.IsOpen());
    EXPECT_GT(frames, 5);
    std::string notice;
    ASSERT_TRUE(trace.TakeStopNotice(&notice));
    EXPECT_EQ(notice, "Trace stopped: " + path + " has reached its limit of 4000 bytes; serving goes on without it.");
    EXPECT_FALSE(trace.TakeStopNotice(&notice));
    const std::string text = testfiles::ReadAll(path);
    EXPECT_LE(text.size(), 4000u);
    EXPECT_NE(text.find(" ! trace stopped: limit of 4000 bytes reached\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    std::vector<TraceRecord> records;
    ASSERT_TRUE(ReadTrace(path, &records, nullptr, &error)) << error;
    EXPECT_EQ(static_cast<int>(records.size()), frames - 1);
}

#ifndef _WIN32
// A disk that is full from the start: no trace, and the reason, rather than a trace that claims
// to be written.
TEST(TraceFile, AFullDiskIsAFailureWithItsReason) {
    CTraceWriter trace;
    std::string error;
    EXPECT_EQ(trace.Open("/dev/full", "line pty", &error), TraceOpen::Failed);
    EXPECT_EQ(error, "/dev/full: No space left on device");
    EXPECT_FALSE(trace.IsOpen());
}

// A trace holds the user's files, sector by sector: a new one is the user's alone, whatever the
// umask; an existing one keeps the access its owner gave it.
TEST(TraceFile, ANewTraceIsTheUsersAlone) {
    testfiles::TempDir dir;
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    const mode_t umask = ::umask(022);
    CTraceWriter trace;
    std::string error;
    ASSERT_EQ(trace.Open(dir / "new.trace", "line pty", &error), TraceOpen::Opened) << error;
    trace.Close();
    EXPECT_EQ(mode(dir / "new.trace"), 0600u);

    testfiles::WriteAll(dir / "shared.trace", "old");
    ASSERT_EQ(::chmod((dir / "shared.trace").c_str(), 0644), 0);
    ASSERT_EQ(trace.Open(dir / "shared.trace", "line pty", &error), TraceOpen::Opened) << error;
    trace.Close();
    EXPECT_EQ(mode(dir / "shared.trace"), 0644u);
    EXPECT_EQ(testfiles::ReadAll(dir / "shared.trace").rfind("# tembris trace 1\n", 0), 0u);
    ::umask(umask);
}
#endif

}  // namespace
