// What one write-back did with the handheld's files, for every face that must tell whether
// all of them reached the host (the window's Auto Exit, the headless command's exit status).
#pragma once

struct WriteBackResult {
    int written = 0;   // files written under names that were free
    int replaced = 0;  // files that replaced a host file
    int skipped = 0;   // files not written back, whatever the reason (their log lines name them)
    // The user ended the write-back in the overwrite question; the files after it are counted
    // in `skipped`.
    bool cancelled = false;
    // Nothing was written and the drive keeps its files: there was no directory to write into.
    bool keptOnDrive = false;

    bool AllWrittenBack() const { return skipped == 0; }
};
