/*
 * Parses arbitrary text as a trace and accepts one of two outcomes: a refusal whose message starts
 * with the file name and a colon, or frames that survive a round trip. For the round trip, it
 * rebuilds a trace text from the parsed frames with the writer's own frame formatter, parses that
 * again and compares the frames one by one.
 */
#include "TraceFuzzCheck.h"

#include "link/Trace.h"

#include <vector>

namespace {

// The name handed to ParseTrace; a refusal's message must start with it and a colon, as in
// "fuzz.trace: ...".
constexpr char kName[] = "fuzz.trace";
// Any time will do: the reader takes the first two words of a line for it.
constexpr char kTime[] = "2024-05-01 12:34:56.789012 ";

// Leaves out the time, because every rewritten line carries the same kTime.
bool Same(const TraceRecord& a, const TraceRecord& b) {
    return a.direction == b.direction && a.meaning == b.meaning && a.bytes == b.bytes && a.cut == b.cut;
}

}  // namespace

std::string CheckTrace(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TraceRecord> records;
    std::string heading, error;
    // On success the error text must stay empty; on refusal only the message's leading file name
    // is checked.
    if (!ParseTrace(text, kName, &records, &heading, &error)) {
        if (error.rfind(std::string(kName) + ":", 0) != 0)
            return "a trace was refused without naming the file: \"" + error + "\"";
        return {};
    }
    if (!error.empty())
        return "a trace was read and an error given: " + error;
    // Written back by the writer's own rules, every frame reads as it did.
    std::string again = std::string(trace::kMagic) + "\n# " + heading + "\n";
    // A frame with any other direction character could not be written back, so it is reported
    // before formatting.
    for (const TraceRecord& r : records) {
        if (r.direction != trace::kFromHandheld && r.direction != trace::kToHandheld)
            return std::string("a frame with the direction '") + r.direction + "'";
        again += kTime + TraceFrameText(r.direction, r.meaning, r.bytes.data(), r.bytes.size()) + "\n";
    }
    std::vector<TraceRecord> reread;
    std::string rereadHeading;
    if (!ParseTrace(again, kName, &reread, &rereadHeading, &error))
        return "the frames read do not read again when written: " + error;
    if (reread.size() != records.size())
        return std::to_string(records.size()) + " frames read, " + std::to_string(reread.size()) +
               " when written again";
    for (size_t i = 0; i < records.size(); ++i) {
        if (!Same(records[i], reread[i]))
            return "frame " + std::to_string(i) + " reads differently when written again";
    }
    return {};
}
