// The plan of a write-back as text: the review on a terminal and the dry runs print it.
#include "session/WriteBackPlan.h"

#include "common/Texts.h"
#include "host/DosTime.h"
#include "session/SessionFormat.h"
#include "session/TembrisSession.h"

#include <algorithm>

using session::FormatN;

// Counts by a linear scan over every planned file, so the heading's five counts walk the list five
// times.
int WriteBackPlan::Count(PlanState state) const {
    return static_cast<int>(
        std::count_if(files.begin(), files.end(), [state](const PlannedFile& f) { return f.state == state; }));
}

namespace session {

namespace {

std::string Grouped(uint64_t value) {
    std::string text;
    // Clamps to 0x7FFFFFFF before the cast to int, so a host size above that prints as the cap
    // instead of wrapping to a negative number.
    CTembrisSession::FormatThousands(static_cast<int>(std::min<uint64_t>(value, 0x7FFFFFFF)), text);
    return text;
}

}  // namespace

const char* PlanStateWord(PlanState state) {
    switch (state) {
    case PlanState::New: return texts::kPlanNew;
    case PlanState::Changed: return texts::kPlanChanged;
    case PlanState::Same: return texts::kPlanSame;
    case PlanState::Refused: return texts::kPlanRefused;
    case PlanState::Broken: return texts::kPlanBroken;
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return "";
}

const char* PlanReasonText(PlanReason reason) {
    switch (reason) {
    case PlanReason::None: return "";
    case PlanReason::NameLeadsOut: return texts::kReasonNameLeadsOut;
    case PlanReason::NoDirectory: return texts::kReasonNoDirectory;
    case PlanReason::NotAFile: return texts::kReasonNotAFile;
    case PlanReason::CannotCheck: return texts::kReasonCannotCheck;
    case PlanReason::CannotWrite: return texts::kReasonCannotWrite;
    case PlanReason::BrokenChain: return texts::kReasonBrokenChain;
    }
    return "";
}

std::string DriveDateText(uint16_t date, uint16_t time) {
    // The time the written file would get; none when the words give no time.
    std::time_t when = 0;
    // Both words zero means the drive gave no time; a pair the conversion rejects also prints "-".
    if ((date == 0 && time == 0) || !host::FromDosDateTime(date, time, &when))
        return "-";
    return HostTimeText(when);
}

std::string HostTimeText(std::time_t when) {
    std::tm local {};
    if (!host::ToLocalCalendar(when, &local))
        return "-";
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 124 with tm_mon 4 prints as 2024/05.
    return FormatN("%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec);
}

std::vector<std::string> PlanReport(const WriteBackPlan& plan) {
    std::vector<std::string> lines;
    lines.push_back(FormatN(texts::kPlanHeading, plan.directory.c_str(), plan.Count(PlanState::New),
                            plan.Count(PlanState::Changed), plan.Count(PlanState::Same),
                            plan.Count(PlanState::Refused), plan.Count(PlanState::Broken)));
    for (const PlannedFile& file : plan.files) {
        std::string name = file.driveName;
        // The host name is added only when it differs from the drive's name, so a file such as
        // MEMO.TXT kept as MEMO.TXT is named once.
        if (!file.hostName.empty() && file.hostName != file.driveName)
            name += FormatN(texts::kPlanHostName, file.hostName.c_str());
        // A file with a reason shows that reason, preferring the system's own words in why over
        // the fixed text; only a file with no reason describes the existing host file.
        if (file.reason != PlanReason::None)
            name += FormatN(texts::kPlanWhy, file.why.empty() ? PlanReasonText(file.reason) : file.why.c_str());
        else if (file.hostExists)
            name += FormatN(texts::kPlanHostFile, Grouped(file.hostSize).c_str(), HostTimeText(file.hostTime).c_str());
        // One line per file, in the drive's order, after the single heading.
        lines.push_back(FormatN(texts::kPlanLine, PlanStateWord(file.state), Grouped(file.size).c_str(),
                                DriveDateText(file.date, file.time).c_str(), name.c_str()));
    }
    return lines;
}

}  // namespace session
