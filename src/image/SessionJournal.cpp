#include "image/SessionJournal.h"

namespace image {

CSessionJournal::~CSessionJournal() {
    // The syncing thread goes first: it makes what was written durable.
    m_writeThrough.reset();
}

bool CSessionJournal::SetStateRoot(const std::string& root, std::string* error) {
    m_root.clear();
    if (root.empty())
        return true;
    if (!PrepareStateRoot(root, error))
        return false;
    m_root = root;
    return true;
}

void CSessionJournal::Target(std::shared_ptr<io::CFile> file, const std::string& path) {
    if (!m_writeThrough) {
        if (!file)
            return;
        m_writeThrough = std::make_unique<CWriteThrough>();
    }
    m_writeThrough->SetFile(std::move(file), path);
}

bool CSessionJournal::OpenImage(const std::string& path, CVirtualDrive& drive, std::string* error) {
    // A file that is no image is refused before anything changes; the image served so far is
    // let go before its own file (or another) is locked anew.
    OpenedImage opened;
    if (!OpenImageFile(path, ImageAccess::Read, &opened, error))
        return false;
    CloseImage();
    if (!OpenImageFile(path, ImageAccess::Serve, &opened, error) || !ReadImageFile(opened, drive, error))
        return false;
    // The image is the journal now: a state made before (after a memory failure) is no longer
    // the drive's.
    if (m_state.Held()) {
        Target(nullptr, {});
        m_state.Release();
    }
    m_image = std::move(opened);
    m_imagePath = path;
    Target(m_image.file, path);
    return true;
}

void CSessionJournal::CloseImage() {
    if (!ServingImage())
        return;
    Target(nullptr, {});
    m_image = OpenedImage{};
    m_imagePath.clear();
}

bool CSessionJournal::BeginSession(const CVirtualDrive& drive, const SessionRecord& record,
                                   std::string* error) {
    if (ServingImage())
        return true;
    if (m_root.empty())
        return true;
    bool ok;
    if (m_state.Held()) {
        if (io::kOpenFilesBlockReplace)
            Target(nullptr, {});
        ok = m_state.WriteImage(drive, error) && m_state.WriteRecord(record, error);
    } else
        ok = m_state.Create(m_root, drive, record, error);
    if (!ok) {
        Target(nullptr, {});
        return false;
    }
    m_record = record;
    Target(m_state.ImageFile(), m_state.ImagePath());
    return true;
}

bool CSessionJournal::DriveChanged(const CVirtualDrive& drive, std::string* error) {
    if (ServingImage()) {
        bool ok = WriteImageInPlace(*m_image.file, drive, error);
        // A new capacity gives the file a new size: the write-through learns it again.
        Target(m_image.file, m_imagePath);
        return ok;
    }
    if (!m_state.Held())
        return true;
    // The write-through lets go of the old image first where an open file cannot be replaced;
    // it then goes on with whichever image the state holds, as it does elsewhere.
    if (io::kOpenFilesBlockReplace)
        Target(nullptr, {});
    if (!m_state.WriteImage(drive, error)) {
        if (io::kOpenFilesBlockReplace)
            Target(m_state.ImageFile(), m_state.ImagePath());
        return false;
    }
    Target(m_state.ImageFile(), m_state.ImagePath());
    return true;
}

std::string CSessionJournal::EndSession(bool clean, const CVirtualDrive& drive) {
    if (ServingImage() || !m_state.Held())
        return {};
    bool incomplete = Failed();
    Target(nullptr, {});
    if (!clean && incomplete) {
        std::string ignored;
        m_state.WriteImage(drive, &ignored);
    }
    std::string kept;
    if (clean) {
        m_state.Remove();
    } else {
        kept = m_state.Directory();
        m_state.Release();
    }
    return kept;
}

std::string CSessionJournal::KeepSession(const CVirtualDrive& drive) {
    if (ServingImage() || !m_state.Held())
        return {};
    bool incomplete = Failed();
    Target(nullptr, {});
    if (incomplete) {
        std::string ignored;
        m_state.WriteImage(drive, &ignored);
    }
    return m_state.Directory();
}

void CSessionJournal::DropState() {
    if (!m_state.Held())
        return;
    Target(nullptr, {});
    m_state.Remove();
}

io::IoStatus CSessionJournal::Sync() {
    return m_writeThrough ? m_writeThrough->SyncNow() : io::IoStatus{};
}

std::string CSessionJournal::TakeProblem() {
    return m_writeThrough ? m_writeThrough->TakeProblem() : std::string();
}

}  // namespace image
