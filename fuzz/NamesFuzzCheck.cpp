#include "NamesFuzzCheck.h"
#include "QuietUi.h"

#include "drive/Dorix.h"
#include "host/HostDir.h"
#include "host/HostNames.h"
#include "host/MemoryFileSystem.h"
#include "host/SafeWrite.h"
#include "platform/Profile.h"
#include "session/TembrisSession.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

// A directory holds at most this many of the input's names: enough for short names with two
// digits after the tilde; the drive's 128 entries are not the point here.
constexpr size_t kMaxNames = 16;
// The longest name a POSIX file system takes.
constexpr size_t kMaxNameBytes = 255;
// The attribute byte of a directory entry.
constexpr int kEntryAttribute = 11;
// 2020-01-01 00:00:00 UTC, a time every DOS date holds.
constexpr std::time_t kTime = 1577836800;
const std::string kDir = "/in";

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            code = code << 6 | (t & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::string Conversions(const std::string& name) {
    if (!IsValidUtf8(host::Cp932ToUtf8(host::Utf8ToCp932(name))))
        return "the CP932 form of a name does not convert back into UTF-8";
    if (!IsValidUtf8(host::Cp932ToUtf8(name)))
        return "a name read as CP932 does not convert into UTF-8";
    std::string cp932;
    if (host::Utf8ToCp932Exact(name, &cp932) && host::Cp932ToUtf8(cp932) != name)
        return "an exact conversion is not exact";
    if (host::UpperAscii(cp932).size() != cp932.size())
        return "upper-casing changed a name's length";
    return {};
}

std::string Content(size_t index) { return "file " + std::to_string(index); }

}  // namespace

std::string CheckNames(const uint8_t* data, size_t size) {
    // Layout of an input: one byte of flags (bit 0: Upper Case), then the names, each ended by
    // a line feed; '/' and NUL in a name, which no file system takes, end it too.
    const uint8_t flags = size > 0 ? data[0] : 0;
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 1; i <= size; ++i) {
        const char c = i < size ? static_cast<char>(data[i]) : '\n';
        if (c != '\n' && c != '/' && c != '\0') {
            name += c;
            continue;
        }
        // The program's own temporary names are no files of a directory: a session removes them.
        name = name.substr(0, kMaxNameBytes);
        if (!name.empty() && name != "." && name != ".." && !host::IsOwnTemporaryName(name) &&
            names.size() < kMaxNames && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        name.clear();
    }
    for (const std::string& n : names) {
        std::string problem = Conversions(n);
        if (!problem.empty())
            return problem;
    }

    host::CMemoryFileSystem fs;
    host::CScopedFileSystem scoped(&fs);
    fs.MakeDirectory(kDir);
    std::map<std::string, std::string> before;
    for (size_t i = 0; i < names.size(); ++i) {
        fs.PutFile(kDir + "/" + names[i], Content(i), kTime);
        before[names[i]] = Content(i);
    }
    std::vector<std::string> listed;
    host::ListDirectoryNames(kDir, &listed);

    CQuietUi ui(1);
    CMemoryProfile profile;
    profile.WriteProfileInt("Settings", "Upper Case", flags & 1);
    profile.WriteProfileInt("Settings", "Overwrite Confirm", 0);
    CTembrisSession session(&ui, &profile);
    session.OnCreate();
    session.SelectDirectory(kDir);

    // What the handheld sees: an 8.3 name for each file, unique ignoring case.
    CVirtualDrive& drive = session.Drive();
    std::set<std::string> onDrive;
    int imported = 0;
    for (int offset = drive.DirectoryStart(); drive.GetEntryStatus(offset) != dorix::kEntryEnd;
         offset += dorix::kEntrySize) {
        if (drive.GetEntryStatus(offset) != dorix::kImportAttribute)
            continue;
        char raw[13];
        drive.GetEntryName(offset, raw, 1);
        std::string driveName(raw);
        if (!driveName.empty() && driveName.back() == '.')
            driveName.pop_back();
        if (!host::IsValid83(driveName))
            return "the drive holds a name that is no 8.3 name";
        if (!onDrive.insert(host::UpperAscii(driveName)).second)
            return "the drive holds two files of one name";
        // The handheld rewrote every file: each goes back to the host file it came from.
        drive.SystemArea()[offset + kEntryAttribute] = dorix::kExportAttribute;
        ++imported;
    }
    if (imported != static_cast<int>(listed.size()))
        return std::to_string(listed.size()) + " files in the directory, " + std::to_string(imported) +
               " on the drive";
    session.SetSessionDirectory(kDir + "/");
    WriteBackResult result = session.WriteBackFiles();
    if (result.replaced != imported || result.written != 0 || result.skipped != 0)
        return "written back: " + std::to_string(result.written) + " new, " + std::to_string(result.replaced) +
               " replaced, " + std::to_string(result.skipped) + " skipped of " + std::to_string(imported);
    std::vector<std::string> after = fs.Walk(kDir);
    if (after.size() != before.size())
        return "the write-back left " + std::to_string(after.size()) + " names where there were " +
               std::to_string(before.size());
    for (const auto& [hostName, content] : before) {
        std::string now;
        if (!fs.GetFile(kDir + "/" + hostName, &now) || now != content)
            return "a file got another file's data back";
    }
    return {};
}
