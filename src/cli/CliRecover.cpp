#include "cli/CliRecover.h"

#include "cli/CliMain.h"
#include "cli/CliUi.h"
#include "cli/ExitStatus.h"
#include "common/ImageTexts.h"
#include "image/ImageIo.h"
#include "platform/QtProfile.h"

#include <cstdio>
#include <sys/stat.h>

int RunRecover(const std::vector<std::string>& args) {
    CQtProfile stored;
    COverlayProfile settings(&stored);
    std::string out;
    bool noConfirm = false;
    bool discard = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(CliUsage(), stdout);
            return 0;
        } else if (a == "--out") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "tembris: --out needs a directory\n");
                return kExitUsage;
            }
            out = args[++i];
        } else if (a == "--no-overwrite-confirm") {
            noConfirm = true;
        } else if (a == "--discard") {
            discard = true;
        } else {
            std::fprintf(stderr, "tembris: unknown argument '%s'\n\n%s", a.c_str(), CliUsage());
            return kExitUsage;
        }
    }
    if (!out.empty()) {
        struct stat st {};
        if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "tembris: \"%s\" is not a directory\n", out.c_str());
            return kExitUsage;
        }
    }

    CCliUi ui;
    ui.Flush();
    CTembrisSession session(&ui, &settings);
    ui.SetSession(&session);
    session.OnCreate();
    session.EnableJournal(image::io::DefaultStateRoot(), "tembris");
    int status;
    if (discard) {
        if (session.DiscardUnfinishedSessions() == 0)
            ui.AppendLog(texts::image::kNothingToRecover, 1);
        status = kExitAllWritten;
    } else {
        status = session.RecoverSessions(out, noConfirm);
    }
    ui.Flush();
    return status;
}
