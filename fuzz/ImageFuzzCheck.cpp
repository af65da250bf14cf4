#include "ImageFuzzCheck.h"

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

class CQuietUi : public ISessionUi {
public:
    void AppendLog(const std::string&, int) override {}
    void SetStatusPane(const std::string&, int) override {}
    int ShowMessage(int) override { return 1; }
    bool AskOverwrite(const std::string&, int* action) override {
        *action = 0;
        return true;
    }
    bool AskName(const std::string&, std::string*) override { return false; }
    void SetTitle(const std::string&) override {}
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override {}
};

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

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

// The file an input stands for. Layout: one byte of flags (bit 0: the 512 KB drive; bit 1: the
// next 128 bytes are the boot sector, otherwise a proper one is made; bit 2: the rest of the
// input is the whole file, of whatever size), then the sectors from sector 0 on; a short input
// is padded with zeros, a long one cut.
std::vector<uint8_t> ImageOf(const uint8_t* data, size_t size) {
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t restSize = size > 0 ? size - 1 : 0;
    if (flags & 4)
        return std::vector<uint8_t>(rest, rest + restSize);
    const int mode = flags & 1 ? dorix::kLargeMode : dorix::kSmallMode;
    std::vector<uint8_t> file(image::LayoutOf(mode).fileSize, 0);
    image::MakeBootSector(mode, file.data());
    if (flags & 2) {
        size_t n = std::min<size_t>(restSize, image::kBootSectorSize);
        std::memcpy(file.data(), rest, n);
        rest += n;
        restSize -= n;
    }
    std::memcpy(file.data() + image::kBootSectorSize, rest,
                std::min<size_t>(restSize, file.size() - image::kBootSectorSize));
    return file;
}

}  // namespace

std::string CheckImageExport(const uint8_t* data, size_t size) {
    static CImageDirectory directory;
    if (directory.Path().empty())
        return "cannot make a temporary directory";
    const std::vector<uint8_t> file = ImageOf(data, size);
    const uint8_t flags = size > 0 ? data[0] : 0;
    const std::string imagePath = directory.Path() + "/disk.img";
    if (!WriteFile(imagePath, file))
        return "cannot write the image file";

    // The export's directory in memory; the image file itself is a real one.
    host::CMemoryFileSystem fs;
    host::CScopedFileSystem scoped(&fs);
    const std::string out = "/out";
    fs.MakeDirectory(out);

    std::string result;
    {
        CQuietUi ui;
        CMemoryProfile profile;
        CTembrisSession session(&ui, &profile);
        session.OnCreate();
        std::string error;
        if (session.LoadImageFile(imagePath, &error)) {
            session.OnFileList();
            session.SetSessionDirectory(out + "/");
            session.WriteBackCounted();
            // What is read from a file we wrote is what we read before.
            const int mode = session.Drive().ClusterCount() == dorix::kLargeGeometry.clusterCount
                                 ? dorix::kLargeMode
                                 : dorix::kSmallMode;
            std::vector<uint8_t> again = image::EncodeImage(session.Drive());
            auto copy = std::make_unique<CVirtualDrive>();
            if (image::LoadImage(again.data() + image::kBootSectorSize, mode, *copy) != dorix::kDriveOk ||
                std::memcmp(copy->SystemArea(), session.Drive().SystemArea(),
                            size_t(copy->SystemAreaSize())) != 0)
                result = "the image reads differently after it was written again";
            // Served, it opens as well; serving it writes nothing until the handheld does.
            std::string serveError;
            if (!session.OpenImage(imagePath, &serveError))
                result = "an image that was read could not be served: " + serveError;
            session.CloseImage();
        } else if (error.empty()) {
            result = "an image was refused without a message";
        } else if (!(flags & 6)) {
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
    if (ReadFile(imagePath) != file)
        result = "reading the image changed it";
    return result;
}
