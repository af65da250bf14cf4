// tembris serve: import, connect, serve until the session ends, write back.
#include "cli/CliServe.h"

#include "cli/CliMain.h"
#include "cli/CliUi.h"
#include "cli/ExitStatus.h"
#include "host/FileSystem.h"
#include "image/ImageIo.h"
#include "platform/QtProfile.h"

#include <csignal>
#include <cstdlib>

namespace {

// A path named on the command line must be there before anything is served: a typing error
// would otherwise give an empty drive, and the handheld's files would have nowhere to go.
bool CheckExists(const std::string& path) {
    host::FileFacts facts;
    host::FsError error = host::FileSystem().GetFacts(path, true, &facts);
    if (error.Ok() && facts.kind != host::FileKind::Missing)
        return true;
    std::fprintf(stderr, "tembris: %s: %s\n", path.c_str(),
                 error.Ok() ? "No such file or directory" : host::FileSystem().ErrorText(error).c_str());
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
    std::fprintf(stderr, "tembris: %s%s: %s\n", what.c_str(), path.c_str(), why);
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
    const char* kUsage = CliUsage();
    CQtProfile stored;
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
                std::fprintf(stderr, "tembris: %s needs %s\n", a.c_str(), what);
                std::exit(kExitUsage);
            }
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--pty") {
            textOptions.emplace_back(profile::kDevice, "pty");
        } else if (a == "--device") {
            textOptions.emplace_back(profile::kDevice, value("a device path"));
        } else if (a == "--tcp") {
            textOptions.emplace_back(profile::kDevice, "tcp:" + value("[HOST:]PORT"));
        } else if (a == "--pty-link") {
            textOptions.emplace_back(profile::kPtyLink, value("a path"));
        } else if (a == "--trace") {
            textOptions.emplace_back(profile::kTraceFile, value("a file"));
        } else if (a == "--baud") {
            std::string v = value("a speed");
            int index = BaudIndex(v);
            if (index < 0) {
                std::fprintf(stderr, "tembris: --baud must be 1200, 2400, 4800, 9600, 19200 or 38400\n");
                return kExitUsage;
            }
            intOptions.emplace_back(profile::kBaud, index);
        } else if (a == "--size") {
            std::string v = value("128 or 512");
            if (v != "128" && v != "512") {
                std::fprintf(stderr, "tembris: --size must be 128 or 512\n");
                return kExitUsage;
            }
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
        } else if (a == "--save") {
            save = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tembris: unknown option '%s'\n\n%s", a.c_str(), kUsage);
            return kExitUsage;
        } else {
            paths.push_back(a);
        }
    }
    if (!imagePath.empty() && (!paths.empty() || sizeGiven)) {
        std::fprintf(stderr, "tembris: --image serves the image as it is: its size is the capacity, "
                             "and 'tembris image create' puts files into a new one\n");
        return kExitUsage;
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

    // Signals arrive through a descriptor, so the main loop waits for them with everything else.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) a write fails like a full disk and the file is
    // reported, instead of the signal ending the command in the middle of a write-back.
    std::signal(SIGXFSZ, SIG_IGN);
    int signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC);

    CCliUi ui;
    ui.SetSignalFd(signalFd);
    int status = kExitAllWritten;
    {
        CTembrisSession session(&ui, &settings);
        ui.SetSession(&session);
        session.OnCreate();
        session.EnableJournal(image::io::DefaultStateRoot(), "tembris");
        session.ReportUnfinishedSessions();
        if (!imagePath.empty()) {
            std::string error;
            if (!session.OpenImage(imagePath, &error)) {
                ui.Flush();
                std::fprintf(stderr, "tembris: %s\n", error.c_str());
                return kExitUsage;
            }
            session.SetImageWriteBack(outGiven);
            session.OnFileList();
        }

        if (paths.size() == 1) {
            if (host::IsDirectory(paths[0])) {
                std::string dir = paths[0];
                while (dir.size() > 1 && dir.back() == '/')
                    dir.pop_back();
                session.SelectDirectory(dir);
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
            pollfd fds[2] = {{ui.WakeFd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                (void)!::read(ui.WakeFd(), &count, sizeof count);
                session.ProcessServerRequests();
            }
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info {};
                if (::read(signalFd, &info, sizeof info) != sizeof info)
                    continue;
                // Ctrl+C on a terminal is the user's Disconnect and asks first; otherwise the
                // session ends at once. Either way the handheld's files are written back.
                bool ask = info.ssi_signo == SIGINT && ui.Interactive();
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
            std::fprintf(stderr,
                         "tembris: not every file of the handheld was written back: %d written, %d "
                         "replaced, %d skipped%s\n",
                         result.written, result.replaced, result.skipped,
                         result.keptOnDrive ? " (no directory to write back into)" : "");
        } else if (session.JournalFailed() && !imagePath.empty()) {
            status = kExitNotWrittenBack;
            std::fprintf(stderr, "tembris: not everything the handheld saved reached the disk image %s\n",
                         imagePath.c_str());
        }
    }
    ::close(signalFd);
    return status;
}

