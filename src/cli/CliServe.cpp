// tembris serve: import, connect, serve until the session ends, write back.
#include "cli/CliServe.h"

#include "cli/CliMain.h"
#include "cli/CliProgress.h"
#include "cli/CliUi.h"
#include "cli/ExitStatus.h"
#include "host/FileSystem.h"
#include "image/ImageIo.h"
#include "cli/CliSettings.h"
#include "drive/Dorix.h"
#include "session/Settings.h"

#include <cstdlib>

namespace {

// A path named on the command line must be there before anything is served: a typing error
// would otherwise give an empty drive, and the handheld's files would have nowhere to go.
bool CheckExists(const std::string& path) {
    // Both failures produce one message: a missing path gets the usual "No such file or
    // directory", and a path that cannot be examined gets the file system's own error text, so the
    // check refuses both before serving.
    host::FileFacts facts;
    host::FsError error = host::FileSystem().GetFacts(path, true, &facts);
    if (error.Ok() && facts.kind != host::FileKind::Missing)
        return true;
    Complain(path + ": " +
             (error.Ok() ? "No such file or directory" : host::FileSystem().ErrorText(error)));
    return false;
}

// The `what` prefix names the source of the path: "--out " gives "--out /tmp/x: no such
// directory", and the empty prefix is used for the session's write-back directory. GetFacts runs
// only to choose among the three reasons once IsDirectory has said no.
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

// Matches the exact text against 1200 shifted left by 0 to 5: 1200, 2400, 4800, 9600, 19200,
// 38400. "9600" gives index 3, which is stored as the setting; "09600" or "9600 " gives -1.
int BaudIndex(const std::string& text) {
    for (int i = 0; i <= 5; ++i)
        if (text == std::to_string(1200 << i))
            return i;
    return -1;
}

// What an option does with what follows it: each takes it into the request and returns
// kKeepParsing, or the exit status to end the command with now (its message said).
constexpr int kKeepParsing = -1;

// Each Take function appends an (entry, value) pair, and RunServe later applies the pairs in the
// order the options appeared on the command line.
int TakeText(CServeRequest& request, const CServeOption& option, const std::string& value) {
    request.textSettings.emplace_back(option.setting, value);
    return kKeepParsing;
}

int TakeOn(CServeRequest& request, const CServeOption& option, const std::string&) {
    request.intSettings.emplace_back(option.setting, 1);
    return kKeepParsing;
}

int TakeOff(CServeRequest& request, const CServeOption& option, const std::string&) {
    request.intSettings.emplace_back(option.setting, 0);
    return kKeepParsing;
}

// --pty has no argument: the device setting gets the fixed text "pty", which marks a
// pseudo-terminal (or the fixed pipe on Windows) in place of a device path.
int TakePty(CServeRequest& request, const CServeOption& option, const std::string&) {
    request.textSettings.emplace_back(option.setting, "pty");
    return kKeepParsing;
}

int TakeTcp(CServeRequest& request, const CServeOption& option, const std::string& value) {
    request.textSettings.emplace_back(option.setting, "tcp:" + value);
    return kKeepParsing;
}

int TakeBaud(CServeRequest& request, const CServeOption& option, const std::string& value) {
    int index = BaudIndex(value);
    if (index < 0)
        return UsageError("serve", "--baud must be 1200, 2400, 4800, 9600, 19200 or 38400");
    request.intSettings.emplace_back(option.setting, index);
    return kKeepParsing;
}

// The -1 start is never used as a result: a text that does not parse fails the check before it.
// The bounds come from the setting's own range, so this check and the stored setting agree.
int TakeTraceLimit(CServeRequest& request, const CServeOption& option, const std::string& value) {
    int megabytes = -1;
    if (!ParseProfileInt(value, &megabytes) || megabytes < profile::kTraceLimitSetting.min ||
        megabytes > profile::kTraceLimitSetting.max)
        return UsageError("serve", "--trace-limit must be a whole number of MB from 0 (no limit) to " +
                                       std::to_string(profile::kTraceLimitSetting.max));
    request.intSettings.emplace_back(option.setting, megabytes);
    return kKeepParsing;
}

// sizeGiven is recorded so that RunServe can refuse --size together with --image.
int TakeSize(CServeRequest& request, const CServeOption& option, const std::string& value) {
    if (value != "128" && value != "512")
        return UsageError("serve", "--size must be 128 or 512");
    request.intSettings.emplace_back(option.setting, value == "512" ? dorix::kLargeMode : dorix::kSmallMode);
    request.sizeGiven = true;
    return kKeepParsing;
}

// The directory is checked while parsing, so "--out missing" ends the command before anything is
// imported. The force-directory setting makes the write-back use DIR, and outGiven later switches
// on the write-back from a disk image.
int TakeOut(CServeRequest& request, const CServeOption& option, const std::string& value) {
    if (!CheckDirectory("--out ", value))
        return kExitUsage;
    request.textSettings.emplace_back(option.setting, value);
    request.intSettings.emplace_back(profile::kForceDirectory, 1);
    request.outGiven = true;
    return kKeepParsing;
}

// The path goes into the request, not into the settings, so --save never stores it. The same holds
// for --progress, --no-progress and --save.
int TakeImage(CServeRequest& request, const CServeOption&, const std::string& value) {
    request.imagePath = value;
    return kKeepParsing;
}

int TakeProgress(CServeRequest& request, const CServeOption&, const std::string&) {
    request.progress = CServeRequest::Progress::Shown;
    return kKeepParsing;
}

int TakeNoProgress(CServeRequest& request, const CServeOption&, const std::string&) {
    request.progress = CServeRequest::Progress::Hidden;
    return kKeepParsing;
}

int TakeSave(CServeRequest& request, const CServeOption&, const std::string&) {
    request.save = true;
    return kKeepParsing;
}

// Returning a status instead of kKeepParsing ends parsing at once, so any arguments after --help
// are never looked at.
int TakeHelp(CServeRequest&, const CServeOption&, const std::string&) {
    Print(CliHelp());
    return kExitAllWritten;
}

// The options of serve, in the order --help lists them.
const CServeOption kServeOptions[] = {
#ifdef _WIN32
    {"--pty", nullptr, nullptr, nullptr, profile::kDevice, TakePty,
     "serve on the named pipe \\\\.\\pipe\\tembrisw32, for emulators"},
    {"--device", nullptr, "NAME", "a device path", profile::kDevice, TakeText,
     "serve on a COM port (COM3) or on a named pipe of another name\n(\\\\.\\pipe\\NAME)"},
#else
    {"--pty", nullptr, nullptr, nullptr, profile::kDevice, TakePty, "serve on a new pseudo-terminal"},
    // Windows' named pipe keeps its name: it needs no link.
    {"--pty-link", nullptr, "PATH", "a path", profile::kPtyLink, TakeText,
     "the link that points at the pseudo-terminal while the session lasts\n"
     "(default ~/.local/state/tembrisw32/pty)"},
    {"--device", nullptr, "PATH", "a device path", profile::kDevice, TakeText,
     "serve on a serial device (/dev/ttyUSB0, /dev/serial/by-id/..., ...)"},
#endif
    {"--tcp", nullptr, "[HOST:]PORT", "[HOST:]PORT", profile::kDevice, TakeTcp,
     "serve on TCP, on 127.0.0.1 unless HOST is given (PORT 0 picks a\n"
     "free one); one client at a time, the next when it leaves; only\n"
     "clients of this user are served, others are closed and logged"},
    {"--tcp-any-user", nullptr, nullptr, nullptr, profile::kTcpAnyUser, TakeOn,
     "serve TCP clients of every user, and allow a HOST beyond loopback:\n"
     "anyone who can reach HOST:PORT can then read and change the drive"},
    {"--trace", nullptr, "FILE", "a file", profile::kTraceFile, TakeText,
     "write every frame of the line, both ways, to FILE (the next free\n"
     "name, FILE-2 ..., while another program writes FILE)"},
    {"--trace-limit", nullptr, "MB", "a size in MB", profile::kTraceLimit, TakeTraceLimit,
     "stop the trace when it holds MB megabytes (default 256; 0: none)"},
    {"--baud", nullptr, "N", "a speed", profile::kBaud, TakeBaud,
     "line speed: 1200, 2400, 4800, 9600, 19200 or 38400"},
    {"--size", nullptr, "128|512", "128 or 512", profile::kDriveMode, TakeSize, "capacity of the virtual drive in KB"},
    {"--out", nullptr, "DIR", "a directory", profile::kDefaultDirectory, TakeOut,
     "write the handheld's files back into DIR (it must exist)"},
    {"--no-overwrite-confirm", nullptr, nullptr, nullptr, profile::kOverwriteConfirm, TakeOff,
     "replace existing host files without asking"},
    {"--no-upper-case", nullptr, nullptr, nullptr, profile::kUpperCase, TakeOff, "keep the letter case of imported names"},
    {"--review", nullptr, nullptr, nullptr, profile::kReviewWriteBack, TakeOn,
     "print the plan of the write-back when the session ends (each file\n"
     "new, changed, same, refused or broken) and, on a terminal, ask once:\n"
     "write all, choose per file, or cancel (the session is then kept for\n"
     "recover)"},
    {"--image", nullptr, "IMAGE", "a disk image", nullptr, TakeImage,
     "serve a disk image: the image is the drive, its size gives the\n"
     "capacity, and every sector the handheld saves is in the file before\n"
     "the handheld hears that it was saved; files are written back only\n"
     "with --out, and the image keeps them for the next session"},
    {"--progress", nullptr, nullptr, nullptr, nullptr, TakeProgress,
     "show the transfer in progress on standard error, one line rewritten\n"
     "in place, also when standard error is no terminal"},
    {"--no-progress", nullptr, nullptr, nullptr, nullptr, TakeNoProgress,
     "never show it (by default it is shown when standard error is a\n"
     "terminal)"},
    {"--save", nullptr, nullptr, nullptr, nullptr, TakeSave, "store these options as the settings"},
    {"--help", "-h", nullptr, nullptr, nullptr, TakeHelp, "show this text"},
};

// Linear search over the table by name or alias. A null result means the argument is either a path
// or an unknown option, and RunServe tells these apart by the leading '-'.
const CServeOption* FindOption(const std::string& name) {
    for (const CServeOption& option : kServeOptions)
        if (name == option.name || (option.alias && name == option.alias))
            return &option;
    return nullptr;
}

// --help's first column ("  --tcp [HOST:]PORT  ") is as wide as this; a name that leaves less
// than two blanks of it is followed by three blanks instead.
constexpr size_t kHelpColumn = 21;
constexpr size_t kHelpIndent = 2;
constexpr size_t kHelpLeastGap = 2;
constexpr size_t kHelpGapAfterWideName = 3;

}  // namespace

// Gives callers a copy of the table, in the same order as --help.
std::vector<CServeOption> ServeOptions() { return {std::begin(kServeOptions), std::end(kServeOptions)}; }

std::string ServeOptionsHelp() {
    std::string text;
    for (const CServeOption& option : kServeOptions) {
        // An option with an alias is shown as "-h, --help".
        std::string label = option.alias ? std::string(option.alias) + ", " + option.name : option.name;
        if (option.argument)
            label += std::string(" ") + option.argument;
        std::string line(kHelpIndent, ' ');
        line += label;
        // Worked example: "  --tcp [HOST:]PORT" is 19 characters, and 19 + 2 is not over 21, so it
        // is padded to column 21. "  --no-overwrite-confirm" is 24 characters, so it gets three
        // blanks and its help starts further right.
        if (line.size() + kHelpLeastGap > kHelpColumn)
            line.append(kHelpGapAfterWideName, ' ');
        else
            line.resize(kHelpColumn, ' ');
        // Every line break inside the help text is followed by 21 blanks, so continuation lines
        // line up under the first line's help.
        for (const char* c = option.help; *c; ++c) {
            line += *c;
            if (*c == '\n')
                line.append(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

int RunServe(const std::vector<std::string>& args) {
    CCliSettings stored;
    COverlayProfile settings(&stored);
    CServeRequest request;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const CServeOption* option = FindOption(a);
        // An argument that is not an option is a path unless it starts with '-', so a lone "-" is
        // refused as an unknown option.
        if (!option) {
            if (!a.empty() && a[0] == '-')
                return UsageError("serve", "unknown option '" + a + "'");
            request.paths.push_back(a);
            continue;
        }
        std::string value;
        // The next argument is taken whatever it looks like: "--out --pty" uses "--pty" as the
        // directory.
        if (option->argument) {
            if (i + 1 >= args.size())
                return UsageError("serve", a + " needs " + option->needs);
            value = args[++i];
        }
        int status = option->take(request, *option, value);
        if (status != kKeepParsing)
            return status;
    }
    const std::vector<std::string>& paths = request.paths;
    const std::string& imagePath = request.imagePath;
    const bool save = request.save;
    // With --image, the image alone decides the drive's contents and capacity, so paths to import
    // or a --size are refused.
    if (!imagePath.empty() && (!paths.empty() || request.sizeGiven)) {
        return UsageError("serve", "--image serves the image as it is: its size is the capacity, and "
                                   "'tembris image create' puts files into a new one");
    }
    // Paths are checked before any setting is applied or saved, so a mistyped path neither starts
    // a session nor changes the stored settings.
    for (const std::string& path : paths) {
        if (!CheckExists(path))
            return kExitUsage;
    }
    // Overrides change only this run's view of the settings. With --save, the same values are also
    // written to the stored settings and synced once after all have been written.
    for (auto& [entry, text] : request.textSettings) {
        settings.Override(profile::kSettings, entry, text);
        if (save)
            stored.WriteProfileString(profile::kSettings, entry, text);
    }
    for (auto& [entry, number] : request.intSettings) {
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
        // The session lives in this block so that it is destroyed before Terminal().Finished()
        // below.
        CTembrisSession session(&ui, &settings);
        ui.SetSession(&session);
        session.OnCreate();
        session.EnableJournal(image::io::DefaultStateRoot(), "tembris");
        // The journal is enabled before the unfinished sessions are reported and the stale line
        // link is removed, so both steps can see the journal's state.
        session.ReportUnfinishedSessions();
        session.RemoveStaleLineLink();
        if (!imagePath.empty()) {
            std::string error;
            if (!session.OpenImage(imagePath, &error)) {
                ui.Flush();
                Complain(error);
                return kExitUsage;
            }
            // Files from an image are written to the host only when --out was given; otherwise
            // they stay only in the image.
            session.SetImageWriteBack(request.outGiven);
            session.OnFileList();
        }

        // One directory is served as the drive's directory, with its trailing separators trimmed.
        // One file, or several paths of any kind, including directories among them, are imported
        // as dropped files.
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
        // The write-back directory is checked only when the session is not online yet, right
        // before the line is opened.
        if (!session.IsOnline()) {
            // Where the files will go must exist before the handheld saves anything.
            if (!CheckDirectory("", session.WriteBackDirectory())) {
                ui.Flush();
                return kExitUsage;
            }
            session.OnConnect();
        }
        // Still offline after OnConnect means the line could not be opened; the exit status is the
        // usage status.
        if (!session.IsOnline()) {
            ui.Flush();
            return kExitUsage;
        }

        // The transfer in progress on standard error, where a user sees it, or when asked for.
        const bool progressShown = request.progress == CServeRequest::Progress::Shown ||
                                   (request.progress == CServeRequest::Progress::WhenTerminal && ErrorIsTerminal());
        CProgressLine progress(session, progressShown);
        // Before each message is written, the progress line is erased, so log lines never land in
        // the middle of it.
        ui.SetBeforeOutput([&progress] { progress.Clear(); });
        progress.Start(ui.Terminal());

        // Serve: carry out the server's requests until the session has ended.
        while (session.IsOnline()) {
            TerminalEvent event = ui.Terminal().Wait(nullptr);
            // The ticker's wake-ups and the server's own wake-ups both arrive as Woken. Tick's own
            // interval check keeps the frequent server wake-ups from redrawing the line too often.
            if (event == TerminalEvent::Woken) {
                session.ProcessServerRequests();
                progress.Tick();
            } else if (event == TerminalEvent::Interrupt || event == TerminalEvent::Terminate) {
                // Ctrl+C on a terminal is the user's Disconnect and asks first; otherwise the
                // session ends at once. Either way the handheld's files are written back.
                bool ask = event == TerminalEvent::Interrupt && ui.Interactive();
                if (event == TerminalEvent::Terminate)
                    ui.StopAsking();
                // Auto-confirm is on only for this one Disconnect, and only when no question will
                // be asked. It is reset right after, so later questions are asked again.
                ui.SetAutoConfirm(!ask);
                session.OnCommand(ids::kDisconnect);
                ui.SetAutoConfirm(false);
            }
        }
        // The ticker is joined before the line is cleared, and the hook is removed because its
        // lambda holds a reference to `progress`, which is destroyed at the end of this block
        // while `ui` lives on.
        progress.Stop();
        progress.Clear();
        ui.SetBeforeOutput(nullptr);
        ui.Flush();
        const WriteBackResult& result = session.LastWriteBack();
        // The checks run in order of priority: running out of memory comes first, then files not
        // written back, then an image journal that failed even though every file was written.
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

