// What one write-back did with the handheld's files, for every face that must tell whether
// all of them reached the host (the window's Auto Exit, the headless command's exit status).
#pragma once

#include <string>
#include <vector>

struct WriteBackResult {
    int written = 0;   // files written under names that were free
    int replaced = 0;  // files that replaced a host file
    int skipped = 0;   // files not written back, whatever the reason (their log lines name them)
    int failed = 0;    // of those, the files with a "Skip this file" line: not the user's choice
    int alreadyThere = 0;  // files passed over because the host holds the same bytes
    // The files not written back, by their names on the drive, in the drive's order.
    std::vector<std::string> notWritten;
    // The user ended the write-back in the overwrite question; the files after it are counted
    // in `skipped`.
    bool cancelled = false;
    // Nothing was written and the drive keeps its files: there was no directory to write into.
    bool keptOnDrive = false;

    bool AllWrittenBack() const { return skipped == 0; }
};

// How a write-back begins, and what it may take as done already.
struct WriteBackOptions {
    // It begins with the end of a session's serving ("Dorix server halted. Syncing..."); a
    // caller that has named what is written back (recovery) leaves the line out.
    bool sessionEnded = true;
    // A file whose host copy holds the very same bytes is passed over, neither asked about nor
    // counted as not written: a session kept for recovery may have written it before it ended.
    bool passOverIdentical = false;
};
