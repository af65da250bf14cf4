// The journal of a running session: whatever the handheld was told was saved is already in a
// file on the disk. Without a disk image that file is a session state (StateStore.h) made at
// Connect and removed when the write-back has written every file; with a disk image served,
// the image itself is the file.
#pragma once

#include "drive/Dorix.h"
#include "image/ImageFile.h"
#include "image/StateStore.h"
#include "image/WriteThrough.h"

#include <memory>
#include <string>

namespace image {

class CSessionJournal {
public:
    CSessionJournal() = default;
    ~CSessionJournal();  // a state still held stays on the disk for recovery
    CSessionJournal(const CSessionJournal&) = delete;
    CSessionJournal& operator=(const CSessionJournal&) = delete;

    // Where states are made; "" makes none. False, with the reason, when no state can be made
    // there: sessions then run without one.
    bool SetStateRoot(const std::string& root, std::string* error);
    const std::string& StateRoot() const { return m_root; }

    // Every call below that changes where sectors go is made while no sector is being stored:
    // the caller holds the drive lock, or no server runs.

    // Serves an image file: the drive is read from it, and it receives every stored sector and
    // every change of the drive from now on. The image is locked against other programs.
    bool OpenImage(const std::string& path, CVirtualDrive& drive, std::string* error);
    void CloseImage();
    bool ServingImage() const { return m_image.file != nullptr; }
    const std::string& ImagePath() const { return m_imagePath; }

    // A session begins. Without an image, a state is made with the drive and the record (or the
    // state still held from a session that ended on a memory failure is brought up to date).
    // False, with the reason, when that failed: the session then runs without a journal.
    bool BeginSession(const CVirtualDrive& drive, const SessionRecord& record, std::string* error);
    // The drive changed as a whole (import, Format, a new capacity): the state or the image
    // follows. False, with the reason, when it could not.
    bool DriveChanged(const CVirtualDrive& drive, std::string* error);
    // The session is over. `clean`: every file was written back, the state goes; otherwise it
    // stays on the disk for recovery, brought up to date with `drive` when some sector could
    // not be written into it, and its directory is returned.
    std::string EndSession(bool clean, const CVirtualDrive& drive);
    // The session is over, but the drive keeps files that were not written back: the state
    // stays this program's, brought up to date with `drive` when some sector could not be
    // written into it, until EndSession lets it go or removes it. Returns its directory ("" when
    // the session had none).
    std::string KeepSession(const CVirtualDrive& drive);
    // Nothing on the drive is left to protect (Format): the state goes.
    void DropState();
    bool HoldsState() const { return m_state.Held(); }
    const std::string& StateDirectory() const { return m_state.Directory(); }
    // The record of the state held (as its session began).
    const SessionRecord& Record() const { return m_record; }

    // The server thread, under the drive lock, once the drive has stored `sector`.
    void SectorStored(const CVirtualDrive& drive, int sector) {
        if (m_writeThrough)
            m_writeThrough->SectorStored(drive, sector);
    }
    // Makes everything written durable now.
    io::IoStatus Sync();
    // A failure to write the journal not told yet, once per file; "" when none.
    std::string TakeProblem();
    // True when some sector of the session could not be written into the file.
    bool Failed() const { return m_writeThrough && m_writeThrough->Failed(); }
    // For tests and the benchmark; null until the first session or image.
    const CWriteThrough* WriteThrough() const { return m_writeThrough.get(); }

private:
    void Target(std::shared_ptr<io::CFile> file, const std::string& path);

    std::string m_root;
    CState m_state;
    SessionRecord m_record;
    OpenedImage m_image;
    std::string m_imagePath;
    std::unique_ptr<CWriteThrough> m_writeThrough;
};

}  // namespace image
