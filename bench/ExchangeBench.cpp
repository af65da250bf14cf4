// The exchange with the host directory at both ends of a session, set against cp doing the same
// copy: the import that fills a 512 KB drive from a directory, and the write-back of a drive
// whose every entry is the handheld's. The write-back goes through a temporary file that is
// synced and renamed per file so that a crash never costs the old file; cp does none of that,
// so the part of the write-back that is the same work as cp's (log and export) is shown apart.
#include "Bench.h"

#include "common/Texts.h"
#include "drive/Dorix.h"
#include "host/DosTime.h"
#include "platform/Profile.h"
#include "session/Settings.h"
#include "session/TembrisSession.h"
#include "support/ScriptedUi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// 48 files of 4000 bytes take 32 clusters each and 80 files of 3900 bytes 31 each (a file takes
// its size / 128 + 1 clusters): 4016 clusters and 128 entries, the whole large drive.
constexpr int kFiles = dorix::kDirectoryEntries;
constexpr int kBigFiles = 48;
constexpr size_t kBigSize = 4000;
constexpr size_t kSmallSize = 3900;
constexpr int kCopyRuns = 9;       // cheap: import, cp
constexpr int kWriteBackRuns = 5;  // every file is synced: much slower

namespace fs = std::filesystem;

std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%04d.txt", i + 1);
    return name;
}

bool MakeSourceFiles(const std::string& dir, std::vector<std::string>* paths, size_t* total) {
    *total = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::string data(i < kBigFiles ? kBigSize : kSmallSize, '\0');
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>('a' + (i * 7 + k) % 26);
        std::string path = dir + "/" + FileName(i);
        std::ofstream out(path, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out)
            return false;
        paths->push_back(path);
        *total += data.size();
    }
    return true;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "cp -p SRC/* DST/": the names are expanded here, as the shell would, and cp is started
// directly, so the shell's own start-up is not counted against cp. Milliseconds, or a negative
// value when cp failed.
double TimeCp(const std::vector<std::string>& files, const std::string& destination) {
    std::vector<std::string> args = {"cp", "-p"};
    args.insert(args.end(), files.begin(), files.end());
    args.push_back(destination + "/");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    auto start = bench::Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    double ms = bench::Micros(bench::Clock::now() - start) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// cp -p, then each copied file and the directory put on the disk, as the write-back does for
// every file it writes: the baseline a durable copy has.
double TimeCpSynced(const std::vector<std::string>& files, const std::string& destination) {
    double ms = TimeCp(files, destination);
    if (ms < 0)
        return -1;
    auto start = bench::Clock::now();
    for (const std::string& file : files) {
        std::string copy = destination + "/" + file.substr(file.rfind('/') + 1);
        int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            return -1;
        ::close(fd);
    }
    int dir = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        return -1;
    ::close(dir);
    return ms + bench::Micros(bench::Clock::now() - start) / 1e3;
}

// A session as the program starts it with the 512 KB drive chosen in the settings.
struct LargeSession {
    CMemoryProfile settings;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;

    LargeSession() {
        settings.WriteProfileInt(profile::kSettings, profile::kDriveMode, dorix::kLargeMode);
        session = std::make_unique<CTembrisSession>(&ui, &settings);
        ui.SetSession(session.get());
        session->OnCreate();
    }
};

// Lines of the log that end in "done": files read or written without a fault.
int DoneLines(const CScriptedUi& ui) {
    int done = 0;
    for (const std::string& line : ui.LogLines())
        done += line.size() >= 4 && line.compare(line.size() - 4, 4, "done") == 0;
    return done;
}

// Makes every imported entry one the handheld wrote: attribute 0x20 alone, which is what the
// write-back takes.
int MarkAllForWriteBack(CVirtualDrive& drive) {
    int marked = 0;
    for (int offset = drive.DirectoryStart(); drive.GetEntryStatus(offset) != dorix::kEntryEnd;
         offset += dorix::kEntrySize) {
        if (drive.GetEntryStatus(offset) == dorix::kImportAttribute) {
            drive.SystemArea()[offset + 11] = dorix::kExportAttribute;
            ++marked;
        }
    }
    return marked;
}

// What the write-back does that cp does as well: the log lines and the file data, written
// straight into the target with the entry's time; no probing of the target, no temporary file,
// no fsync and no rename.
bool LogAndExportAlone(CTembrisSession& session, const std::string& dir) {
    CVirtualDrive& drive = session.Drive();
    ISessionUi* ui = session.Ui();
    ui->AppendLog(texts::kSyncing, 1);
    for (int offset = drive.DirectoryStart(); drive.GetEntryStatus(offset) != dorix::kEntryEnd;
         offset += dorix::kEntrySize) {
        if (drive.GetEntryStatus(offset) != dorix::kExportAttribute)
            continue;
        char raw[13];
        drive.GetEntryName(offset, raw, 1);
        std::string name(raw);
        if (!name.empty() && name.back() == '.')
            name.pop_back();
        int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        char line[64];
        std::snprintf(line, sizeof line, texts::kWriting, name.c_str());
        ui->AppendLog(line, 0);
        bool ok = drive.ExportFile(offset, [fd](const uint8_t* data, size_t size) {
                      return ::write(fd, data, size) == static_cast<ssize_t>(size);
                  }) == dorix::kDriveOk;
        const uint8_t* e = drive.SystemArea() + offset;
        std::time_t when = 0;
        if (host::FromDosDateTime(static_cast<uint16_t>(e[24] | e[25] << 8),
                                  static_cast<uint16_t>(e[22] | e[23] << 8), &when)) {
            const timespec times[2] = {{0, UTIME_NOW}, {when, 0}};
            ok = ::futimens(fd, times) == 0 && ok;
        }
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            return false;
        ui->AppendLog(texts::kDone, 1);
    }
    ui->AppendLog(texts::kSyncDone, 1);
    return true;
}

double MedianOf(const std::vector<double>& samples) { return bench::SpreadOf(samples).median; }

std::string RatioGoal(double ratio) { return bench::UpperGoal(ratio, 2.0); }

}  // namespace

bool RunExchangeSection() {
    bench::CTempDir work;
    if (!work.Ok()) {
        std::printf("  cannot make a directory under /tmp\n");
        return false;
    }
    const std::string source = work.Path() + "/source";
    fs::create_directory(source);
    std::vector<std::string> files;
    size_t total = 0;
    if (!MakeSourceFiles(source, &files, &total)) {
        std::printf("  cannot write the source files\n");
        return false;
    }
    int targets = 0;
    // Every run writes into a directory of its own that is empty when the run starts.
    auto emptyDirectory = [&] {
        std::string dir = work.Path() + "/out" + std::to_string(++targets);
        fs::create_directory(dir);
        return dir;
    };

    // The import against cp; the two take turns so that the machine's other work weighs on both.
    // One round of each first brings the source files into the page cache for both alike.
    std::vector<double> cpTimes, importTimes;
    bool full = true;
    for (int run = 0; run <= kCopyRuns; ++run) {
        double cp = TimeCp(files, emptyDirectory());
        if (cp < 0) {
            std::printf("  cp failed\n");
            return false;
        }
        LargeSession s;
        auto start = bench::Clock::now();
        bool imported = s.session->ImportDirectory(source + "/*.*");
        double ms = bench::Micros(bench::Clock::now() - start) / 1e3;
        CVirtualDrive& drive = s.session->Drive();
        full = full && imported && DoneLines(s.ui) == kFiles && drive.FreeClusters() == 0 &&
               drive.NextEntryOffset() == drive.SystemAreaSize();
        if (run > 0) {
            cpTimes.push_back(cp);
            importTimes.push_back(ms);
        }
    }
    if (!full) {
        std::printf("  the import did not fill the drive with all %d files\n", kFiles);
        return false;
    }

    // The write-back of the full drive, and its log and export alone, against cp.
    std::vector<double> cpTimes2, cpSyncedTimes, writeBackTimes, exportTimes;
    bool same = true;
    for (int run = 0; run < kWriteBackRuns; ++run) {
        double cp = TimeCp(files, emptyDirectory());
        if (cp < 0) {
            std::printf("  cp failed\n");
            return false;
        }
        double cpSynced = TimeCpSynced(files, emptyDirectory());
        if (cpSynced < 0) {
            std::printf("  cp with sync failed\n");
            return false;
        }
        cpSyncedTimes.push_back(cpSynced);
        LargeSession whole;
        LargeSession part;
        if (!whole.session->ImportDirectory(source + "/*.*") ||
            !part.session->ImportDirectory(source + "/*.*") ||
            MarkAllForWriteBack(whole.session->Drive()) != kFiles ||
            MarkAllForWriteBack(part.session->Drive()) != kFiles) {
            std::printf("  cannot lay out the drive for the write-back\n");
            return false;
        }
        whole.ui.log.clear();
        part.ui.log.clear();

        std::string dir = emptyDirectory() + "/";
        whole.session->SetSessionDirectory(dir);
        auto start = bench::Clock::now();
        whole.session->WriteBackFiles();
        writeBackTimes.push_back(bench::Micros(bench::Clock::now() - start) / 1e3);
        same = same && DoneLines(whole.ui) == kFiles;
        // Checked once: the write-back leaves exactly the files cp makes.
        if (run == 0) {
            for (int i = 0; i < kFiles && same; ++i) {
                std::string upper = FileName(i);
                std::transform(upper.begin(), upper.end(), upper.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                same = ReadWhole(dir + upper) == ReadWhole(files[static_cast<size_t>(i)]);
            }
        }

        std::string dir2 = emptyDirectory() + "/";
        start = bench::Clock::now();
        bool exported = LogAndExportAlone(*part.session, dir2);
        exportTimes.push_back(bench::Micros(bench::Clock::now() - start) / 1e3);
        cpTimes2.push_back(cp);
        if (!exported) {
            std::printf("  the export alone failed: %s\n", std::strerror(errno));
            return false;
        }
    }

    double cp = MedianOf(cpTimes);
    double import = MedianOf(importTimes);
    double cp2 = MedianOf(cpTimes2);
    double writeBack = MedianOf(writeBackTimes);
    double cpSynced = MedianOf(cpSyncedTimes);
    double exportAlone = MedianOf(exportTimes);
    std::printf("  %d files, %zu bytes: every entry and every cluster of the 512 KB drive;\n"
                "  medians, import of %d runs, write-back of %d; cp -p into an empty directory\n",
                kFiles, total, kCopyRuns, kWriteBackRuns);
    bench::Figure("cp -p", cp, 3, "ms");
    bench::Figure("import into a fresh large drive", import, 3, "ms");
    bench::Figure("import / cp", import / cp, 3, "x", RatioGoal(import / cp));
    std::printf("\n");
    bench::Figure("cp -p", cp2, 3, "ms");
    bench::Figure("write-back of the full drive", writeBack, 3, "ms");
    bench::Figure("write-back / cp", writeBack / cp2, 3, "x", RatioGoal(writeBack / cp2));
    bench::Figure("cp -p, every file synced", cpSynced, 3, "ms");
    bench::Figure("write-back / synced cp", writeBack / cpSynced, 3, "x", RatioGoal(writeBack / cpSynced));
    if (writeBack / cp2 > 2.0) {
        std::printf("  the write-back checks every target and writes every file through a synced\n"
                    "  temporary file; without that:\n");
        bench::Figure("its log and export alone", exportAlone, 3, "ms");
        bench::Figure("log and export / cp", exportAlone / cp2, 3, "x",
                      RatioGoal(exportAlone / cp2));
        bench::Figure("target checks and safe writes", writeBack - exportAlone, 3, "ms",
                      "the rest of the write-back");
        bench::Figure("  per file", (writeBack - exportAlone) / kFiles, 3, "ms");
    }
    std::printf("  the written files %s the source files\n", same ? "equal" : "DIFFER FROM");
    return same;
}
