// Session states: what a running session must leave behind if the program ends without writing
// the handheld's files back. One state is a directory under the state root holding
//   lock       held by the running program that owns the state, for as long as it runs;
//   drive.img  the drive as an image file, kept in step with every stored sector;
//   session    the session's directory and settings, one "name=value" line each.
// A state that no running program holds belongs to a session that never ended: recovery writes
// its files back.
#pragma once

#include "drive/Dorix.h"
#include "host/FileSystem.h"
#include "image/ImageIo.h"

#include <memory>
#include <string>
#include <vector>

namespace image {

constexpr char kLockName[] = "lock";
constexpr char kImageName[] = "drive.img";
constexpr char kRecordName[] = "session";

// What a state records beside the drive.
struct SessionRecord {
    std::string directory;     // the session directory the write-back goes into ("" none)
    int overwriteConfirm = 1;  // the setting "Overwrite Confirm" of the session
    int upperCase = 1;
    std::string device;
    std::string program;       // the program that ran the session
    std::string started;       // local time, "YYYY-MM-DD HH:MM:SS"
    int pid = 0;
};
std::string EncodeRecord(const SessionRecord& record);
// False when the text is not a record (a missing value keeps its default).
bool DecodeRecord(const std::string& text, SessionRecord* record);

class CState {
public:
    CState() = default;
    ~CState();  // releases a state still held: it stays on the disk
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    // Makes a new state under `root` holding the drive and the record, held by this program.
    bool Create(const std::string& root, const CVirtualDrive& drive, const SessionRecord& record,
                std::string* error);
    // Takes a state that no running program holds; *busy tells that one does.
    bool Acquire(const std::string& directory, bool* busy, std::string* error);

    // Reads the state's drive and record.
    bool Load(CVirtualDrive& drive, SessionRecord* record, std::string* error) const;
    // Replaces the image, in one step, by the drive as it is now. ImageFile() is then the new
    // file: the caller hands it to the write-through.
    bool WriteImage(const CVirtualDrive& drive, std::string* error);
    bool WriteRecord(const SessionRecord& record, std::string* error);

    bool Held() const { return m_lock.IsOpen(); }
    const std::string& Directory() const { return m_dir; }
    std::string ImagePath() const { return host::JoinPath(m_dir, kImageName); }
    std::shared_ptr<io::CFile> ImageFile() const { return m_image; }

    // The session ended cleanly: the state goes.
    void Remove();
    // The session's files are still to be written back: the state stays for recovery.
    void Release();

private:
    bool WriteFileAtomically(const std::string& name, const uint8_t* data, size_t size,
                             std::shared_ptr<io::CFile>* keep, std::string* error);

    std::string m_dir;
    io::CFile m_lock;
    std::shared_ptr<io::CFile> m_image;
};

// Makes the state root when it is missing and checks that a state can be made in it; false
// with the reason when not.
bool PrepareStateRoot(const std::string& root, std::string* error);

// The states under `root` that no running program holds and that hold a session, oldest first.
std::vector<std::string> FreeStates(const std::string& root);
// The states under `root` that a running program holds (this one's included), with a session
// recorded: theirs to end; they may be read, never taken.
std::vector<std::string> HeldStates(const std::string& root);
// Reads a state's drive and record without taking it (its program may run and hold it).
bool ReadState(const std::string& directory, CVirtualDrive& drive, SessionRecord* record, std::string* error);

// Removes what a program left when it ended while making a state (no record yet, perhaps only
// the lock): nothing of a session is in it. A state being made is never touched: a leftover
// goes when nobody holds its lock and its maker has ended, or after a minute.
void RemoveUnfinishedMakings(const std::string& root);

}  // namespace image
