#include "cli/CliMain.h"

#include "cli/CliServe.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: tembris serve [options] [PATH...]\n"
    "\n"
    "Serves the virtual drive to a handheld on a serial line. With one directory it imports\n"
    "that directory (as Select directory does); with files or several paths it imports them as\n"
    "a drop does. Then it connects with the stored settings and serves until the handheld\n"
    "disconnects, writes the handheld's files back and exits.\n"
    "\n"
    "options (they apply to this run only unless --save is given):\n"
    "  --pty              serve on a new pseudo-terminal; prints 'pty: /dev/pts/N' first\n"
    "  --device PATH      serve on a serial device (/dev/ttyUSB0, /dev/ttyS0, ...)\n"
    "  --tcp PORT         serve on 127.0.0.1:PORT (0 picks a free port); prints 'tcp: ...'\n"
    "  --baud N           line speed: 1200, 2400, 4800, 9600, 19200 or 38400\n"
    "  --size 128|512     capacity of the virtual drive in KB\n"
    "  --out DIR          write the handheld's files back into DIR (it must exist)\n"
    "  --no-overwrite-confirm   replace existing host files without asking\n"
    "  --no-upper-case    keep the letter case of imported names\n"
    "  --save             store these options as the settings\n"
    "  --help             show this text\n"
    "\n"
    "Ctrl+C asks before it ends the session (on a terminal); a second Ctrl+C, Ctrl+C without a\n"
    "terminal, or SIGTERM ends it at once. Either way the handheld's files are written back.\n"
    "\n"
    "exit status:\n"
    "  0  every file of the handheld was written back\n"
    "  1  the drive ran out of memory; nothing was written back\n"
    "  2  usage or set-up error (a missing directory, a line that cannot be opened);\n"
    "     nothing was served\n"
    "  3  some of the handheld's files were not written back: the log names each, and\n"
    "     standard error counts the files written, replaced and skipped\n"
    "Settings live in ~/.config/Quorvin/tembrisw32.conf (\"Device\" in [Settings] names the\n"
    "line when there are no COM ports).\n";

}  // namespace

const char* CliUsage() { return kUsage; }

int RunCli(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "serve")
        return RunServe(args);
    std::fprintf(stderr, "tembris: unknown command '%s'\n\n%s", args[0].c_str(), kUsage);
    return 2;
}
