#include "SettingsFuzzCheck.h"
#include "QuietUi.h"

#include "platform/Profile.h"
#include "session/TembrisSession.h"

#include <iterator>
#include <vector>

namespace {

// Every value of "Settings" that the session reads, and one that nobody knows.
const char* const kEntries[] = {
    profile::kBaud,        profile::kPort,           profile::kDefaultDirectory, profile::kAutoExit,
    profile::kAutoConnect, profile::kForceDirectory, profile::kDriveMode,        profile::kOverwriteConfirm,
    profile::kUpperCase,   profile::kDevice,         profile::kPtyLink,          profile::kTraceFile,
    profile::kTcpAnyUser,  profile::kLanguage,       "Unknown",
};
constexpr size_t kEntryCount = std::size(kEntries);

// The settings as the file gives them, and every write the program makes to them.
class CWatchedProfile : public CMemoryProfile {
public:
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override {
        ++writes;
        return CMemoryProfile::WriteProfileInt(section, entry, value);
    }
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) override {
        ++writes;
        return CMemoryProfile::WriteProfileString(section, entry, value);
    }
    void DeleteSection(const std::string& section) override {
        ++writes;
        CMemoryProfile::DeleteSection(section);
    }
    void Store(const std::string& entry, const std::string& value) {
        CMemoryProfile::WriteProfileString(profile::kSettings, entry, value);
    }
    int writes = 0;
};

class CLogUi : public CQuietUi {
public:
    void AppendLog(const std::string& text, int lineBreak) override {
        line += text;
        if (lineBreak == 1) {
            lines.push_back(line);
            line.clear();
        }
    }
    std::vector<std::string> lines;
    std::string line;
};

size_t LinesNaming(const std::vector<std::string>& lines, const std::string& entry) {
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.rfind("Settings: " + entry + " is ", 0) == 0;
    return n;
}

}  // namespace

std::string CheckSettings(const uint8_t* data, size_t size) {
    // Layout of an input: records one after the other, each a byte that picks the value (its
    // remainder by the number of values) and the value's text up to the next line feed.
    CWatchedProfile store;
    for (size_t at = 0; at < size;) {
        const char* entry = kEntries[data[at] % kEntryCount];
        size_t end = at + 1;
        while (end < size && data[end] != '\n')
            ++end;
        store.Store(entry, std::string(reinterpret_cast<const char*>(data) + at + 1, end - at - 1));
        at = end + 1;
    }

    CLogUi ui;
    CTembrisSession session(&ui, &store);
    session.OnCreate();

    // Each whole number is said at most once, and exactly when the program cannot use it.
    for (const profile::IntSetting* setting : profile::kIntSettings) {
        const size_t said = LinesNaming(ui.lines, setting->entry);
        int value = 0;
        const bool usable = !store.Has(profile::kSettings, setting->entry) ||
                            (ParseProfileInt(store.GetProfileString(profile::kSettings, setting->entry, ""), &value) &&
                             value >= setting->min && value <= setting->max);
        if (said != (usable ? 0u : 1u))
            return std::string(setting->entry) + " is said " + std::to_string(said) + " times in the log";
        const int used = profile::ReadIntSetting(&store, *setting);
        if (used < setting->min || used > setting->max)
            return std::string(setting->entry) + " is used as " + std::to_string(used);
    }
    if (store.writes != 0)
        return "starting wrote " + std::to_string(store.writes) + " settings";
    // The drive has one of its two capacities, and the sheet shows values in range.
    const int clusters = session.Drive().ClusterCount();
    if (clusters != dorix::kSmallGeometry.clusterCount && clusters != dorix::kLargeGeometry.clusterCount)
        return "a drive of " + std::to_string(clusters) + " clusters";
    SettingsSheetValues sheet = session.SheetValues();
    for (int flag : {sheet.autoExit, sheet.autoConnect, sheet.forceDirectory, sheet.overwriteConfirm,
                     sheet.upperCase, sheet.driveMode, sheet.tcpAnyUser}) {
        if (flag != 0 && flag != 1)
            return "the sheet shows a switch of " + std::to_string(flag);
    }
    // The listing of the empty drive works as always.
    ui.lines.clear();
    session.OnFileList();
    if (ui.lines.empty())
        return "the listing said nothing";
    return {};
}
