// The protocol trace: every byte of a session in both directions, one frame per line, with the
// time it was complete, what it means and its bytes in hex:
//
//   # tembris trace 1
//   # line /dev/pts/5, 4800 bit/s, 128 KB drive
//   2024-05-01 12:34:56.789012 > R 0012 | 52 12 00
//   2024-05-01 12:34:56.789390 < 129 bytes | F0 FF FF ...
//   2024-05-01 12:34:56.801000 > W 002C marker FF | 57 2C 00 ... FF
//   2024-05-01 12:34:56.801200 < ack | 00
//   2024-05-01 12:34:57.000000 > ?? 7F | 7F
//   2024-05-01 12:34:57.100000 ! line lost: hang-up
//
// ">" lines are the handheld's, "<" lines ours, "!" lines events of the line. A frame that the
// line cut off is written with "cut" in its meaning and is not played back.
#pragma once

#include "platform/InstanceLock.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trace {
constexpr char kFromHandheld = '>';
constexpr char kToHandheld = '<';
constexpr char kEvent = '!';
constexpr const char kMagic[] = "# tembris trace 1";
constexpr const char kCut[] = "cut";
}  // namespace trace

enum class TraceOpen { Opened, InUse, Failed };

// Written by the server thread only; opened and closed by the session while no server runs.
class CTraceWriter {
public:
    ~CTraceWriter();
    // Creates the file (or empties it, once it is ours) and writes the heading. InUse: another
    // program traces into it now, and nothing of it is touched; `holder` names that program
    // where the system tells. Failed: `error` says why.
    TraceOpen Open(const std::string& path, const std::string& heading, std::string* error,
                   LockHolder* holder = nullptr);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // The most the file may hold, in bytes; 0 for no limit. A trace never fills the disk
    // unasked: it stops at the limit, or when the disk is full, and the session goes on.
    void SetLimit(uint64_t bytes) { m_limit = bytes; }

    using Clock = std::chrono::system_clock;
    // One frame. Every line goes to the file at once, so a trace is complete up to the moment
    // the program stops, however it stops.
    void Frame(char direction, const std::string& meaning, const uint8_t* bytes, size_t size,
               Clock::time_point when);
    void Event(const std::string& text, Clock::time_point when);
    // Once, after tracing stopped during the session: the log line that says why.
    bool TakeStopNotice(std::string* text);

private:
    void WriteLine(Clock::time_point when);
    bool Put(const std::string& line);
    void Stop(const std::string& notice);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_line;
    uint64_t m_limit = 0;
    uint64_t m_written = 0;
    std::string m_stopNotice;
};

// One line of a trace as read back.
struct TraceRecord {
    int lineNumber = 0;
    char direction = 0;
    std::string meaning;
    std::vector<uint8_t> bytes;
    bool cut = false;
};

// Reads a trace. False with the line and the reason when the file is not one.
bool ReadTrace(const std::string& path, std::vector<TraceRecord>* records, std::string* heading,
               std::string* error);
// The same from a trace's text; `path` names it in the messages.
bool ParseTrace(const std::string& text, const std::string& path, std::vector<TraceRecord>* records,
                std::string* heading, std::string* error);

// A frame's line as the trace holds it after its time: "> R 0012 | 52 12 00".
std::string TraceFrameText(char direction, const std::string& meaning, const uint8_t* bytes, size_t size);

// "R 0012", "W 002C marker FF", "S 31", "D", "?? 7F": what the handheld's frame means.
std::string DescribeFrame(const uint8_t* bytes, size_t size);
