// tembris serve: import, connect, serve until the session ends, write back.
#include "cli/CliServe.h"

#include "cli/CliMain.h"
#include "cli/CliUi.h"
#include "cli/ExitStatus.h"
#include "host/FileSystem.h"
#include "image/ImageIo.h"
#include "cli/CliSettings.h"

#include <cstdlib>

namespace {

// A path named on the command line must be there before anything is served: a typing error
// would otherwise give an empty drive, and the handheld's files would have nowhere to go.
bool CheckExists(const std::string& path) {
    host::FileFacts facts;
    host::FsError error = host::FileSystem().GetFacts(path, true, &facts);
    if (error.Ok() && facts.kind != host::FileKind::Missing)
        return true;
    Complain(path + ": " +
             (error.Ok() ? "No such file or directory" : host::FileSystem().ErrorText(error)));
    return false;
}

bool CheckDirectory(const std::string& what, const std::string& path) {
    if (host::IsDirectory(path))
        return true;
    host::FileFacts facts;
    host::FsError error = host::FileSystem().GetFacts(path, true, &facts);
    const char* why = !error.Ok()                          ? "cannot be examined"
                      : facts.kind == host::FileKind::Missing ? "no such directory"
                                                              : "not a directory";
    Complain(what + path + ": " + why);
    return false;
}

int BaudIndex(const std::string& text) {
    for (int i = 0; i <= 5; ++i)
        if (text == std::to_string(1200 << i))
            return i;
    return -1;
}

}  // namespace

int RunServe(const std::vector<std::string>& args) {
    CCliSettings stored;
    COverlayProfile settings(&stored);
    std::vector<std::string> paths;
    bool save = false;
    std::string imagePath;
    bool sizeGiven = false;
    bool outGiven = false;
    std::vector<std::pair<std::string, std::string>> textOptions;
    std::vector<std::pair<std::string, int>> intOptions;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= args.size()) {
                UsageError("serve", a + " needs " + what);
                std::exit(kExitUsage);
            }
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            Print(CliHelp());
            return kExitAllWritten;
        } else if (a == "--pty") {
            textOptions.emplace_back(profile::kDevice, "pty");
        } else if (a == "--device") {
            textOptions.emplace_back(profile::kDevice, value("a device path"));
        } else if (a == "--tcp") {
            textOptions.emplace_back(profile::kDevice, "tcp:" + value("[HOST:]PORT"));
        } else if (a == "--tcp-any-user") {
            intOptions.emplace_back(profile::kTcpAnyUser, 1);
#ifndef _WIN32  // Windows' named pipe keeps its name: it needs no link
        } else if (a == "--pty-link") {
            textOptions.emplace_back(profile::kPtyLink, value("a path"));
#endif
        } else if (a == "--trace") {
            textOptions.emplace_back(profile::kTraceFile, value("a file"));
        } else if (a == "--trace-limit") {
            int megabytes = -1;
            if (!ParseProfileInt(value("a size in MB"), &megabytes) || megabytes < profile::kTraceLimitSetting.min ||
                megabytes > profile::kTraceLimitSetting.max)
                return UsageError("serve", "--trace-limit must be a whole number of MB from 0 (no limit) to " +
                                               std::to_string(profile::kTraceLimitSetting.max));
            intOptions.emplace_back(profile::kTraceLimit, megabytes);
        } else if (a == "--baud") {
            std::string v = value("a speed");
            int index = BaudIndex(v);
            if (index < 0) {
                return UsageError("serve", "--baud must be 1200, 2400, 4800, 9600, 19200 or 38400");
            }
            intOptions.emplace_back(profile::kBaud, index);
        } else if (a == "--size") {
            std::string v = value("128 or 512");
            if (v != "128" && v != "512")
                return UsageError("serve", "--size must be 128 or 512");
            intOptions.emplace_back(profile::kDriveMode, v == "512" ? 1 : 0);
            sizeGiven = true;
        } else if (a == "--out") {
            std::string dir = value("a directory");
            if (!CheckDirectory("--out ", dir))
                return kExitUsage;
            textOptions.emplace_back(profile::kDefaultDirectory, dir);
            intOptions.emplace_back(profile::kForceDirectory, 1);
            outGiven = true;
        } else if (a == "--image") {
            imagePath = value("a disk image");
        } else if (a == "--no-overwrite-confirm") {
            intOptions.emplace_back(profile::kOverwriteConfirm, 0);
        } else if (a == "--no-upper-case") {
            intOptions.emplace_back(profile::kUpperCase, 0);
        } else if (a == "--review") {
            intOptions.emplace_back(profile::kReviewWriteBack, 1);
        } else if (a == "--save") {
            save = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("serve", "unknown option '" + a + "'");
        } else {
            paths.push_back(a);
        }
    }
    if (!imagePath.empty() && (!paths.empty() || sizeGiven)) {
        return UsageError("serve", "--image serves the image as it is: its size is the capacity, and "
                                   "'tembris image create' puts files into a new one");
    }
    for (const std::string& path : paths) {
        if (!CheckExists(path))
            return kExitUsage;
    }
    for (auto& [entry, text] : textOptions) {
        settings.Override(profile::kSettings, entry, text);
        if (save)
            stored.WriteProfileString(profile::kSettings, entry, text);
    }
    for (auto& [entry, number] : intOptions) {
        settings.Override(profile::kSettings, entry, number);
        if (save)
            stored.WriteProfileInt(profile::kSettings, entry, number);
    }
    if (save)
        stored.Sync();

    // Ctrl+C and the requests to end arrive as the terminal's events, taken before the session
    // starts a thread.
    CCliUi ui(true);
    int status = kExitAllWritten;
    {
        CTembrisSession session(&ui, &settings);
        ui.SetSession(&session);
        session.OnCreate();
        session.EnableJournal(image::io::DefaultStateRoot(), "tembris");
        session.ReportUnfinishedSessions();
        session.RemoveStaleLineLink();
        if (!imagePath.empty()) {
            std::string error;
            if (!session.OpenImage(imagePath, &error)) {
                ui.Flush();
                Complain(error);
                return kExitUsage;
            }
            session.SetImageWriteBack(outGiven);
            session.OnFileList();
        }

        if (paths.size() == 1) {
            if (host::IsDirectory(paths[0])) {
                session.SelectDirectory(TrimmedDirectory(paths[0]));
            } else {
                session.OnDropFiles(paths);
            }
        } else if (!paths.empty()) {
            session.OnDropFiles(paths);
        }
        if (!paths.empty())
            session.OnFileList();
        if (!session.IsOnline()) {
            // Where the files will go must exist before the handheld saves anything.
            if (!CheckDirectory("", session.WriteBackDirectory())) {
                ui.Flush();
                return kExitUsage;
            }
            session.OnConnect();
        }
        if (!session.IsOnline()) {
            ui.Flush();
            return kExitUsage;
        }

        // Serve: carry out the server's requests until the session has ended.
        while (session.IsOnline()) {
            TerminalEvent event = ui.Terminal().Wait(nullptr);
            if (event == TerminalEvent::Woken) {
                session.ProcessServerRequests();
            } else if (event == TerminalEvent::Interrupt || event == TerminalEvent::Terminate) {
                // Ctrl+C on a terminal is the user's Disconnect and asks first; otherwise the
                // session ends at once. Either way the handheld's files are written back.
                bool ask = event == TerminalEvent::Interrupt && ui.Interactive();
                if (event == TerminalEvent::Terminate)
                    ui.StopAsking();
                ui.SetAutoConfirm(!ask);
                session.OnCommand(ids::kDisconnect);
                ui.SetAutoConfirm(false);
            }
        }
        ui.Flush();
        const WriteBackResult& result = session.LastWriteBack();
        if (session.SessionFlags() & kSessionNoMemory) {
            status = kExitNoMemory;
        } else if (!result.AllWrittenBack()) {
            status = kExitNotWrittenBack;
            Complain("not every file of the handheld was written back: " +
                     std::to_string(result.written) + " written, " +
                     std::to_string(result.replaced) + " replaced, " +
                     std::to_string(result.skipped) + " skipped" +
                     (result.keptOnDrive ? " (no directory to write back into)" : ""));
        } else if (session.JournalFailed() && !imagePath.empty()) {
            status = kExitNotWrittenBack;
            Complain("not everything the handheld saved reached the disk image " + imagePath);
        }
    }
    // Only now may a closing console end the process: the files are written.
    ui.Terminal().Finished();
    return status;
}

