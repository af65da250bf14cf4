// Every stored setting: its section, its name and the default its readers pass.
#pragma once

#include "platform/Profile.h"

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
// Our addition: 1 shows the plan of each write-back for review before anything is written.
constexpr const char kReviewWriteBack[] = "Review Write Back";
// The window's language, read at start: "ja" (the default) or "en".
constexpr const char kLanguage[] = "Language";

// Values of "Settings\Window".
constexpr const char kLeft[] = "Left";
constexpr const char kTop[] = "Top";
constexpr const char kRight[] = "Right";
constexpr const char kBottom[] = "Bottom";
constexpr const char kShow[] = "Show";

constexpr int kRecentCount = 4;
}  // namespace profile
