// The import's host file reader over real files, on every system: bytes arrive exactly as stored
// (no line-end translation, no stop at Ctrl+Z), Japanese names open, and only regular files do.
#include "drive/Dorix.h"
#include "host/HostFileSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A private directory under the system's temporary directory, removed at the end.
class HostFileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_dir = fs::temp_directory_path() / ("tembris-source-" + std::to_string(stamp));
        ASSERT_TRUE(fs::create_directory(m_dir));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Writes `data` under the UTF-8 name and gives the file's UTF-8 path.
    std::string Put(const std::string& utf8Name, const std::string& data) {
        const fs::path path = m_dir / fs::u8path(utf8Name);
        std::ofstream(path, std::ios::binary) << data;
        return path.u8string();
    }
    std::string Dir() const { return m_dir.u8string(); }

    fs::path m_dir;
};

// Bytes that a text-mode reader would change: CR LF, a lone LF, Ctrl+Z, NUL and high bytes.
std::string AwkwardBytes(size_t size) {
    const std::string pattern("A\r\nB\nC\x1A" "D\0\xFF\r", 11);
    std::string data;
    while (data.size() < size)
        data += pattern;
    data.resize(size);
    return data;
}

std::string ReadAllFrom(IFileSource& source, uint64_t size) {
    std::string data(static_cast<size_t>(size) + 7, '\0');
    size_t got = 0;
    EXPECT_TRUE(source.Read(reinterpret_cast<uint8_t*>(&data[0]), data.size(), &got));
    data.resize(got);
    return data;
}

TEST_F(HostFileSourceTest, ReadsEveryByteAsStoredUnderAJapaneseName) {
    const std::string data = AwkwardBytes(1000);
    // 日本語 ｱ ～.TXT: kanji, half-width katakana and the full-width tilde.
    const std::string name = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\xb1 \xef\xbd\x9e.TXT";
    host::CHostFileSource source(Put(name, data));
    uint64_t size = 0;
    ASSERT_TRUE(source.Open(&size));
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(ReadAllFrom(source, size), data);
}

TEST_F(HostFileSourceTest, RefusesWhatIsNoRegularFile) {
    fs::create_directory(m_dir / "sub");
    for (const std::string& path : {Dir() + "/missing.txt", Dir() + "/sub"}) {
        host::CHostFileSource source(path);
        uint64_t size = 0;
        EXPECT_FALSE(source.Open(&size)) << path;
        size_t got = 1;
        uint8_t byte;
        EXPECT_FALSE(source.Read(&byte, 1, &got)) << path;
        EXPECT_EQ(got, 0u);
    }
}

// Through the drive and back: the exported bytes equal the host file's, for sizes around the
// 128-byte cluster edge.
TEST_F(HostFileSourceTest, DriveRoundTripKeepsTheBytes) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{4000}}) {
        const std::string data = AwkwardBytes(size);
        host::CHostFileSource source(Put("F" + std::to_string(size) + ".BIN", data));
        CVirtualDrive drive;
        ASSERT_EQ(drive.AddFile(&source, "F.BIN", 0x2265, 0x1234), dorix::kDriveOk) << size;
        std::string exported;
        ASSERT_EQ(drive.ExportFile(drive.DirectoryStart(), [&](const uint8_t* p, size_t n) {
            exported.append(reinterpret_cast<const char*>(p), n);
            return true;
        }), dorix::kDriveOk);
        EXPECT_EQ(exported, data) << size;
    }
}

}  // namespace
