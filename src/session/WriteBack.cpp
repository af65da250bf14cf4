// Write-back: the handheld's files into the session directory, asking before a host file is
// replaced.
#include "session/TembrisSession.h"

#include "common/Ids.h"
#include "common/Texts.h"
#include "host/DosTime.h"
#include "host/HostNames.h"
#include "host/FileSystem.h"
#include "host/SafeWrite.h"
#include "session/SessionFormat.h"

#include <ctime>
#include <mutex>

using session::FormatN;

namespace {

// A name the handheld gives may only name a file inside the session directory: no separator
// (looked for in characters, so the trail byte 0x5C of a double-byte character is no
// backslash), no control byte, and not "." or "..". A lead byte forms a character only with a
// real trail byte: a separator or control byte after a stray lead byte still counts, since
// the conversion to the host name keeps it as it is.
bool IsSafeDriveName(const std::string& cp932) {
    if (cp932.empty() || cp932 == "." || cp932 == "..")
        return false;
    for (size_t i = 0; i < cp932.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(cp932[i]);
        if (host::IsCp932Lead(b) && i + 1 < cp932.size() &&
            host::IsCp932Trail(static_cast<unsigned char>(cp932[i + 1]))) {
            ++i;
            continue;
        }
        if (b == ':' || b == '\\' || b == '/' || b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

}  // namespace

// The handheld's files from `offset` on that a write-back would take.
int CTembrisSession::CountExportable(int offset) const {
    int count = 0;
    for (;; offset += dorix::kEntrySize) {
        uint8_t status = m_drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            return count;
        count += status == dorix::kExportAttribute;
    }
}

WriteBackResult CTembrisSession::WriteBackFiles() {
    WriteBackResult result;
    m_ui->AppendLog(texts::kSyncing, 1);
    bool overwriteAll = m_nOverwriteConfirm == 0;
    int action = 0;  // the overwrite question remembers its answer within one write-back
    const std::string& dir = m_strSessionDir;
    // What a killed run left behind goes first, so that it neither fills the disk nor is
    // taken for a file of the host.
    if (!dir.empty() && host::IsDirectory(dir))
        host::RemoveStaleTemporaryFiles(dir);
    host::CDirectoryIndex index(dir);
    std::shared_lock<std::shared_mutex> lock(m_driveLock);

    for (int offset = m_drive.DirectoryStart();; offset += dorix::kEntrySize) {
        uint8_t status = m_drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            break;
        if (status != dorix::kExportAttribute)
            continue;
        char raw[13];
        m_drive.GetEntryName(offset, raw, 1);
        std::string driveName(raw);
        std::string display = host::Cp932ToUtf8(driveName);
        // A blank extension leaves a trailing dot, which the host name does without.
        std::string bare = driveName;
        if (!bare.empty() && bare.back() == '.')
            bare.pop_back();
        if (!IsSafeDriveName(bare) || dir.empty()) {
            AppendLogF(1, texts::kCantOpenNamed, display);
            ++result.skipped;
            continue;
        }
        // The host file a drive name stands for: the same name ignoring case, or the file
        // whose short name it is, as the import gave it.
        std::string targetName = index.Find(bare);
        if (targetName.empty())
            targetName = host::Cp932ToUtf8(bare);

        bool write = true;
        host::TargetState state = host::ProbeTarget(dir, targetName);
        if (state == host::TargetState::CannotProbe || state == host::TargetState::NotRegular) {
            AppendLogF(1, texts::kCantOpenNamed, display);
            ++result.skipped;
            continue;
        }
        if (state == host::TargetState::RegularFile && !overwriteAll) {
            std::string path = dir + targetName;
            uint64_t size = 0;
            std::time_t mtime = 0;
            host::StatFile(path, &size, &mtime);
            std::tm local {};
            host::ToLocalCalendar(mtime, &local);
            std::string grouped;
            FormatThousands(static_cast<int>(static_cast<uint32_t>(size)), grouped);
            std::string info =
                FormatN(texts::kOverwriteInfo, path.c_str(), grouped.c_str(), local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            lock.unlock();
            bool answered = m_ui->AskOverwrite(info, &action);
            lock.lock();
            if (!answered) {
                // Cancelled: nothing more is written, and no "done."; this file and every one
                // after it stay unwritten.
                result.cancelled = true;
                result.skipped += 1 + CountExportable(offset + dorix::kEntrySize);
                if (result.written + result.replaced > 0)
                    host::SyncNames(dir);
                m_lastWriteBack = result;
                return result;
            }
            switch (action) {
            case 1: overwriteAll = true; break;
            case 2: {
                std::string typed = display;
                lock.unlock();
                bool ok = m_ui->AskName(texts::kFileNamePrompt, &typed);
                lock.lock();
                if (ok) {
                    display = typed;
                    targetName = typed;
                    // The typed name is a target like the drive's own: a link or a directory
                    // under it is never written through or replaced, and a name of the
                    // program's temporary files would be removed by the next session.
                    host::TargetState renamed = host::ProbeTarget(dir, targetName);
                    if (renamed == host::TargetState::CannotProbe ||
                        renamed == host::TargetState::NotRegular || host::IsOwnTemporaryName(targetName)) {
                        AppendLogF(1, texts::kCantOpenNamed, display);
                        ++result.skipped;
                        continue;
                    }
                } else {
                    write = false;
                }
                break;
            }
            case 3: write = false; break;
            default: break;
            }
        }
        if (!write) {
            ++result.skipped;  // the user's choice, silent in the log as always
            continue;
        }

        host::CSafeFile file;
        std::string error;
        if (!file.Create(dir, targetName, &error)) {
            AppendLogF(1, texts::kCantOpenNamed, display);
            ++result.skipped;
            continue;
        }
        AppendLogF(0, texts::kWriting, display);
        int exported = m_drive.ExportFile(offset, [&file, &error](const uint8_t* data, size_t size) {
            return file.Write(data, size, &error);
        });
        if (exported == dorix::kDriveOk) {
            DirEntryInfo info {};
            m_drive.GetEntryInfo(offset, &info);
            std::time_t when;
            if ((info.time != 0 || info.date != 0) && host::FromDosDateTime(info.date, info.time, &when))
                file.SetTime(when);
            bool replacing = file.Replacing();
            if (file.Commit(&error, host::CSafeFile::NameSync::Later)) {
                index.Add(targetName);
                ++(replacing ? result.replaced : result.written);
                m_ui->AppendLog(texts::kDone, 1);
                continue;
            }
            exported = dorix::kWriteFailed;
        }
        file.Abort();
        ++result.skipped;
        m_ui->AppendLog(exported == dorix::kWriteFailed ? texts::kDiskFull : texts::kIllegalFat, 1);
    }
    // Each file's data went to the disk before it took its name; the names go once, here.
    if (result.written + result.replaced > 0)
        host::SyncNames(dir);
    m_ui->AppendLog(texts::kSyncDone, 1);
    m_lastWriteBack = result;
    return result;
}
