// Image files on the disk: opened and checked before anything is read into the drive or
// written to them, read into the drive, written from it.
#pragma once

#include "drive/Dorix.h"
#include "image/ImageFormat.h"
#include "image/ImageIo.h"

#include <memory>
#include <string>

namespace image {

// An image file that has passed the check.
struct OpenedImage {
    std::shared_ptr<io::CFile> file;
    int mode = dorix::kSmallMode;
};

enum class ImageAccess {
    Read,   // listing, export
    Serve,  // read-write and locked against every other program for as long as it is open
};

// Opens and checks `path`. A file that is no image (or that another program serves) is
// refused with a message for the user, and nothing is written to it.
bool OpenImageFile(const std::string& path, ImageAccess access, OpenedImage* out, std::string* error);

// Reads an opened image into the drive (see LoadImage).
bool ReadImageFile(const OpenedImage& image, CVirtualDrive& drive, std::string* error);

// Writes the drive into an opened image file in place, at the size of the drive's mode, and
// makes it durable.
bool WriteImageInPlace(const io::CFile& file, const CVirtualDrive& drive, std::string* error);

// Number of files that a write-back of the drive would write (entries with the attribute 0x20).
int CountExportable(const CVirtualDrive& drive);

// The message for a refused image.
std::string DescribeRefusal(const std::string& path, ImageCheck check, uint64_t size);

}  // namespace image
