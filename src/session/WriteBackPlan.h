// What a write-back would do, computed before anything is written: the same decisions the
// write-back takes for each file of the handheld, without a question and without a write, so
// that a review, a dry run and the write-back itself never disagree.
#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

// Where a file of the handheld stands against the directory it would be written into.
enum class PlanState {
    New,      // no host file has its name: it would be written
    Changed,  // the host file differs: it would replace it (after the overwrite question)
    Same,     // the host file holds the very same bytes: nothing to write
    Refused,  // no file can be written under its name here (PlanReason says why)
    Broken,   // its cluster chain is broken: its data cannot be read off the drive
};

enum class PlanReason {
    None,
    NameLeadsOut,  // the name holds a separator or a control byte, or is "." or ".."
    NoDirectory,   // there is no directory to write into
    NotAFile,      // a directory or a link has the name
    CannotCheck,   // the host does not take the name, or cannot say what it holds
    CannotWrite,   // the directory or the file refuses the write (PlannedFile::why says how)
    BrokenChain,
};

struct PlannedFile {
    int offset = 0;          // the directory entry on the drive
    std::string driveName;   // as the log names it (UTF-8)
    std::string hostName;    // the host file it would become (UTF-8); "" when the name is refused
    PlanState state = PlanState::New;
    PlanReason reason = PlanReason::None;
    std::string why;  // CannotWrite: the system's words ("Permission denied")
    // The handheld's file, with the drive's own date and time words (local time).
    uint32_t size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    // The host's file of that name, when there is one.
    bool hostExists = false;
    uint64_t hostSize = 0;
    std::time_t hostTime = 0;
    // Changed: both sides read as text, so their lines can be compared.
    bool text = false;
};

struct WriteBackPlan {
    std::string directory;  // with its separator, as the write-back uses it
    std::vector<PlannedFile> files;  // in the drive's order

    int Count(PlanState state) const;
    // Files that no answer of the user's would bring to the host.
    bool SomeCannotBeWritten() const { return Count(PlanState::Refused) + Count(PlanState::Broken) > 0; }
};

// The user's answer to the review of a plan.
struct WriteBackChoice {
    // False: the write-back goes as it would without a review.
    bool reviewed = false;
    // The files the user left out, by their entries: they are skipped as スキップ skips (a file
    // whose host copy holds the same bytes is passed over instead, as nothing of it is lost).
    std::set<int> leftOut;
    // Existing host files are replaced without the overwrite question.
    bool replaceUnasked = false;
};

namespace session {

// The plan as lines of text for a terminal or a log: a heading that counts the files of each
// state, then one line per file ("  changed      2,000  2024/05/01 12:34:56  MEMO.TXT (host file:
// 1,800 bytes 2024/04/30 10:00:00)").
std::vector<std::string> PlanReport(const WriteBackPlan& plan);
// The word of each state in that report ("new", "changed", ...), and why a file is refused.
const char* PlanStateWord(PlanState state);
const char* PlanReasonText(PlanReason reason);
// "1997/03/05 09:07:00" from the drive's date and time words: the time a written file gets;
// "-" when they give none.
std::string DriveDateText(uint16_t date, uint16_t time);
// The same form for a host file's time, on the local clock.
std::string HostTimeText(std::time_t when);

}  // namespace session
