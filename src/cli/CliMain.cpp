#include "cli/CliMain.h"

#include "cli/CliReplay.h"
#include "cli/CliServe.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: tembris serve [options] [PATH...]\n"
    "       tembris replay [--size 128|512] TRACE [PATH...]\n"
    "\n"
    "Serves the virtual drive to a handheld on a serial line. With one directory it imports\n"
    "that directory (as Select directory does); with files or several paths it imports them as\n"
    "a drop does. Then it connects with the stored settings and serves until the handheld\n"
    "disconnects, writes the handheld's files back and exits.\n"
    "\n"
    "options (they apply to this run only unless --save is given):\n"
    "  --pty              serve on a new pseudo-terminal\n"
    "  --pty-link PATH    the link that points at the pseudo-terminal while the session lasts\n"
    "                     (default ~/.local/state/tembrisw32/pty)\n"
    "  --device PATH      serve on a serial device (/dev/ttyUSB0, /dev/serial/by-id/..., ...)\n"
    "  --tcp [HOST:]PORT  serve on TCP, on 127.0.0.1 unless HOST is given (PORT 0 picks a\n"
    "                     free one); one client at a time, the next when it leaves\n"
    "  --trace FILE       write every frame of the line, both ways, to FILE\n"
    "  --baud N           line speed: 1200, 2400, 4800, 9600, 19200 or 38400\n"
    "  --size 128|512     capacity of the virtual drive in KB\n"
    "  --out DIR          write the handheld's files back into DIR\n"
    "  --no-overwrite-confirm   replace existing host files without asking\n"
    "  --no-upper-case    keep the letter case of imported names\n"
    "  --save             store these options as the settings\n"
    "  --help             show this text\n"
    "\n"
    "The first line printed says where the line is: 'Line: /dev/pts/N (linked as ...)',\n"
    "'Line: 127.0.0.1:PORT' or 'Line: /dev/ttyUSB0'.\n"
    "\n"
    "replay plays the handheld's side of a trace written by --trace against a fresh drive (with\n"
    "PATH... imported first, as serve does) over a pseudo-terminal, and compares every reply: it\n"
    "exits 0 when all match and 1 at the first that differs, which it names.\n"
    "\n"
    "Ctrl+C asks before it ends the session (on a terminal); a second Ctrl+C, Ctrl+C without a\n"
    "terminal, or SIGTERM ends it at once. Either way the handheld's files are written back.\n"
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
    if (args[0] == "replay")
        return RunReplay(args);
    std::fprintf(stderr, "tembris: unknown command '%s'\n\n%s", args[0].c_str(), kUsage);
    return 2;
}
