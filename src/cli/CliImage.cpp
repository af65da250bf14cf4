/*
 * Runs the three image commands: RunImage picks create, list or export from args[1], and each one
 * reads its own arguments and then builds the same chain. That chain is a CLI user interface, a
 * CTembrisSession given that interface and a profile, SetSession linking the interface back, and
 * OnCreate before any import, load or write-back. Create and export lay command-line overrides
 * over the stored settings through COverlayProfile, so the overrides hold for this run only. Each
 * command flushes the interface once its work ends and turns the outcome into an exit status.
 */
#include "cli/CliImage.h"

#include "cli/CliMain.h"
#include "cli/CliUi.h"
#include "cli/ExitStatus.h"
#include "common/ImageTexts.h"
#include "host/FileSystem.h"
#include "cli/CliSettings.h"
#include "session/SessionFormat.h"


namespace {

// The command's user interface, counting the files the import could not put on the drive.
class CImportCountingUi : public CCliUi {
public:
    // Counts log lines that are exactly one of the four import failure texts, one per file. A line
    // that only contains such a text is not counted.
    int notImported = 0;
    void AppendLog(const std::string& text, int lineBreak) override {
        if (text == texts::kDirectoryFull || text == texts::kNotEnoughDisk || text == texts::kCantOpen ||
            text == texts::kNotEnoughMemory)
            ++notImported;
        CCliUi::AppendLog(text, lineBreak);
    }
};

// Prints the problem followed by the synopsis lines of the image commands only, and returns the
// usage exit status.
int Usage(const std::string& problem) { return UsageError("image", problem); }

// Prints the problem without any synopsis, yet still returns the usage and set-up exit status.
int Refuse(const std::string& problem) {
    Complain(problem);
    return kExitUsage;
}

using host::IsDirectory;

// Whether the name is taken by anything, a dangling symbolic link included.
bool Exists(const std::string& path) {
    host::FileFacts facts;
    host::FsError error = host::FileSystem().GetFacts(path, false, &facts);
    // When GetFacts fails, the name counts as free, so create goes on and the failure surfaces
    // later, when the image is saved.
    return error.Ok() && facts.kind != host::FileKind::Missing;
}

// The import of `serve`: one directory as Select directory, anything else as a drop.
void Import(CTembrisSession& session, const std::vector<std::string>& paths) {
    // A lone directory has its trailing separators trimmed before selection, so "pics/" becomes
    // "pics". A lone file or several paths are treated as a drop, and an empty list imports
    // nothing.
    if (paths.size() == 1 && IsDirectory(paths[0])) {
        session.SelectDirectory(TrimmedDirectory(paths[0]));
    } else if (!paths.empty()) {
        session.OnDropFiles(paths);
    }
}

int Create(const std::vector<std::string>& args) {
    CCliSettings stored;
    COverlayProfile settings(&stored);
    // Making an image never connects.
    settings.Override(profile::kSettings, profile::kAutoConnect, 0);
    std::vector<std::string> operands;
    // Starts at 2 because args[0] is "image" and args[1] is "create". Options and operands may be
    // mixed in any order; the first operand is the image and the rest are imported.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--size") {
            // The value must be exactly "128" or "512": "512" sets drive mode 1, "128" sets 0, and
            // "256" or a missing value is a usage error.
            if (i + 1 >= args.size() || (args[i + 1] != "128" && args[i + 1] != "512"))
                return Usage("--size must be 128 or 512");
            settings.Override(profile::kSettings, profile::kDriveMode, args[++i] == "512" ? 1 : 0);
        } else if (a == "--no-upper-case") {
            settings.Override(profile::kSettings, profile::kUpperCase, 0);
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option '" + a + "'");
        } else {
            operands.push_back(a);
        }
    }
    if (operands.empty())
        return Usage("image create needs the name of the image");
    std::string imagePath = operands[0];
    std::vector<std::string> paths(operands.begin() + 1, operands.end());
    // Checked before a session exists, so an existing file is refused before anything is imported
    // or written.
    if (Exists(imagePath))
        return Refuse(session::Format(texts::image::kImageExists, imagePath));

    CImportCountingUi ui;
    ui.Flush();
    CTembrisSession session(&ui, &settings);
    ui.SetSession(&session);
    session.OnCreate();
    Import(session, paths);
    session.OnFileList();
    std::string error;
    if (!session.SaveImage(imagePath, &error)) {
        ui.Flush();
        return Refuse(imagePath + ": " + error);
    }
    ui.Flush();
    // The image was saved, but if even one file could not be imported the exit status is "not
    // written back" (3).
    return ui.notImported > 0 ? kExitNotWrittenBack : kExitAllWritten;
}

int List(const std::vector<std::string>& args) {
    // Needs exactly "image", "list" and a name; a name that starts with '-' is taken as a stray
    // option.
    if (args.size() != 3 || args[2].empty() || args[2][0] == '-')
        return Usage("image list needs the name of the image, and nothing else");
    CMemoryProfile settings;
    CCliUi ui;
    ui.Flush();
    CTembrisSession session(&ui, &settings);
    ui.SetSession(&session);
    session.OnCreate();
    std::string error;
    // A failed load prints only the session's error text and returns the usage status; nothing is
    // listed.
    if (!session.LoadImageFile(args[2], &error))
        return Refuse(error);
    session.OnFileList();
    ui.Flush();
    return kExitAllWritten;
}

int Export(const std::vector<std::string>& args) {
    CCliSettings stored;
    COverlayProfile settings(&stored);
    std::string imagePath, out;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--out") {
            if (i + 1 >= args.size())
                return Usage("--out needs a directory");
            out = args[++i];
        } else if (a == "--no-overwrite-confirm") {
            settings.Override(profile::kSettings, profile::kOverwriteConfirm, 0);
        } else if ((!a.empty() && a[0] == '-') || !imagePath.empty()) {
            return Usage("unknown argument '" + a + "'");
        } else {
            imagePath = a;
        }
    }
    if (imagePath.empty() || out.empty())
        return Usage("image export needs the image and --out DIR");
    // Checked before a session is built; the image itself is only checked when it is loaded.
    if (!IsDirectory(out))
        return Refuse("\"" + out + "\" is not a directory");

    CCliUi ui;
    ui.Flush();
    CTembrisSession session(&ui, &settings);
    ui.SetSession(&session);
    session.OnCreate();
    std::string error;
    if (!session.LoadImageFile(imagePath, &error))
        return Refuse(error);
    // The session directory gets a trailing separator, so "out" becomes "out/" (or "out\" on
    // Windows).
    session.SetSessionDirectory(DirectoryWithSeparator(out));
    // Nothing was served: the export's lines are the files' own.
    WriteBackOptions options;
    options.sessionEnded = false;
    WriteBackResult result = session.WriteBackFiles(options);
    session.ReportNotWrittenBack(result);
    ui.Flush();
    // A single file that is not written back makes the exit status 3, even when the rest were
    // written.
    return result.AllWrittenBack() ? kExitAllWritten : kExitNotWrittenBack;
}

}  // namespace

int RunImage(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return Usage("image needs create, list or export");
    // --help or -h anywhere after "image" prints the whole help, even when other arguments are
    // wrong; "image" alone still gets the usage error above.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            Print(CliHelp());
            return kExitAllWritten;
        }
    }
    if (args[1] == "create")
        return Create(args);
    if (args[1] == "list")
        return List(args);
    if (args[1] == "export")
        return Export(args);
    return Usage("unknown image command '" + args[1] + "'");
}
