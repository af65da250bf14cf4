/*
 * Parses the options of recover, refuses conflicting or unusable ones with a usage status, then
 * builds a session over the stored settings with its journal enabled. With --discard it drops the
 * sessions that ended without their write-back; otherwise it writes them back. --out names the
 * directory for the files, which must already exist, and --dry-run only reports what a recovery
 * would write. The log is flushed before the session is made and again at the end, and the
 * recovery's result becomes the exit status.
 */
#include "cli/CliRecover.h"

#include "cli/CliMain.h"
#include "cli/CliUi.h"
#include "cli/ExitStatus.h"
#include "common/ImageTexts.h"
#include "host/FileSystem.h"
#include "image/ImageIo.h"
#include "cli/CliSettings.h"


int RunRecover(const std::vector<std::string>& args) {
    CCliSettings stored;
    COverlayProfile settings(&stored);
    std::string out;
    bool noConfirm = false;
    bool discard = false;
    bool dryRun = false;
    // Starts at 1 because args[0] is the command's own name, "recover".
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            Print(CliHelp());
            return kExitAllWritten;
        } else if (a == "--out") {
            if (i + 1 >= args.size())
                return UsageError("recover", "--out needs a directory");
            out = args[++i];
        } else if (a == "--no-overwrite-confirm") {
            noConfirm = true;
        } else if (a == "--discard") {
            discard = true;
        } else if (a == "--dry-run") {
            dryRun = true;
        } else {
            return UsageError("recover", "unknown argument '" + a + "'");
        }
    }
    if (discard && dryRun)
        return UsageError("recover", "--dry-run shows what a recovery would write; --discard writes nothing");
    // An empty --out skips this check and leaves the choice of directory to the recovery.
    if (!out.empty() && !host::IsDirectory(out)) {
        Complain("\"" + out + "\" is not a directory");
        return kExitUsage;
    }

    CCliUi ui;
    ui.Flush();
    CTembrisSession session(&ui, &settings);
    ui.SetSession(&session);
    session.OnCreate();
    session.EnableJournal(image::io::DefaultStateRoot(), "tembris");
    int status;
    if (discard) {
        // What other programs hold is named and left alone, as by the recovery.
        const int held = session.ReportSessionsHeldElsewhere();
        // The nothing-to-recover line is logged only when no session was discarded and none is
        // held by another program, so a discard that finds only held sessions prints just their
        // report.
        if (session.DiscardUnfinishedSessions() == 0 && held == 0)
            ui.AppendLog(texts::image::kNothingToRecover, 1);
        status = kExitAllWritten;
    } else {
        status = session.RecoverSessions(out, noConfirm, "", dryRun);
        // A dry run keeps the status the recovery returned and only adds the closing line.
        if (dryRun)
            ui.AppendLog(texts::kDryRunDone, 1);
    }
    ui.Flush();
    return status;
}
