/*
 * Opens an image file on the disk, checks it, and moves its volume between the file and a
 * CVirtualDrive. OpenImageFile opens the file read-only, or read-write and locked when it is to be
 * served. It then reads the size and boot sector and lets CheckImage pick the mode. Callers must
 * then pass the resulting OpenedImage to ReadImageFile. WriteImageInPlace encodes the whole drive
 * and rewrites the file at that size. DescribeRefusal and CountExportable turn check results and
 * directory entries into what the user sees.
 */
#include "image/ImageFile.h"

#include "common/ImageTexts.h"

#include <cstdio>
#include <vector>

namespace image {

namespace {

// Puts a comma before each group of three digits counted from the right, e.g. 1234567 has seven
// digits, so commas go before indices 1 and 4, giving "1,234,567".
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The first snprintf only measures the text. The second writes into the string with one byte more,
// since snprintf adds a terminator and a std::string has room for one past its size. Both
// arguments are always passed, and a format that uses only one ignores the other.
std::string Fill(const char* format, const std::string& a, const std::string& b = {}) {
    int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, a.c_str(), b.c_str());
    return out;
}

}  // namespace

std::string DescribeRefusal(const std::string& path, ImageCheck check, uint64_t size) {
    switch (check) {
    case ImageCheck::WrongSize: return Fill(texts::image::kNotImageSize, path, Grouped(size));
    case ImageCheck::NoBootSector: return Fill(texts::image::kNotImageNoBoot, path);
    case ImageCheck::OtherGeometry: return Fill(texts::image::kNotImageGeometry, path);
    case ImageCheck::Ok: break;
    }
    return {};
}

bool OpenImageFile(const std::string& path, ImageAccess access, OpenedImage* out, std::string* error) {
    auto file = std::make_shared<io::CFile>();
    io::IoStatus status = file->Open(path, access == ImageAccess::Serve ? io::CFile::Mode::ReadWrite
                                                                        : io::CFile::Mode::ReadOnly);
    if (!status.Ok()) {
        *error = path + ": " + status.text;
        return false;
    }
    if (access == ImageAccess::Serve) {
        // Only a served image is locked. Busy becomes the in-use message, while any other failure
        // reports the file's own error text.
        status = file->TryLock();
        if (status.error == io::IoError::Busy) {
            *error = Fill(texts::image::kImageInUse, path);
            return false;
        }
        if (!status.Ok()) {
            *error = path + ": " + status.text;
            return false;
        }
    }
    uint64_t size = 0;
    status = file->Size(&size);
    if (!status.Ok()) {
        *error = path + ": " + status.text;
        return false;
    }
    // A file shorter than a boot sector leaves these bytes zero. CheckImage refuses it on size
    // first, because every accepted size is a boot sector plus the volume.
    uint8_t boot[kBootSectorSize] = {};
    if (size >= kBootSectorSize) {
        status = file->ReadAt(0, boot, sizeof boot);
        if (!status.Ok()) {
            *error = path + ": " + status.text;
            return false;
        }
    }
    int mode = 0;
    ImageCheck check = CheckImage(size, boot, &mode);
    if (check != ImageCheck::Ok) {
        *error = DescribeRefusal(path, check, size);
        return false;
    }
    out->file = std::move(file);
    out->mode = mode;
    return true;
}

bool ReadImageFile(const OpenedImage& image, CVirtualDrive& drive, std::string* error) {
    const ImageLayout& layout = LayoutOf(image.mode);
    // Up to half a megabyte that the read fills whole: it is not cleared first.
    const size_t size = size_t(layout.volumeSectors) * dorix::kSectorSize;
    std::unique_ptr<uint8_t[]> sectors(new uint8_t[size]);
    // The volume begins right after the boot sector. OpenImageFile already matched the file size
    // to this layout, so the read covers the rest of the file.
    io::IoStatus status = image.file->ReadAt(kBootSectorSize, sectors.get(), size);
    if (!status.Ok()) {
        *error = status.text;
        return false;
    }
    if (LoadImage(sectors.get(), image.mode, drive) != dorix::kDriveOk) {
        *error = texts::image::kImageNoMemory;
        return false;
    }
    return true;
}

bool WriteImageInPlace(const io::CFile& file, const CVirtualDrive& drive, std::string* error) {
    std::vector<uint8_t> bytes = EncodeImage(drive);
    // The boot sector goes in last: a file whose size changed and that a crash left half
    // written is refused by the check rather than read as a volume it does not hold.
    io::IoStatus status = file.SetSize(bytes.size());
    if (status.Ok())
        status = file.WriteAt(kBootSectorSize, bytes.data() + kBootSectorSize, bytes.size() - kBootSectorSize);
    if (status.Ok())
        status = file.WriteAt(0, bytes.data(), kBootSectorSize);
    if (status.Ok())
        status = file.SyncData();
    if (!status.Ok()) {
        *error = status.text;
        return false;
    }
    return true;
}

int CountExportable(const CVirtualDrive& drive) {
    int count = 0;
    // Scans entries until the end status. Each entry whose status equals kExportAttribute adds 1,
    // through the bool's conversion.
    for (int offset = drive.DirectoryStart();; offset += dorix::kEntrySize) {
        uint8_t status = drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            break;
        count += status == dorix::kExportAttribute;
    }
    return count;
}

}  // namespace image
