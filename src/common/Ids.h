// Command identifiers and indicator ids: one table for every layer that names a command.
#pragma once

namespace ids {

// Program commands.
constexpr int kSelectDirectory = 32771;
constexpr int kSettings = 32772;
constexpr int kConnect = 32773;
constexpr int kDisconnect = 32774;
constexpr int kActivityRead = 32779;
constexpr int kActivityWrite = 32780;
constexpr int kActivityIdle = 32781;
constexpr int kClearLog = 32782;
constexpr int kFormat = 32783;
constexpr int kFileList = 32787;
constexpr int kChooseFont = 32788;
constexpr int kLargeDrive = 32790;
constexpr int kSmallDrive = 32792;
// Our own commands: disk images.
constexpr int kOpenImage = 32800;
constexpr int kSaveImage = 32801;
// Our own command: the sessions that ended without their write-back.
constexpr int kUnfinishedSessions = 32802;
// Our own command: shows or hides the drive panel (the drive's files, the map of the drive).
constexpr int kViewDrivePanel = 32810;

// Commands of the application framework that the menus, keys and toolbar use.
constexpr int kRecentFirst = 57616;
constexpr int kRecentLast = 57631;
constexpr int kEditCopy = 57634;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
constexpr int kHelpIndex = 57666;
constexpr int kHelpFinder = 57667;
constexpr int kContextHelp = 57669;
constexpr int kHelp = 57670;
constexpr int kDefaultHelp = 57671;
constexpr int kViewToolbar = 59392;
constexpr int kViewStatusBar = 59393;

// Status-bar indicators.
constexpr int kPaneActivity = 101;
constexpr int kPaneDirectory = 102;

// Messages shown in message boxes.
constexpr int kMsgNoMemory = 103;
constexpr int kMsgPortOpenFailed = 104;
constexpr int kMsgConfirmDisconnect = 105;
constexpr int kMsgParametersFailed = 106;
constexpr int kMsgConfirmFormat = 107;
constexpr int kMsgFormatted = 108;
constexpr int kMsgOnline = 109;

// Answers of a message box or dialog.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

}  // namespace ids
