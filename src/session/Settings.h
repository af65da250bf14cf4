// Every stored setting: its section, its name and the default its readers pass.
#pragma once

#include "platform/Profile.h"

#include <string>

namespace profile {
// Sections.
constexpr const char kSettings[] = "Settings";
constexpr const char kFont[] = "Settings\\Font";
constexpr const char kWindow[] = "Settings\\Window";
constexpr const char kRecent[] = "Recent File List";

// Values of "Settings" with the defaults their readers pass.
constexpr const char kBaud[] = "Baud";
constexpr int kBaudDefaultAtConnect = 2;
constexpr int kBaudDefaultInSheet = 3;
constexpr const char kPort[] = "Port";
constexpr const char kDefaultDirectory[] = "Default Directory";
constexpr const char kAutoExit[] = "Auto Exit";
constexpr const char kAutoConnect[] = "Auto Connect";
constexpr const char kForceDirectory[] = "Force Directory";
constexpr const char kDriveMode[] = "DORIX Mode";
constexpr const char kOverwriteConfirm[] = "Overwrite Confirm";
constexpr const char kUpperCase[] = "Upper Case";
// Our addition for systems without COM port names: a device path, "pty" or "tcp:[HOST:]PORT".
constexpr const char kDevice[] = "Device";
// Our additions for the line: the stable link to the pseudo-terminal ("" for the default
// ~/.local/state/tembrisw32/pty), and the file of the protocol trace ("" for none).
constexpr const char kPtyLink[] = "Pty Link";
constexpr const char kTraceFile[] = "Trace File";
// Our addition: the most a protocol trace may hold, in MB (0: no limit); at it tracing stops.
constexpr const char kTraceLimit[] = "Trace Limit";
// Our addition: 1 lets a TCP line serve clients of any user, and listen beyond loopback; 0 (the
// default) serves only the user's own clients on loopback.
constexpr const char kTcpAnyUser[] = "TCP Any User";
// Our addition: 1 shows the plan of each write-back for review before anything is written.
constexpr const char kReviewWriteBack[] = "Review Write Back";
// The window's language, read at start: "ja" (the default) or "en".
constexpr const char kLanguage[] = "Language";

// The whole numbers of "Settings" that have a range: the values each may take, and the default
// that stands in for a value that is missing, is no number or lies outside them. (The port index
// has none: its low 8 bits name the port, as they always have.)
struct IntSetting {
    const char* entry;
    int min;
    int max;
    int def;
};
constexpr IntSetting kBaudSetting{kBaud, 0, 5, kBaudDefaultAtConnect};
constexpr IntSetting kAutoExitSetting{kAutoExit, 0, 1, 0};
constexpr IntSetting kAutoConnectSetting{kAutoConnect, 0, 1, 0};
constexpr IntSetting kForceDirectorySetting{kForceDirectory, 0, 1, 0};
constexpr IntSetting kDriveModeSetting{kDriveMode, 0, 1, 0};
constexpr IntSetting kOverwriteConfirmSetting{kOverwriteConfirm, 0, 1, 1};
constexpr IntSetting kUpperCaseSetting{kUpperCase, 0, 1, 1};
constexpr IntSetting kTcpAnyUserSetting{kTcpAnyUser, 0, 1, 0};
constexpr IntSetting kReviewWriteBackSetting{kReviewWriteBack, 0, 1, 0};
constexpr IntSetting kTraceLimitSetting{kTraceLimit, 0, 1024 * 1024, 256};
constexpr const IntSetting* kIntSettings[] = {
    &kBaudSetting,     &kAutoExitSetting,         &kAutoConnectSetting, &kForceDirectorySetting,
    &kDriveModeSetting, &kOverwriteConfirmSetting, &kUpperCaseSetting,   &kTcpAnyUserSetting,
    &kReviewWriteBackSetting, &kTraceLimitSetting,
};

// A whole number of "Settings" as the program uses it: the stored value when it is one the
// setting may take, otherwise the default. `problem`, when given, gets the log line that says
// what was wrong ("" when nothing was).
int ReadIntSetting(IProfile* store, const IntSetting& setting, std::string* problem = nullptr);

// Values of "Settings\Window".
constexpr const char kLeft[] = "Left";
constexpr const char kTop[] = "Top";
constexpr const char kRight[] = "Right";
constexpr const char kBottom[] = "Bottom";
constexpr const char kShow[] = "Show";
// Our addition: 0 hides the drive panel at start; it is shown otherwise.
constexpr const char kDrivePanel[] = "Drive Panel";

constexpr int kRecentCount = 4;
}  // namespace profile
