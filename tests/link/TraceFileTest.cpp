// The trace as a file: named by a UTF-8 path on every system, and the same bytes on every
// system (one '\n' a line), so a trace taken on Windows replays anywhere.
#include "link/Trace.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

TEST(TraceFile, WrittenAndReadBackUnderAJapaneseName) {
    testfiles::TempDir dir;
    const std::string path = dir / "トレース記録.txt";
    CTraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path, "line COM3, 4800 bit/s, 128 KB drive", &error)) << error;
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

#ifndef _WIN32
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
    ASSERT_TRUE(trace.Open(dir / "new.trace", "line pty", &error)) << error;
    trace.Close();
    EXPECT_EQ(mode(dir / "new.trace"), 0600u);

    testfiles::WriteAll(dir / "shared.trace", "old");
    ASSERT_EQ(::chmod((dir / "shared.trace").c_str(), 0644), 0);
    ASSERT_TRUE(trace.Open(dir / "shared.trace", "line pty", &error)) << error;
    trace.Close();
    EXPECT_EQ(mode(dir / "shared.trace"), 0644u);
    EXPECT_EQ(testfiles::ReadAll(dir / "shared.trace").rfind("# tembris trace 1\n", 0), 0u);
    ::umask(umask);
}
#endif

}  // namespace
