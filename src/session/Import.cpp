// Directory import: host files onto the drive, one log line per file.
#include "session/TembrisSession.h"

#include "common/Ids.h"
#include "common/Texts.h"
#include "host/DosTime.h"
#include "host/FileSystem.h"
#include "host/HostDir.h"
#include "host/HostFileSource.h"
#include "host/HostNames.h"
#include "host/SafeWrite.h"
#include "session/SessionFormat.h"

#include <map>
#include <mutex>

void CTembrisSession::SplitDirectory(const std::string& path, std::string* directory) {
    size_t last = host::DirectoryPartEnd(path);
    *directory = last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

void CTembrisSession::SplitFileName(const std::string& path, std::string* name) {
    size_t last = host::DirectoryPartEnd(path);
    *name = last == std::string::npos ? path : path.substr(last + 1);
}

void CTembrisSession::AppendLogF(int lineBreak, const char* format, const std::string& arg) {
    m_ui->AppendLog(session::Format(format, arg), lineBreak);
}

void CTembrisSession::ShowFreeSpace() {
    std::string grouped;
    FormatThousands(m_drive.FreeClusters() * dorix::kSectorSize, grouped);
    m_ui->SetStatusPane(grouped + texts::kBytesFree, ids::kPaneDirectory);
}

bool CTembrisSession::ImportDirectory(const std::string& pattern) {
    // Files go onto a drive of their own, not into a disk image that was being served.
    if (!m_journal->ImagePath().empty())
        CloseImage();
    bool ok = ImportFiles(pattern);
    JournalDriveChanged();
    return ok;
}

bool CTembrisSession::ImportFiles(const std::string& pattern) {
    // A directory the session takes in whole is one it may write back into: what a killed run
    // of ours left there is removed (the search never delivers such files either way).
    static const std::string kAll = "*.*";
    if (pattern.size() > kAll.size() && pattern.compare(pattern.size() - kAll.size(), kAll.size(), kAll) == 0 &&
        host::IsPathSeparator(pattern[pattern.size() - kAll.size() - 1]))
        host::RemoveStaleTemporaryFiles(pattern.substr(0, pattern.size() - kAll.size()));
    host::CHostSearch search;
    host::HostEntry entry;
    if (!search.First(pattern, &entry))
        return true;
    // Short names are a function of the directory's whole set of names, so the write-back
    // later finds the same host file under the same short name.
    std::map<std::string, std::string> shortNames = host::MakeShortNames(search.DirectoryNames());
    bool more = true;
    while (more) {
        AppendLogF(0, texts::kReading, entry.name);
        std::string current = host::Utf8ToCp932(entry.name);
        auto it = shortNames.find(entry.name);
        if (it != shortNames.end() && !host::EqualsIgnoreAsciiCase(current, it->second)) {
            current = it->second;
            AppendLogF(0, texts::kRenameTo, host::Cp932ToUtf8(current));
        }
        m_ui->AppendLog(texts::kEllipsis, 0);
        if (m_nUpperCase == 1)
            current = host::UpperAscii(current);

        int result;
        {
            std::unique_lock<std::shared_mutex> lock(m_driveLock);
            if (entry.kind != host::EntryKind::Regular) {
                // Never opened: opening a FIFO or a device could hang the program.
                result = m_drive.NextEntryOffset() >= m_drive.SystemAreaSize() ? dorix::kDirectoryFull
                                                                               : dorix::kCannotOpen;
            } else {
                host::DosDateTime dos = host::ToDosDateTime(entry.mtime);
                host::CHostFileSource source(entry.path);
                const int offset = m_drive.NextEntryOffset();
                result = m_drive.AddFile(&source, current.c_str(), dos.date, dos.time);
                if (result == dorix::kDriveOk)
                    RecordImport(offset, entry.name);
            }
        }
        switch (result) {
        case dorix::kDirectoryFull: m_ui->AppendLog(texts::kDirectoryFull, 1); break;
        case dorix::kNotEnoughDisk: m_ui->AppendLog(texts::kNotEnoughDisk, 1); break;
        case dorix::kCannotOpen: m_ui->AppendLog(texts::kCantOpen, 1); break;
        case dorix::kNoMemory:
            m_ui->AppendLog(texts::kNotEnoughMemory, 1);
            search.Close();
            return false;
        default: m_ui->AppendLog(texts::kDone, 1); break;
        }
        more = search.Next(&entry);
        ShowFreeSpace();
    }
    return true;
}

