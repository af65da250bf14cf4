#include "ImageFuzzCheck.h"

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
    bool AskName(const NameQuestion&, std::string*) override { return false; }
    void SetTitle(const std::string&) override {}
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override {}
};

}  // namespace

std::string CheckImageExport(const uint8_t* data, size_t size) {
    // Layout of an input: one byte of flags (bit 0: the 512 KB drive; bit 1: the next 128 bytes
    // are the boot sector, otherwise a proper one is made), then the sectors from sector 0 on;
    // a short input is padded with zeros, a long one cut.
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    size_t restSize = size > 0 ? size - 1 : 0;
    const int mode = flags & 1 ? dorix::kLargeMode : dorix::kSmallMode;
    const image::ImageLayout& layout = image::LayoutOf(mode);
    std::vector<uint8_t> file(layout.fileSize, 0);
    image::MakeBootSector(mode, file.data());
    if (flags & 2) {
        size_t n = std::min<size_t>(restSize, image::kBootSectorSize);
        std::memcpy(file.data(), rest, n);
        rest += n;
        restSize -= n;
    }
    std::memcpy(file.data() + image::kBootSectorSize, rest,
                std::min<size_t>(restSize, file.size() - image::kBootSectorSize));

    char pattern[] = "/tmp/tembris-imagefuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        return "cannot make a temporary directory";
    const std::string box = pattern;
    const std::string imagePath = box + "/disk.img";
    const std::string out = box + "/out";
    std::filesystem::create_directory(out);
    if (FILE* f = std::fopen(imagePath.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }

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
            std::vector<uint8_t> again = image::EncodeImage(session.Drive());
            auto copy = std::make_unique<CVirtualDrive>();
            if (image::LoadImage(again.data() + image::kBootSectorSize, mode, *copy) != dorix::kDriveOk ||
                std::memcmp(copy->SystemArea(), session.Drive().SystemArea(),
                            size_t(copy->SystemAreaSize())) != 0)
                result = "the image reads differently after it was written again";
        } else if (!(flags & 2)) {
            result = "a proper boot sector was refused: " + error;
        }
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(box, ec)) {
        std::string path = entry.path().string();
        if (path != imagePath && path != out && path.rfind(out + "/", 0) != 0)
            result = "written outside the export directory: " + path;
        else if (path.rfind(out + "/", 0) == 0 && entry.path().parent_path() != out)
            result = "written into a subdirectory: " + path;
        else if (path.find(".tembris-") != std::string::npos)
            result = "temporary file left behind: " + path;
    }
    std::filesystem::remove_all(box, ec);
    return result;
}
