#include "WriteBackFuzzCheck.h"

#include "drive/Dorix.h"
#include "platform/Profile.h"
#include "session/TembrisSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers every question from the input's own bytes, so the fuzzer explores each choice.
class CFuzzUi : public ISessionUi {
public:
    CFuzzUi(const uint8_t* answers, size_t count) : m_answers(answers), m_count(count) {}
    void AppendLog(const std::string&, int) override {}
    void SetStatusPane(const std::string&, int) override {}
    int ShowMessage(int) override { return 1; }
    bool AskOverwrite(const std::string&, int* action) override {
        // A user gives up at last: a rename asked again and again ends in a Cancel.
        if (++m_asked > kPatience)
            return false;
        uint8_t b = Next();
        if (b == 0xFF)
            return false;  // Cancel
        *action = b % 4;
        return true;
    }
    bool AskName(const NameQuestion&, std::string* name) override {
        if (++m_asked > kPatience)
            return false;
        uint8_t b = Next();
        if (b & 1)
            return false;
        // A typed name may be anything the user types, separators included.
        static const char* kTyped[] = {"renamed.txt", "../escape.txt", "sub/inner.txt", ".", "..",
                                       "a\\b", "", "link"};
        *name = kTyped[(b >> 1) % 8];
        return true;
    }
    void SetTitle(const std::string&) override {}
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override {}

private:
    uint8_t Next() { return m_count ? m_answers[m_next++ % m_count] : 0; }
    static constexpr int kPatience = 1000;
    int m_asked = 0;
    const uint8_t* m_answers;
    size_t m_count;
    size_t m_next = 0;
};

// Every entry under `root`, recursively, with its path relative to `root`.
void List(const std::string& root, const std::string& rel, std::string* out) {
    DIR* d = ::opendir((root + rel).c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        *out += rel + "/" + name + "\n";
        struct stat st {};
        if (::lstat((root + rel + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            List(root, rel + "/" + name, out);
    }
    ::closedir(d);
}

}  // namespace

std::string CheckWriteBack(const uint8_t* data, size_t size) {
    // Layout of an input: one byte of settings, then the small drive's system area (5632
    // bytes, shorter inputs are padded with zeros), then the data blocks of clusters 2, 3, ...
    // (128 bytes each), and the last 16 bytes double as the answers to the questions.
    constexpr size_t kSystem = 5632;
    const uint8_t settings = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t restSize = size > 0 ? size - 1 : 0;

    char pattern[] = "/tmp/tembris-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        return "cannot make a temporary directory";
    std::string box = pattern;
    std::string dir = box + "/session";
    ::mkdir(dir.c_str(), 0755);
    // Existing host files and a symbolic link give the questions and the refusals something to do.
    for (const char* name : {"A.TXT", "readme.txt", "LongFileName.html"}) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fputs("host", f);
            std::fclose(f);
        }
    }
    std::string outside = box + "/outside.txt";
    if (FILE* f = std::fopen(outside.c_str(), "wb")) {
        std::fputs("outside", f);
        std::fclose(f);
    }
    (void)!::symlink(outside.c_str(), (dir + "/LINK").c_str());

    size_t answers = std::min<size_t>(restSize, 16);
    CFuzzUi ui(rest + restSize - answers, answers);
    CMemoryProfile profile;
    profile.WriteProfileInt("Settings", "Overwrite Confirm", settings & 1);
    std::string result;
    {
        CTembrisSession session(&ui, &profile);
        session.OnCreate();
        CVirtualDrive& drive = session.Drive();
        size_t systemBytes = std::min(restSize, kSystem);
        std::memcpy(drive.SystemArea(), rest, systemBytes);
        for (size_t offset = kSystem, k = 2; offset < restSize && k < 2 + 980; offset += 128, ++k) {
            size_t n = std::min<size_t>(128, restSize - offset);
            std::memset(drive.m_transfer, 0, 128);
            std::memcpy(drive.m_transfer, rest + offset, n);
            drive.WriteSector(static_cast<int>(k - 2 + 44));
        }
        session.SetSessionDirectory(dir + "/");
        // Every file of the handheld is accounted for: written, replaced or counted as not
        // written back (after a Cancel, the rest counts as not written).
        int exportable = 0;
        for (int offset = drive.DirectoryStart();; offset += dorix::kEntrySize) {
            uint8_t status = drive.GetEntryStatus(offset);
            if (status == dorix::kEntryEnd)
                break;
            exportable += status == dorix::kExportAttribute;
        }
        WriteBackResult counts = session.WriteBackFiles();
        if (counts.written + counts.replaced + counts.skipped != exportable)
            result = "the write-back lost count of a file: " + std::to_string(counts.written) + " written, " +
                     std::to_string(counts.replaced) + " replaced, " + std::to_string(counts.skipped) +
                     " skipped of " + std::to_string(exportable);
    }

    // Nothing may appear outside the session directory, and the outside file stays as it was.
    std::string entries;
    List(box, "", &entries);
    std::string expectedOutside = "/outside.txt\n";
    for (size_t start = 0; start < entries.size();) {
        size_t end = entries.find('\n', start);
        std::string line = entries.substr(start, end - start);
        start = end + 1;
        if (line != "/outside.txt" && line != "/session" && line.rfind("/session/", 0) != 0)
            result = "written outside the session directory: " + line;
        if (line.rfind("/session/", 0) == 0 && line.find('/', 9) != std::string::npos)
            result = "written into a subdirectory: " + line;
        if (line.find(".tembris-") != std::string::npos)
            result = "temporary file left behind: " + line;
    }
    FILE* f = std::fopen(outside.c_str(), "rb");
    char buffer[16] = {};
    if (!f || std::fread(buffer, 1, sizeof buffer, f) != 7 || std::string(buffer) != "outside")
        result = "the file outside was changed";
    if (f)
        std::fclose(f);
    std::error_code ec;
    std::filesystem::remove_all(box, ec);
    return result;
}
