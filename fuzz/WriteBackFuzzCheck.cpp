#include "WriteBackFuzzCheck.h"
#include "QuietUi.h"

#include "drive/Dorix.h"
#include "host/MemoryFileSystem.h"
#include "platform/Profile.h"
#include "session/TembrisSession.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Answers every question from the input's own bytes, so the fuzzer explores each choice.
class CFuzzUi : public CQuietUi {
public:
    CFuzzUi(const uint8_t* answers, size_t count) : m_answers(answers), m_count(count) {}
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

private:
    uint8_t Next() { return m_count ? m_answers[m_next++ % m_count] : 0; }
    static constexpr int kPatience = 1000;
    int m_asked = 0;
    const uint8_t* m_answers;
    size_t m_count;
    size_t m_next = 0;
};

}  // namespace

std::string CheckWriteBack(const uint8_t* data, size_t size) {
    // Layout of an input: one byte of settings (bit 0: Overwrite Confirm; bits 2 to 7, when
    // not 0: the disk holds only that many times 64 bytes more), then the small drive's system
    // area (5632 bytes, shorter inputs are padded with zeros), then the data blocks of clusters
    // 2, 3, ... (128 bytes each), and the last 16 bytes double as the answers to the questions.
    constexpr size_t kSystem = 5632;
    const uint8_t settings = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t restSize = size > 0 ? size - 1 : 0;

    // The host's directory in memory: the write-back's logic is what is tried here, the real
    // disks' syncs and faults are the fault tests'.
    host::CMemoryFileSystem fs;
    host::CScopedFileSystem scoped(&fs);
    const std::string box = "/box";
    const std::string dir = box + "/session";
    const std::string outside = box + "/outside.txt";
    fs.MakeDirectory(box);
    fs.MakeDirectory(dir);
    // Existing host files and a symbolic link give the questions and the refusals something to do.
    for (const char* name : {"A.TXT", "readme.txt", "LongFileName.html"})
        fs.PutFile(dir + "/" + name, "host", 0);
    fs.PutFile(outside, "outside", 0);
    fs.PutLink(dir + "/LINK", outside);
    if (settings >> 2)
        fs.SetSpaceLeft(int64_t{settings >> 2} * 64);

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
    for (const std::string& line : fs.Walk(box)) {
        if (line != "outside.txt" && line != "session" && line.rfind("session/", 0) != 0)
            result = "written outside the session directory: " + line;
        if (line.rfind("session/", 0) == 0 && line.find('/', 8) != std::string::npos)
            result = "written into a subdirectory: " + line;
        if (line.find(".tembris-") != std::string::npos)
            result = "temporary file left behind: " + line;
    }
    std::string kept;
    if (!fs.GetFile(outside, &kept) || kept != "outside")
        result = "the file outside was changed";
    if (fs.OpenFiles() != 0)
        result = std::to_string(fs.OpenFiles()) + " files were left open";
    return result;
}
