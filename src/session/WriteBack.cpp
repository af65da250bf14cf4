// Write-back: the handheld's files into the session directory, asking before a host file is
// replaced.
#include "session/TembrisSession.h"

#include "common/Ids.h"
#include "common/Texts.h"
#include "host/DosTime.h"
#include "host/HostFileSource.h"
#include "host/HostNames.h"
#include "host/FileSystem.h"
#include "host/SafeWrite.h"
#include "session/SessionFormat.h"
#include "session/TextDiff.h"

#include <ctime>
#include <mutex>
#include <set>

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

// The drive's name of the entry at `offset` as the log shows it (UTF-8), and as the host gets
// it (CP932, without the dot that a blank extension leaves).
struct DriveName {
    std::string display;
    std::string bare;
};

DriveName DriveNameAt(const CVirtualDrive& drive, int offset) {
    char raw[13];
    drive.GetEntryName(offset, raw, 1);
    DriveName name{host::Cp932ToUtf8(raw), raw};
    if (!name.bare.empty() && name.bare.back() == '.')
        name.bare.pop_back();
    return name;
}

// Calls `each(offset, name)` for every file of the handheld's (attribute 0x20) from the entry at
// `offset` on, in the drive's order, until it returns false.
template <typename F>
void ForEachHandheldFile(const CVirtualDrive& drive, int offset, F each) {
    for (;; offset += dorix::kEntrySize) {
        uint8_t status = drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            return;
        if (status == dorix::kExportAttribute && !each(offset, DriveNameAt(drive, offset)))
            return;
    }
}

// The handheld's files from the entry at `offset` on, by their names on the drive.
std::vector<std::string> HandheldFilesFrom(const CVirtualDrive& drive, int offset) {
    std::vector<std::string> names;
    ForEachHandheldFile(drive, offset, [&names](int, const DriveName& name) {
        names.push_back(name.display);
        return true;
    });
    return names;
}

// The bytes of the entry's file as the drive holds them; false when its chain is broken.
bool ReadDriveFile(CVirtualDrive& drive, int offset, std::string* data) {
    data->clear();
    return drive.ExportFile(offset, [data](const uint8_t* bytes, size_t size) {
        data->append(reinterpret_cast<const char*>(bytes), size);
        return true;
    }) == dorix::kDriveOk;
}

// The bytes of a host file, when it is a regular file of at most `limit` bytes.
bool ReadHostFile(const std::string& path, uint64_t limit, std::string* data) {
    host::CHostFileSource file(path);
    uint64_t size = 0;
    if (!file.Open(&size) || size > limit)
        return false;
    data->assign(static_cast<size_t>(size), '\0');
    size_t have = 0;
    while (have < data->size()) {
        size_t got = 0;
        if (!file.Read(reinterpret_cast<uint8_t*>(&(*data)[have]), data->size() - have, &got) || got == 0)
            return false;
        have += got;
    }
    return true;
}

// A host file compared line by line with a drive file is read only up to this size: the drive
// holds no file larger than half a megabyte, so a larger host file is no earlier version of it.
constexpr uint64_t kComparedHostSize = 4u << 20;

// What becomes of one file of the handheld, once every question about it is answered.
enum class Fate {
    Write,     // under a name that is free
    Replace,   // over the host file of that name
    PassOver,  // the host file holds the same bytes already
    Skip,      // the user's choice: nothing is written, and nothing logged
    Refuse,    // no file can be written under that name: "Can't open"
    Cancel,    // the user ends the write-back here
};

struct Decision {
    Fate fate;
    std::string target;   // the host name written, replaced or passed over
    std::string display;  // the name the log gives the file: after a rename, the typed one
    PlanReason reason = PlanReason::None;  // Refuse: why
};

// One write-back. Each file of the handheld goes through the same steps, in order:
//   1. its name: one that could lead out of the session directory is refused;
//   2. its target: the host file the drive's name stands for, as the import named it;
//   3. the decision: a free name is written at once; an existing file is passed over when a
//      recovery finds the same bytes there, replaced unasked after "overwrite all", or asked
//      about; a rename decides the same way again for the name typed;
//   4. the write: into a temporary file that takes the target's name once it is complete.
// A plan takes steps 1 to 3 for every file without asking and without writing: what the write
// would do is what its plan says, as both decide in the same place. After a review, the files
// the user left out are skipped, and the others are decided as without it (asked about unless
// the user chose to replace unasked; a broken file, which cannot be written, is not asked about).
class CWriteBack {
public:
    enum class Mode { Carry, Plan };
    CWriteBack(ISessionUi* ui, CVirtualDrive& drive, const std::string& dir, bool overwriteAll,
               const WriteBackOptions& options, Mode mode = Mode::Carry,
               const WriteBackChoice* choice = nullptr)
        : m_ui(ui), m_drive(drive), m_dir(dir), m_index(dir), m_overwriteAll(overwriteAll),
          m_options(options), m_mode(mode), m_choice(choice) {}

    // Called with the drive lock held in `lock`; it is let go while a question waits.
    WriteBackResult Run(std::shared_lock<std::shared_mutex>& lock);
    // Called with the drive lock held; nothing is asked or written.
    WriteBackPlan Plan();
    // The user cancelled before the first file: every file stays unwritten, as after a Cancel.
    WriteBackResult CancelBeforeStart();

private:
    Decision Decide(int offset, const DriveName& name);
    Decision DecideTarget(int offset, std::string target, std::string display);
    // The host file a drive name stands for (a safe name only).
    std::string TargetOf(const DriveName& name);
    host::TargetState Probe(const std::string& target) const;
    PlanReason ReasonOf(host::TargetState state) const;
    bool ChainBroken(int offset);
    bool LeftOut(int offset) const { return m_choice && m_choice->leftOut.count(offset) > 0; }
    // After a review, a chosen file that exists is replaced without the question when the user
    // said so, or when it cannot be written anyway.
    bool ReplaceUnasked(int offset) {
        return m_choice && (m_choice->replaceUnasked || ChainBroken(offset));
    }
    PlannedFile Planned(int offset, const DriveName& name, const Decision& decision);
    bool AskForName(const std::string& existing, std::string* typed);
    bool SameBytes(int offset, const std::string& target);
    std::string FreeName(const std::string& name);
    std::string ExistingFileInfo(const std::string& target);
    void Carry(int offset, const Decision& decision, const std::string& driveName);
    // A file of the handheld's that stays unwritten, by its name on the drive.
    void NotWritten(const std::string& driveName, bool failed);
    void LogF(int lineBreak, const char* format, const std::string& arg) {
        m_ui->AppendLog(session::Format(format, arg), lineBreak);
    }
    template <typename F> auto Unlocked(F ask) {
        m_lock->unlock();
        auto answer = ask();
        m_lock->lock();
        return answer;
    }

    ISessionUi* m_ui;
    CVirtualDrive& m_drive;
    const std::string& m_dir;
    host::CDirectoryIndex m_index;
    bool m_overwriteAll;
    int m_action = 0;  // the overwrite question remembers its answer within one write-back
    WriteBackOptions m_options;
    Mode m_mode;
    const WriteBackChoice* m_choice;
    // A plan's new names: the files before would be there by the time the walk came to a
    // later file of the same name.
    std::set<std::string> m_planned;
    WriteBackResult m_result;
    std::shared_lock<std::shared_mutex>* m_lock = nullptr;
};

WriteBackResult CWriteBack::Run(std::shared_lock<std::shared_mutex>& lock) {
    m_lock = &lock;
    ForEachHandheldFile(m_drive, m_drive.DirectoryStart(), [this](int offset, const DriveName& name) {
        Decision decision = Decide(offset, name);
        if (decision.fate == Fate::Cancel) {
            // Nothing more is written, and no "done."; this file and every one after it stay
            // unwritten.
            m_result.cancelled = true;
            for (const std::string& left : HandheldFilesFrom(m_drive, offset))
                NotWritten(left, false);
            return false;
        }
        Carry(offset, decision, name.display);
        return true;
    });
    // Each file's data went to the disk before it took its name; the names go once, here.
    if (m_result.written + m_result.replaced > 0)
        host::SyncNames(m_dir);
    if (!m_result.cancelled)
        m_ui->AppendLog(texts::kSyncDone, 1);
    return m_result;
}

WriteBackPlan CWriteBack::Plan() {
    WriteBackPlan plan;
    plan.directory = m_dir;
    ForEachHandheldFile(m_drive, m_drive.DirectoryStart(), [this, &plan](int offset, const DriveName& name) {
        plan.files.push_back(Planned(offset, name, Decide(offset, name)));
        return true;
    });
    return plan;
}

PlannedFile CWriteBack::Planned(int offset, const DriveName& name, const Decision& decision) {
    PlannedFile file;
    file.offset = offset;
    file.driveName = name.display;
    file.hostName = decision.target;
    file.reason = decision.reason;
    DirEntryInfo info {};
    m_drive.GetEntryInfo(offset, &info);
    file.size = info.size;
    file.date = info.date;
    file.time = info.time;
    switch (decision.fate) {
    case Fate::Refuse: file.state = PlanState::Refused; break;
    case Fate::PassOver: file.state = PlanState::Same; break;
    case Fate::Write: file.state = PlanState::New; break;
    default: file.state = PlanState::Changed; break;
    }
    if (file.state != PlanState::Refused && ChainBroken(offset)) {
        file.state = PlanState::Broken;
        file.reason = PlanReason::BrokenChain;
    }
    // A file the directory would refuse (no right to write there, a file Windows keeps
    // read-only) is told as such, not as one that would be written.
    if ((file.state == PlanState::New || file.state == PlanState::Changed) &&
        !host::CanWriteInto(m_dir, decision.target, &file.why)) {
        file.state = PlanState::Refused;
        file.reason = PlanReason::CannotWrite;
    }
    if (file.state == PlanState::New) {
        m_planned.insert(decision.target);
        m_index.Add(decision.target);
    }
    if (!file.hostName.empty()) {
        std::time_t mtime = 0;
        file.hostExists = host::StatFile(host::JoinPath(m_dir, file.hostName), &file.hostSize, &mtime);
        file.hostTime = mtime;
    }
    if (file.state == PlanState::Changed && file.hostExists) {
        std::string drive, hostData;
        file.text = ReadDriveFile(m_drive, offset, &drive) &&
                    ReadHostFile(host::JoinPath(m_dir, file.hostName), kComparedHostSize, &hostData) &&
                    session::IsText(drive) && session::IsText(hostData);
    }
    return file;
}

WriteBackResult CWriteBack::CancelBeforeStart() {
    m_result.cancelled = true;
    ForEachHandheldFile(m_drive, m_drive.DirectoryStart(), [this](int offset, const DriveName& name) {
        // A file the host holds with the very same bytes is not lost by the Cancel.
        if (m_options.passOverIdentical && IsSafeDriveName(name.bare)) {
            const std::string target = TargetOf(name);
            if (Probe(target) == host::TargetState::RegularFile && SameBytes(offset, target)) {
                ++m_result.alreadyThere;
                return true;
            }
        }
        NotWritten(name.display, false);
        return true;
    });
    return m_result;
}

bool CWriteBack::ChainBroken(int offset) {
    return m_drive.ExportFile(offset, [](const uint8_t*, size_t) { return true; }) == dorix::kBrokenChain;
}

host::TargetState CWriteBack::Probe(const std::string& target) const {
    host::TargetState state = host::ProbeTarget(m_dir, target);
    if (state == host::TargetState::Missing && m_planned.count(target) > 0)
        return host::TargetState::RegularFile;
    return state;
}

PlanReason CWriteBack::ReasonOf(host::TargetState state) const {
    if (state == host::TargetState::NotRegular)
        return PlanReason::NotAFile;
    return host::IsDirectory(m_dir) ? PlanReason::CannotCheck : PlanReason::NoDirectory;
}

// Steps 1 and 2: the drive's name, and the host file it stands for.
Decision CWriteBack::Decide(int offset, const DriveName& name) {
    if (m_dir.empty())
        return {Fate::Refuse, {}, name.display, PlanReason::NoDirectory};
    if (!IsSafeDriveName(name.bare))
        return {Fate::Refuse, {}, name.display, PlanReason::NameLeadsOut};
    return DecideTarget(offset, TargetOf(name), name.display);
}

std::string CWriteBack::TargetOf(const DriveName& name) {
    // The same name ignoring case, or the file whose short name it is, as the import gave it.
    std::string target = m_index.Find(name.bare);
    return target.empty() ? host::Cp932ToUtf8(name.bare) : target;
}

// Step 3, for the drive's target or a typed name.
Decision CWriteBack::DecideTarget(int offset, std::string target, std::string display) {
    const bool leftOut = LeftOut(offset);
    for (;;) {
        host::TargetState state = Probe(target);
        if (state == host::TargetState::Missing)
            return {leftOut ? Fate::Skip : Fate::Write, target, display};
        // A link or a directory under the name is never written through or replaced.
        if (state != host::TargetState::RegularFile)
            return {Fate::Refuse, target, display, ReasonOf(state)};
        // A plan tells a file the host holds already from one it would replace; a file left
        // out whose bytes are there is passed over, as nothing of it is lost.
        if ((m_options.passOverIdentical || m_mode == Mode::Plan || leftOut) && SameBytes(offset, target))
            return {Fate::PassOver, target, display};
        if (leftOut)
            return {Fate::Skip, target, display};
        if (m_mode == Mode::Plan || m_overwriteAll || ReplaceUnasked(offset))
            return {Fate::Replace, target, display};
        std::string info = ExistingFileInfo(target);
        if (!Unlocked([&] { return m_ui->AskOverwrite(info, &m_action); }))
            return {Fate::Cancel, target, display};
        switch (m_action) {
        case 1:
            m_overwriteAll = true;
            return {Fate::Replace, target, display};
        case 2:
            // Rename keeps the host's file: the name typed is decided anew, so an existing
            // one brings the question again.
            if (!AskForName(display, &target))
                return {Fate::Skip, target, display};
            display = target;
            continue;
        case 3: return {Fate::Skip, target, display};
        default: return {Fate::Replace, target, display};
        }
    }
}

// The rename prompt proposes a free name; a name that cannot be a target here is asked for
// again, with the reason and the free name. False when the user cancelled.
bool CWriteBack::AskForName(const std::string& existing, std::string* typed) {
    NameQuestion question{texts::kFileNamePrompt, existing, {}};
    for (;;) {
        std::string name = FreeName(existing);
        if (!Unlocked([&] { return m_ui->AskName(question, &name); }))
            return false;
        host::TargetState state = host::ProbeTarget(m_dir, name);
        if (TrimAsciiSpace(name).empty()) {
            question.problem = texts::kNameEmpty;
        } else if (!host::IsPlainHostName(name)) {
            question.problem = texts::kNameNotPlain;
        } else if (host::IsOwnTemporaryName(name)) {
            // The next session would remove it as a leftover of a killed run.
            question.problem = texts::kNameTemporary;
        } else if (state == host::TargetState::NotRegular) {
            question.problem = texts::kNameNotAFile;
        } else if (state == host::TargetState::CannotProbe) {
            question.problem = texts::kNameCannotBeChecked;
        } else {
            *typed = name;
            return true;
        }
    }
}

// `NAME-1.EXT`, `NAME-2.EXT`, ...: the first that no host file has, in any case.
std::string CWriteBack::FreeName(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string candidate;
    for (int n = 1; n < 100000; ++n) {
        candidate = stem + "-" + std::to_string(n) + ext;
        if (host::ProbeTarget(m_dir, candidate) == host::TargetState::Missing &&
            m_index.Find(host::Utf8ToCp932(candidate)).empty())
            break;
    }
    return candidate;
}

bool CWriteBack::SameBytes(int offset, const std::string& target) {
    std::string data, read;
    // A host file of another size is read no further than its size.
    return ReadDriveFile(m_drive, offset, &data) &&
           ReadHostFile(host::JoinPath(m_dir, target), data.size(), &read) && read == data;
}

std::string CWriteBack::ExistingFileInfo(const std::string& target) {
    std::string path = host::JoinPath(m_dir, target);
    uint64_t size = 0;
    std::time_t mtime = 0;
    host::StatFile(path, &size, &mtime);
    std::tm local {};
    host::ToLocalCalendar(mtime, &local);
    std::string grouped;
    CTembrisSession::FormatThousands(static_cast<int>(static_cast<uint32_t>(size)), grouped);
    return FormatN(texts::kOverwriteInfo, path.c_str(), grouped.c_str(), local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void CWriteBack::NotWritten(const std::string& driveName, bool failed) {
    ++m_result.skipped;
    m_result.failed += failed;
    m_result.notWritten.push_back(driveName);
}

// Step 4: the decision carried out, with the file's log line.
void CWriteBack::Carry(int offset, const Decision& decision, const std::string& driveName) {
    switch (decision.fate) {
    case Fate::Skip:
        NotWritten(driveName, false);  // the user's choice, silent in the log as always
        return;
    case Fate::Refuse:
        LogF(1, texts::kCantOpenNamed, decision.display);
        NotWritten(driveName, true);
        return;
    case Fate::PassOver:
        LogF(1, texts::kAlreadyThere, decision.display);
        ++m_result.alreadyThere;
        return;
    default:
        break;
    }
    host::CSafeFile file;
    std::string error;
    if (!file.Create(m_dir, decision.target, &error)) {
        m_ui->AppendLog(FormatN(texts::kCantOpenBecause, decision.display.c_str(), file.LastReason().c_str()), 1);
        NotWritten(driveName, true);
        return;
    }
    // A file the user renamed says both names, so the log tells where it went.
    if (decision.display != driveName)
        m_ui->AppendLog(FormatN(texts::kWritingAs, driveName.c_str(), decision.display.c_str()), 0);
    else
        LogF(0, texts::kWriting, decision.display);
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
            m_index.Add(decision.target);
            ++(replacing ? m_result.replaced : m_result.written);
            m_ui->AppendLog(texts::kDone, 1);
            return;
        }
        exported = dorix::kWriteFailed;
    }
    file.Abort();
    NotWritten(driveName, true);
    m_ui->AppendLog(exported == dorix::kWriteFailed ? texts::kDiskFull : texts::kIllegalFat, 1);
}

}  // namespace

std::vector<std::string> CTembrisSession::ExportableNames(int offset) const {
    return HandheldFilesFrom(m_drive, offset);
}

WriteBackPlan CTembrisSession::PlanWriteBack(const WriteBackOptions& options) {
    std::shared_lock<std::shared_mutex> lock(m_driveLock);
    CWriteBack plan(m_ui, *m_writeBackDrive, m_strSessionDir, m_nOverwriteConfirm == 0, options, CWriteBack::Mode::Plan);
    return plan.Plan();
}

session::TextChanges CTembrisSession::ChangesOf(const WriteBackPlan& plan, const PlannedFile& file) {
    std::string drive, hostData;
    {
        std::shared_lock<std::shared_mutex> lock(m_driveLock);
        if (!ReadDriveFile(*m_writeBackDrive, file.offset, &drive))
            return {};
    }
    if (file.hostName.empty() ||
        !ReadHostFile(host::JoinPath(plan.directory, file.hostName), kComparedHostSize, &hostData))
        return {};
    return session::CompareText(hostData, drive);
}

WriteBackResult CTembrisSession::WriteBackFiles(const WriteBackOptions& options) {
    if (options.sessionEnded)
        m_ui->AppendLog(texts::kSyncing, 1);
    const std::string& dir = m_strSessionDir;
    // What a killed run left behind goes first, so that it neither fills the disk nor is
    // taken for a file of the host.
    if (!dir.empty() && host::IsDirectory(dir))
        host::RemoveStaleTemporaryFiles(dir);
    WriteBackChoice choice;
    if (m_nReviewWriteBack == 1) {
        // The user sees the plan first and says which files to write; a drive without a file
        // of the handheld's has nothing to show.
        WriteBackPlan plan = PlanWriteBack(options);
        if (!plan.files.empty() && !m_ui->ReviewWriteBack(plan, &choice)) {
            std::shared_lock<std::shared_mutex> lock(m_driveLock);
            CWriteBack cancelled(m_ui, *m_writeBackDrive, dir, false, options);
            m_lastWriteBack = cancelled.CancelBeforeStart();
            return m_lastWriteBack;
        }
    }
    CWriteBack writeBack(m_ui, *m_writeBackDrive, dir, m_nOverwriteConfirm == 0, options, CWriteBack::Mode::Carry,
                         choice.reviewed ? &choice : nullptr);
    std::shared_lock<std::shared_mutex> lock(m_driveLock);
    m_lastWriteBack = writeBack.Run(lock);
    return m_lastWriteBack;
}

WriteBackResult CTembrisSession::WriteBackDrive(CVirtualDrive& drive, const std::string& directory,
                                               int overwriteConfirm, const WriteBackOptions& options) {
    // The write-back, its plan and its review take the drive, the directory and the setting
    // from the session: for this write-back they are the ones given.
    struct Restore {
        CTembrisSession* session;
        CVirtualDrive* drive;
        std::string dir;
        int overwriteConfirm;
        ~Restore() {
            session->m_writeBackDrive = drive;
            session->m_strSessionDir = dir;
            session->m_nOverwriteConfirm = overwriteConfirm;
        }
    } restore{this, m_writeBackDrive, m_strSessionDir, m_nOverwriteConfirm};
    m_writeBackDrive = &drive;
    m_strSessionDir = directory;
    m_nOverwriteConfirm = overwriteConfirm;
    return WriteBackFiles(options);
}

void CTembrisSession::ReportNotWrittenBack(const WriteBackResult& result) {
    if (result.AllWrittenBack())
        return;
    std::string names;
    for (const std::string& name : result.notWritten)
        names += (names.empty() ? "" : ", ") + name;
    m_ui->AppendLog(FormatN(texts::kNotWrittenBack, result.skipped, names.c_str()), 1);
}
