#include "ImageFuzzCheck.h"
#include "QuietUi.h"

#include "host/MemoryFileSystem.h"
#include "image/ImageFile.h"
#include "image/ImageFormat.h"
#include "platform/Profile.h"
#include "session/TembrisSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A private directory for the image file, made once and removed when the process ends.
class CImageDirectory {
public:
    CImageDirectory() {
        char pattern[] = "/tmp/tembris-imagefuzz-XXXXXX";
        if (::mkdtemp(pattern))
            m_dir = pattern;
    }
    ~CImageDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& Path() const { return m_dir; }

private:
    std::string m_dir;
};

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Whether the file holds exactly `bytes`, read piece by piece.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    static uint8_t chunk[65536];
    size_t at = 0;
    bool same = true;
    for (size_t n; same && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0; at += n)
        same = at + n <= bytes.size() && std::memcmp(chunk, bytes.data() + at, n) == 0;
    std::fclose(f);
    return same && at == bytes.size();
}

// Flags whose high half is this put the file on the disk, as the input gives it, and open it
// there as `image list`, `image export` and `serve --image` do: the file layer's checks and
// refusals. Other inputs are checked and decoded in memory by the very functions that the file's
// reader calls once it has read the file, without the cost of writing and reading a file of up
// to half a megabyte for each input; reading whole image files is the ordinary tests' part.
constexpr uint8_t kThroughTheDisk = 0xA0;

// The file an input stands for, in `file`. Layout: one byte of flags (bit 0: the 512 KB
// drive; bit 1: the next 128 bytes are the boot sector, otherwise a proper one is made; bit 2,
// or a high half of kThroughTheDisk: the rest of the input is the whole file, of whatever size;
// bit 3: the drive is written as an image again and read back, and a file on the disk is served
// too), then the sectors from sector 0 on; a short input is padded with zeros, a long one cut.
bool ThroughTheDisk(uint8_t flags) { return (flags & 0xF0) == kThroughTheDisk; }
bool AsItIs(uint8_t flags) { return (flags & 4) || ThroughTheDisk(flags); }

void ImageOf(const uint8_t* data, size_t size, std::vector<uint8_t>* file) {
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t restSize = size > 0 ? size - 1 : 0;
    if (AsItIs(flags)) {
        file->assign(rest, rest + restSize);
        return;
    }
    const int mode = flags & 1 ? dorix::kLargeMode : dorix::kSmallMode;
    file->assign(image::LayoutOf(mode).fileSize, 0);
    image::MakeBootSector(mode, file->data());
    if (flags & 2) {
        size_t n = std::min<size_t>(restSize, image::kBootSectorSize);
        std::memcpy(file->data(), rest, n);
        rest += n;
        restSize -= n;
    }
    std::memcpy(file->data() + image::kBootSectorSize, rest,
                std::min<size_t>(restSize, file->size() - image::kBootSectorSize));
}

// Opens the image as the program does: from the file on the disk, or checked and decoded in
// memory. False with the message for a refused image.
bool Open(CTembrisSession& session, const std::vector<uint8_t>& file, bool throughTheDisk,
          const std::string& imagePath, std::string* error) {
    if (throughTheDisk)
        return session.LoadImageFile(imagePath, error);
    static const uint8_t kNoBootSector[image::kBootSectorSize] = {};
    int mode = 0;
    image::ImageCheck check = image::CheckImage(
        file.size(), file.size() >= image::kBootSectorSize ? file.data() : kNoBootSector, &mode);
    if (check != image::ImageCheck::Ok) {
        *error = image::DescribeRefusal(imagePath, check, file.size());
        return false;
    }
    return image::LoadImage(file.data() + image::kBootSectorSize, mode, session.Drive()) == dorix::kDriveOk;
}

}  // namespace

std::string CheckImageExport(const uint8_t* data, size_t size) {
    static CImageDirectory directory;
    if (directory.Path().empty())
        return "cannot make a temporary directory";
    // Kept from one input to the next, at their largest from the start: a fuzzer runs thousands
    // of inputs a second, and takes an input after which memory is held that was not before for
    // one that leaks.
    static std::vector<uint8_t> file;
    static std::vector<uint8_t> again;
    static CVirtualDrive copy;
    const size_t largest = image::LayoutOf(dorix::kLargeMode).fileSize;
    file.reserve(std::max(largest, size));
    again.reserve(largest);
    ImageOf(data, size, &file);
    const uint8_t flags = size > 0 ? data[0] : 0;
    const bool throughTheDisk = ThroughTheDisk(flags);
    const std::string imagePath = directory.Path() + "/disk.img";
    if (throughTheDisk && !WriteFile(imagePath, file))
        return "cannot write the image file";

    // The export's directory in memory; the image file itself is a real one.
    host::CMemoryFileSystem fs;
    host::CScopedFileSystem scoped(&fs);
    const std::string out = "/out";
    fs.MakeDirectory(out);

    std::string result;
    {
        CQuietUi ui(0);
        CMemoryProfile profile;
        CTembrisSession session(&ui, &profile);
        session.OnCreate();
        std::string error;
        if (Open(session, file, throughTheDisk, imagePath, &error)) {
            session.OnFileList();
            session.SetSessionDirectory(out + "/");
            session.WriteBackCounted();
            // What is read from a file we wrote is what we read before.
            const CVirtualDrive& drive = session.Drive();
            if (flags & 8) {
                const int mode = drive.ClusterCount() == dorix::kLargeGeometry.clusterCount ? dorix::kLargeMode
                                                                                            : dorix::kSmallMode;
                const image::ImageLayout& layout = image::LayoutOf(mode);
                again.resize(size_t(layout.volumeSectors) * dorix::kSectorSize);
                for (int s = 0; s < layout.volumeSectors; ++s)
                    image::EncodeSector(drive, s, again.data() + size_t(s) * dorix::kSectorSize);
                if (image::LoadImage(again.data(), mode, copy) != dorix::kDriveOk ||
                    std::memcmp(copy.SystemArea(), drive.SystemArea(), size_t(copy.SystemAreaSize())) != 0)
                    result = "the image reads differently after it was written again";
                copy.Reset();
            }
            // Served, it opens as well; serving it writes nothing until the handheld does.
            std::string serveError;
            if (throughTheDisk && (flags & 8) && !session.OpenImage(imagePath, &serveError))
                result = "an image that was read could not be served: " + serveError;
            session.CloseImage();
        } else if (error.empty()) {
            result = "an image was refused without a message";
        } else if (!(flags & 2) && !AsItIs(flags)) {
            result = "a proper boot sector was refused: " + error;
        }
    }
    for (const std::string& name : fs.Walk("/")) {
        if (name != "out" && name.rfind("out/", 0) != 0)
            result = "written outside the export directory: " + name;
        else if (name.rfind("out/", 0) == 0 && name.find('/', 4) != std::string::npos)
            result = "written into a subdirectory: " + name;
        else if (name.find(".tembris-") != std::string::npos)
            result = "temporary file left behind: " + name;
    }
    if (throughTheDisk && !FileHolds(imagePath, file))
        result = "reading the image changed it";
    return result;
}
