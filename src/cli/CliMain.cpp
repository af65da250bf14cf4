/*
 * Entry point of the command line: RunCli looks at the first argument and hands the whole argument
 * list to the runner of serve, replay, image or recover, or prints help or the version itself. The
 * full help is built from the synopsis table, the serve description, the serve options' own table
 * and the text after it. The platform-specific parts of that text come from macros chosen at
 * compile time. Usage errors print a problem line and the synopsis lines of the command concerned.
 * Shared helpers print to the terminal and trim directory names or add a separator to them.
 */
#include "cli/CliMain.h"

#include "cli/CliImage.h"
#include "cli/CliRecover.h"
#include "cli/CliReplay.h"
#include "cli/CliServe.h"
#include "cli/ExitStatus.h"
#include "common/Version.h"
#include "host/FileSystem.h"
#include "platform/Terminal.h"

#include <string>
#include <vector>

namespace {

// What the usage says differently on each system (beside the options of serve, which say it in
// their table): where the line is named, where things are kept, how a session is ended from
// outside.
#ifdef _WIN32
#define TEMBRIS_USAGE_WHERE                                                                      \
    "'Line: \\\\.\\pipe\\tembrisw32',\n'Line: 127.0.0.1:PORT' or 'Line: \\\\.\\COM3'.\n"
#define TEMBRIS_USAGE_REPLAY_LINE "a named pipe of its own"
#define TEMBRIS_USAGE_ENDING                                                                     \
    "Ctrl+C asks before it ends the session (on a console); a second Ctrl+C, Ctrl+C without a\n"  \
    "console, or closing the console window ends it at once. Either way the handheld's files\n"  \
    "are written back.\n"
#define TEMBRIS_USAGE_SETTINGS                                                                   \
    "Settings live in the registry under HKEY_CURRENT_USER\\Software\\Quorvin\\tembrisw32\n"    \
    "(\"Device\" in Settings names the line: COMn, pty for the named pipe, tcp:[HOST:]PORT).\n"
#define TEMBRIS_USAGE_MTOOLS ""
#define TEMBRIS_USAGE_STATES "%LOCALAPPDATA%\\tembrisw32"
#else
// Texts for systems other than Windows, matching the Windows ones above piece by piece.
#define TEMBRIS_USAGE_WHERE                                                                      \
    "'Line: /dev/pts/N (linked as ...)',\n'Line: 127.0.0.1:PORT' or 'Line: /dev/ttyUSB0'.\n"
#define TEMBRIS_USAGE_REPLAY_LINE "a pseudo-terminal"
#define TEMBRIS_USAGE_ENDING                                                                     \
    "Ctrl+C asks before it ends the session (on a terminal); a second Ctrl+C, Ctrl+C without a\n" \
    "terminal, or SIGTERM ends it at once. Either way the handheld's files are written back.\n"
#define TEMBRIS_USAGE_SETTINGS                                                                   \
    "Settings live in ~/.config/Quorvin/tembrisw32.conf (\"Device\" in [Settings] names the\n"    \
    "line when there are no COM ports).\n"
#define TEMBRIS_USAGE_MTOOLS "With mtools: MTOOLS_SKIP_CHECK=1 mdir -i IMAGE ::\n"
#define TEMBRIS_USAGE_STATES "$XDG_STATE_HOME/tembrisw32 (~/.local/state/tembrisw32)"
#endif

// The synopsis of each command: the whole of it heads the help, and a mistyped command line is
// answered with the lines of its command alone.
struct CSynopsis {
    const char* command;
    const char* line;
};
// Entries of one command are printed in table order. The entry with an empty command only appears
// in the whole synopsis, because no command asks for "".
const CSynopsis kSynopsis[] = {
    {"serve", "tembris serve [options] [PATH...]"},
    {"serve", "tembris serve --image IMAGE [options]"},
    {"image", "tembris image create [--size 128|512] [--no-upper-case] IMAGE [PATH...]"},
    {"image", "tembris image list IMAGE"},
    {"image", "tembris image export IMAGE --out DIR [--no-overwrite-confirm] [--dry-run]"},
    {"recover", "tembris recover [--out DIR] [--no-overwrite-confirm] [--dry-run | --discard]"},
    {"replay", "tembris replay [--size 128|512] TRACE [PATH...]"},
    {"", "tembris --help | --version"},
};

// The lines of `command`'s synopsis, or of every command for "".
std::string Synopsis(const std::string& command) {
    // A command missing from the table yields empty text, and UsageError then prints only the
    // problem and the hint line.
    std::string text;
    for (const CSynopsis& synopsis : kSynopsis) {
        if (!command.empty() && command != synopsis.command)
            continue;
        // "usage: " is seven characters, so the seven spaces on the following lines line up every
        // synopsis under the first.
        text += text.empty() ? "usage: " : "       ";
        text += synopsis.line;
        text += '\n';
    }
    return text;
}

// Ends at the heading of the options; CliHelp puts the serve options' table right after it.
const char kHelp[] =
    "\n"
    "serve: serves the virtual drive to a handheld on a serial line. With one directory it\n"
    "imports that directory (as Select directory does); with files or several paths it imports\n"
    "them as a drop does. Then it connects with the stored settings and serves until the\n"
    "handheld disconnects, writes the handheld's files back and exits.\n"
    "\n"
    "options (they apply to this run only unless --save is given):\n";

// After the options of serve.
const char kHelpAfterOptions[] =
    "\n"
    "The first line printed says where the line is: "
    TEMBRIS_USAGE_WHERE
    "\n"
    "replay plays the handheld's side of a trace written by --trace against a fresh drive (with\n"
    "PATH... imported first, as serve does) over " TEMBRIS_USAGE_REPLAY_LINE ", and compares every\n"
    "reply: it exits 0 when all match and 1 at the first that differs, which it names.\n"
    "\n"
    TEMBRIS_USAGE_ENDING
    "\n"
    "exit status:\n"
    "  0  every file of the handheld was written back\n"
    "  1  the drive ran out of memory; nothing was written back\n"
    "  2  usage or set-up error (a missing directory, a line that cannot be opened);\n"
    "     nothing was served\n"
    "  3  some of the handheld's files were not written back: the log names each, and\n"
    "     standard error counts the files written, replaced and skipped\n"
    TEMBRIS_USAGE_SETTINGS
    "\n"
    "image create: imports the paths as serve does, prints the listing and writes the drive\n"
    "  as a new disk image (an existing file is not replaced).\n"
    "image list: prints the listing of a disk image.\n"
    "image export: writes the files of a disk image that a write-back would write (attribute\n"
    "  0x20: what the handheld or another FAT tool wrote) into DIR, asking before it replaces\n"
    "  a file, as at the end of a session.\n"
    "--dry-run (image export, recover): prints the plan of the write-back, each file new,\n"
    "  changed, same (the host holds its bytes), refused (with the reason) or broken, and\n"
    "  writes nothing; exit status 0, or 3 when some file could not be written.\n"
    "\n"
    "A disk image is a FAT12 file that other FAT tools read and write: a 128-byte boot sector\n"
    "followed by the drive's sectors, 131,200 bytes for the 128 KB drive and 524,416 bytes for\n"
    "the 512 KB drive (128-byte sectors, 1 sector per cluster, 1 FAT, 128 root entries).\n"
    TEMBRIS_USAGE_MTOOLS
    "\n"
    "Every session is journaled: until its files are written back, the drive and the session's\n"
    "directory are kept in " TEMBRIS_USAGE_STATES ", one state\n"
    "for each running program. recover writes back every session that no running program holds\n"
    "(a program that was killed, a machine that lost power, files that could not be written)\n"
    "into its own directory, or into DIR with --out, then removes it; --discard removes them\n"
    "without writing anything.\n"
    "\n"
    "exit status: 0 every file written, 1 memory failure, 2 wrong command or set-up, 3 some\n"
    "files not written.\n";

}  // namespace

// Order of the help: every synopsis line, the serve description, the serve options and then the
// rest.
std::string CliHelp() { return Synopsis("") + kHelp + ServeOptionsHelp() + kHelpAfterOptions; }

int UsageError(const std::string& command, const std::string& problem) {
    std::string text;
    // With no problem, as when there are no arguments at all, only the synopsis and the hint line
    // are printed.
    if (!problem.empty())
        text = "tembris: " + problem + "\n";
    text += Synopsis(command) + "Try 'tembris --help' for more information.\n";
    // Written with the same flag as Complain and unlike Print, so usage errors and complaints go
    // out the same way.
    TerminalWrite(text, true);
    return kExitUsage;
}

void Print(const std::string& text) { TerminalWrite(text); }

void Complain(const std::string& text) { TerminalWrite("tembris: " + text + "\n", true); }

namespace {
// A drive's root keeps its separator: C:\ is the root, C: the drive's current directory.
size_t RootLength(const std::string& dir) {
    // On Windows, "C:\" keeps its separator (root length 3), while a bare "C:" has length 2, is
    // not trimmed and stays as it is. Anywhere else the root is a single separator.
    return host::kPathSeparator == '\\' && dir.size() >= 2 && dir[1] == ':' ? 3 : 1;
}
}  // namespace

std::string TrimmedDirectory(std::string dir) {
    // Example: "/data//" becomes "/data", and "///" stops at "/".
    while (dir.size() > RootLength(dir) && host::IsPathSeparator(dir.back()))
        dir.pop_back();
    return dir;
}

std::string DirectoryWithSeparator(std::string dir) {
    // An empty name stays empty rather than turning into the root directory.
    if (!dir.empty() && !host::IsPathSeparator(dir.back()))
        dir += host::kPathSeparator;
    return dir;
}

int RunCli(const std::vector<std::string>& args) {
    // With no arguments the whole synopsis is printed and the usage status returned.
    if (args.empty())
        return UsageError("", "");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        Print(CliHelp());
        return kExitAllWritten;
    }
    // --version and the help words are only recognised as the first argument; later in the list
    // they belong to the command.
    if (args[0] == "--version") {
        Print(std::string("tembris ") + kProgramVersion + "\n");
        return kExitAllWritten;
    }
    if (args[0] == "serve")
        return RunServe(args);
    if (args[0] == "replay")
        return RunReplay(args);
    if (args[0] == "image")
        return RunImage(args);
    if (args[0] == "recover")
        return RunRecover(args);
    // An unknown command gets the synopsis of every command.
    return UsageError("", "unknown command '" + args[0] + "'");
}
