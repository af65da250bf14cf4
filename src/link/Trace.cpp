/*
 * Writes and reads the protocol trace: a text file that starts with the magic line and a '#'
 * heading, then one line per frame or event, each led by the local time. Open creates the file
 * unbuffered. Frame and Event build a line in m_line and hand it to WriteLine, which applies the
 * size limit and stops the trace when a write fails. A stop leaves a notice that TakeStopNotice
 * hands out once. DescribeFrame and TraceFrameText make the readable part of frame lines, and
 * ReadTrace and ParseTrace load a file back into TraceRecords.
 */
#include "link/Trace.h"

#include "common/Hex.h"
#include "common/Texts.h"
#include "link/ServerThread.h"
#include "platform/Clock.h"
#include "platform/StdioFile.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

// Upper-case digit pairs with one space between and none at the end: {0x52, 0x0A} gives "52 0A",
// the form ParseTrace reads back.
void AppendHex(std::string* out, const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out->push_back(' ');
        out->push_back(kDigits[bytes[i] >> 4]);
        out->push_back(kDigits[bytes[i] & 0x0F]);
    }
}

std::string Hex2(unsigned value) {
    char text[8];
    // Masking keeps the output to two digits, so Hex2(0x1FF) gives "FF".
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string Hex4(unsigned value) {
    char text[8];
    // Masked to four digits: Hex4(0x10A) gives "010A".
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// A log line of the trace's own, with its two pieces of text.
std::string ServerText(const char* format, const char* a, const char* b) {
    char text[1024];
    // Text longer than the buffer is cut to 1023 characters by snprintf.
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::string DescribeFrame(const uint8_t* bytes, size_t size) {
    if (size == 0)
        return {};
    switch (bytes[0]) {
    case wire::kRead:
        // The sector number is little-endian: bytes 52 0A 01 give "R 010A". A cut frame with fewer
        // than three bytes shows only the letter.
        return size >= 3 ? "R " + Hex4(bytes[1] + 256u * bytes[2]) : "R";
    case wire::kWrite:
        // The marker is shown only for a complete frame, where it is the last byte.
        if (size >= static_cast<size_t>(wire::kWriteFrameSize))
            return "W " + Hex4(bytes[1] + 256u * bytes[2]) + " marker " +
                   Hex2(bytes[wire::kWriteFrameSize - 1]);
        return size >= 3 ? "W " + Hex4(bytes[1] + 256u * bytes[2]) : "W";
    case wire::kSize:
        return size >= 2 ? "S " + Hex2(bytes[1]) : "S";
    case wire::kDisconnect:
        return "D";
    default: {
        std::string text = "??";
        for (size_t i = 0; i < size; ++i)
            text += " " + Hex2(bytes[i]);
        return text;
    }
    }
}

CTraceWriter::~CTraceWriter() { Close(); }

TraceOpen CTraceWriter::Open(const std::string& path, const std::string& heading, std::string* error,
                             LockHolder* holder) {
    // Closes any previous file and resets the counters, so one writer can be opened again.
    Close();
    m_stopNotice.clear();
    m_written = 0;
    // Binary: the same bytes, one '\n' a line, on every system.
    // The trace holds every sector the handheld reads and writes: the user's files.
    LockHolder other;
    m_file = OpenOwnStdioFile(path, &other);
    if (!m_file) {
        // EBUSY alone gives InUse, with the holder passed back when asked for; any other error
        // becomes a message in error.
        if (errno == EBUSY) {
            if (holder)
                *holder = other;
            return TraceOpen::InUse;
        }
        *error = path + ": " + std::strerror(errno);
        return TraceOpen::Failed;
    }
    // Each line goes to the system whole, with nothing left over in a buffer: after a failed
    // write the file is cut back to its last whole line, and nothing comes after.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_path = path;
    // When the heading cannot be written the file is closed, so later Frame and Event calls do
    // nothing.
    if (!Put(std::string(trace::kMagic) + "\n# " + heading + "\n")) {
        *error = path + ": " + std::strerror(errno);
        Close();
        return TraceOpen::Failed;
    }
    return TraceOpen::Opened;
}

void CTraceWriter::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

bool CTraceWriter::Put(const std::string& line) {
    // Cleared so that a short write which sets no errno is reported as EIO.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), m_file) == line.size() && std::fflush(m_file) == 0) {
        m_written += line.size();
        return true;
    }
    int e = errno ? errno : EIO;
    // A line cut off by a full disk goes, so that the trace still reads back to its end.
    TruncateStdioFile(m_file, m_written);
    errno = e;
    return false;
}

void CTraceWriter::Stop(const std::string& notice) {
    Close();
    // Close leaves m_file null, so later Frame and Event calls return at once; the notice waits
    // for TakeStopNotice.
    m_stopNotice = notice;
}

bool CTraceWriter::TakeStopNotice(std::string* text) {
    if (m_stopNotice.empty())
        return false;
    *text = std::move(m_stopNotice);
    m_stopNotice.clear();
    return true;
}

void CTraceWriter::WriteLine(Clock::time_point when) {
    // The stop line itself fits in what is held back for it, so the file never passes the limit.
    constexpr uint64_t kStopLineRoom = 128;
    // m_limit 0 means no limit. With a 1 MB limit (1048576), 1048400 bytes written and a 60-byte
    // line: 1048400 + 60 + 128 = 1048588 > 1048576, so the stop line is written instead of the
    // frame.
    if (m_limit != 0 && m_written + m_line.size() + kStopLineRoom > m_limit) {
        // 1048576 gives "1 MB"; 1500000 gives "1500000 bytes".
        const std::string limit = m_limit % (1024 * 1024) == 0 ? std::to_string(m_limit / (1024 * 1024)) + " MB"
                                                                : std::to_string(m_limit) + " bytes";
        // Put's result is ignored: the trace stops either way.
        Put(FormatLocalTime(when) + ' ' + trace::kEvent + " trace stopped: limit of " + limit + " reached\n");
        Stop(ServerText(texts::kTraceAtLimit, m_path.c_str(), limit.c_str()));
        return;
    }
    if (!Put(m_line))
        Stop(ServerText(texts::kTraceWriteFailed, m_path.c_str(), std::strerror(errno)));
}

void CTraceWriter::Frame(char direction, const std::string& meaning, const uint8_t* bytes,
                         size_t size, Clock::time_point when) {
    if (!m_file)
        return;
    m_line = FormatLocalTime(when) + ' ' + TraceFrameText(direction, meaning, bytes, size) + '\n';
    WriteLine(when);
}

void CTraceWriter::Event(const std::string& text, Clock::time_point when) {
    if (!m_file)
        return;
    m_line = FormatLocalTime(when) + ' ' + trace::kEvent + ' ' + text + '\n';
    WriteLine(when);
}

std::string TraceFrameText(char direction, const std::string& meaning, const uint8_t* bytes, size_t size) {
    // Gives "<direction> <meaning> | <hex>", e.g. meaning "R 010A" and bytes 52 0A 01 give
    // "<direction> R 010A | 52 0A 01".
    std::string text(1, direction);
    text += ' ';
    text += meaning;
    text += " | ";
    AppendHex(&text, bytes, size);
    return text;
}

bool ReadTrace(const std::string& path, std::vector<TraceRecord>* records, std::string* heading,
               std::string* error) {
    std::FILE* stream = OpenStdioFile(path, "rb");
    if (!stream) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    // The whole file is read into memory, then parsed from the string.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        text.append(chunk, n);
    std::fclose(stream);
    return ParseTrace(text, path, records, heading, error);
}

bool ParseTrace(const std::string& text, const std::string& path, std::vector<TraceRecord>* records,
                std::string* heading, std::string* error) {
    std::istringstream file(text);
    std::string line;
    int number = 0;
    bool magic = false;
    while (std::getline(file, line)) {
        ++number;
        // Dropping a trailing '\r' lets files with CRLF line ends parse.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Any non-empty line before the magic line ends the parse.
        if (!magic && line != trace::kMagic) {
            *error = path + ": not a trace (its first line is not \"" + std::string(trace::kMagic) + "\")";
            return false;
        }
        if (line[0] == '#') {
            if (line == trace::kMagic)
                magic = true;
            else if (heading && heading->empty() && line.size() > 2)
                *heading = line.substr(2);
            continue;
        }
        // Date and time, then the direction.
        size_t first = line.find(' ');
        size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        // second + 2 > size rejects a line that ends at the second space, where line[second + 1]
        // would not exist.
        if (second == std::string::npos || second + 2 > line.size()) {
            *error = path + ":" + std::to_string(number) + ": not a trace line";
            return false;
        }
        TraceRecord record;
        record.lineNumber = number;
        record.direction = line[second + 1];
        // Events are skipped, though their lines still count in number.
        if (record.direction == trace::kEvent)
            continue;
        if (record.direction != trace::kFromHandheld && record.direction != trace::kToHandheld) {
            *error = path + ":" + std::to_string(number) + ": unknown direction '" +
                     std::string(1, record.direction) + "'";
            return false;
        }
        // The bytes in hex never hold a bar: the last one ends the meaning, whatever the meaning
        // holds (a meaning that begins with "| " is not taken for no meaning and bytes).
        size_t bar = line.rfind(" | ");
        // The bar must come after the direction; one found earlier is not the separator.
        if (bar == std::string::npos || bar < second) {
            *error = path + ":" + std::to_string(number) + ": no bytes after ' | '";
            return false;
        }
        // The meaning starts past the direction and its space; in "... R 010A | 52" it is "R
        // 010A", and a line "<dir> | 52" has bar == second + 2 and an empty meaning.
        record.meaning = bar > second + 3 ? line.substr(second + 3, bar - second - 3) : std::string();
        // Marks frames that RideOutLoss traced as cut off.
        record.cut = record.meaning.find(trace::kCut) != std::string::npos;
        const std::string hex = line.substr(bar + 3);
        for (size_t i = 0; i < hex.size();) {
            if (hex[i] == ' ') {
                ++i;
                continue;
            }
            int high = HexDigit(hex[i]);
            // Each byte must be two hex digits, so a lone trailing digit is an error; nothing
            // after the bar gives a record with no bytes.
            int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
            if (high < 0 || low < 0) {
                *error = path + ":" + std::to_string(number) + ": '" + hex.substr(i, 2) +
                         "' is not a byte in hex";
                return false;
            }
            record.bytes.push_back(static_cast<uint8_t>(high * 16 + low));
            i += 2;
        }
        records->push_back(std::move(record));
    }
    // A file of blank lines only has no magic line and is refused.
    if (!magic) {
        *error = path + ": not a trace (it is empty)";
        return false;
    }
    return true;
}
