// Shared ground of the host file exchange tests: a real temporary directory, a fixed time zone,
// a real session driven through a scripted user interface, and helpers that read the drive's
// entries or lay files out on it the way a handheld does.
#pragma once

#include "support/TestEnv.h"
#include "support/TestFiles.h"

#include "common/Ids.h"
#include "drive/Dorix.h"
#include "platform/Profile.h"
#include "session/Settings.h"
#include "session/TembrisSession.h"
#include "support/ScriptedUi.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace exchangetest {

// 1997-03-05 09:07:00 in the zone the fixture sets (JST, nine hours ahead of UTC, no summer
// time), as a time_t and in DOS form.
constexpr std::time_t kEpoch = 857520420;
constexpr uint16_t kDosDate = (17 << 9) | (3 << 5) | 5;
constexpr uint16_t kDosTime = (9 << 11) | (7 << 5) | 0;

using TempDir = testfiles::TempDir;
using testfiles::SystemPath;

// Dates go through the local time zone; a fixed zone makes them the same on every machine.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        m_saved = testenv::Get("TZ");
        testenv::Set("TZ", zone);
        testenv::ReadTimeZone();
    }
    ~ScopedTimeZone() {
        if (m_saved)
            testenv::Set("TZ", *m_saved);
        else
            testenv::Unset("TZ");
        testenv::ReadTimeZone();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_saved;
};

inline void WriteHostFile(const std::string& path, const std::string& data) {
    std::ofstream f(SystemPath(path), std::ios::binary | std::ios::trunc);
    f << data;
    f.close();
    ASSERT_TRUE(f.good()) << path;
}

inline void WriteHostFile(const std::string& path, const std::string& data, std::time_t mtime) {
    WriteHostFile(path, data);
    ASSERT_TRUE(testfiles::SetMtime(path, mtime)) << path;
}

inline std::string ReadHostFile(const std::string& path) {
    std::ifstream f(SystemPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::time_t MtimeOf(const std::string& path) {
    std::time_t mtime = testfiles::Mtime(path);
    EXPECT_NE(mtime, -1) << path;
    return mtime;
}

// Entry names of dir (hidden temporary files included), sorted.
inline std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(SystemPath(dir), ec))
        names.push_back(e.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

// Data that differs from cluster to cluster, so a misplaced block shows.
inline std::string Pattern(size_t size, char seed = 0) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 128 + static_cast<size_t>(seed)) & 0xFF);
    return data;
}

// The 11 name bytes of an entry: base and extension padded with blanks.
inline std::string Name83(std::string base, std::string ext) {
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

struct DriveEntry {
    std::string name11;
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    int firstCluster;
    uint32_t size;
};

// How a file's clusters are counted: a handheld takes exactly the clusters its data needs
// (none for an empty file); the import always adds one cluster past the full blocks.
enum class Layout { Handheld, Import };

class ExchangeTest : public ::testing::Test {
protected:
    ExchangeTest() : m_zone("JST-9") {
        ui.SetSession(&session);
        session.OnCreate();
    }

    // Stores one value of "Settings" and lets the session read its settings anew.
    void Configure(const char* name, int value) {
        profile.WriteProfileInt(profile::kSettings, name, value);
        session.OnCreate();
    }

    CVirtualDrive& Drive() { return session.Drive(); }

    int EntryOffset(int index) { return Drive().DirectoryStart() + index * dorix::kEntrySize; }

    DriveEntry Entry(int index) {
        const uint8_t* e = Drive().SystemArea() + EntryOffset(index);
        DriveEntry entry;
        entry.name11.assign(reinterpret_cast<const char*>(e), 11);
        entry.attribute = e[11];
        entry.time = static_cast<uint16_t>(e[22] | e[23] << 8);
        entry.date = static_cast<uint16_t>(e[24] | e[25] << 8);
        entry.firstCluster = e[26] | e[27] << 8;
        entry.size = static_cast<uint32_t>(e[28] | e[29] << 8 | e[30] << 16);
        return entry;
    }

    // Number of used directory slots from the start of the directory.
    int EntryCount() {
        int n = 0;
        while (n < dorix::kDirectoryEntries && Drive().SystemArea()[EntryOffset(n)] != 0)
            ++n;
        return n;
    }

    // The clusters of a chain up to its end marker; stops at anything out of range.
    std::vector<int> Chain(int first) {
        std::vector<int> chain;
        int k = first;
        while (k >= dorix::kFirstCluster && k <= Drive().ClusterCount() + 1 &&
               static_cast<int>(chain.size()) <= Drive().ClusterCount()) {
            chain.push_back(k);
            int next = Drive().GetFatEntry(k);
            if (next == dorix::kEndOfChain)
                break;
            k = next;
        }
        return chain;
    }

    // The data of a chain's blocks, cut to `size`.
    std::string ChainData(int first, uint32_t size) {
        std::string data;
        for (int k : Chain(first)) {
            const uint8_t* block = Drive().Block(k);
            if (!block)
                break;
            data.append(reinterpret_cast<const char*>(block), dorix::kSectorSize);
        }
        if (data.size() > size)
            data.resize(size);
        return data;
    }

    // Writes one cluster through the transfer buffer, as the server does for a handheld.
    void WriteCluster(int cluster, const std::string& bytes) {
        std::memset(Drive().m_transfer, 0, dorix::kSectorSize);
        std::memcpy(Drive().m_transfer, bytes.data(), std::min<size_t>(bytes.size(), 128));
        ASSERT_EQ(Drive().WriteSector(Drive().FirstDataSector() + cluster - dorix::kFirstCluster),
                  dorix::kDriveOk);
    }

    // Writes a directory entry into slot `index`.
    void PutEntry(int index, const std::string& name11, uint8_t attribute, int firstCluster,
                  uint32_t size, uint16_t date = kDosDate, uint16_t time = kDosTime) {
        ASSERT_EQ(name11.size(), 11u);
        uint8_t* e = Drive().SystemArea() + EntryOffset(index);
        std::memset(e, 0, dorix::kEntrySize);
        std::memcpy(e, name11.data(), 11);
        e[11] = attribute;
        e[22] = static_cast<uint8_t>(time & 0xFF);
        e[23] = static_cast<uint8_t>(time >> 8);
        e[24] = static_cast<uint8_t>(date & 0xFF);
        e[25] = static_cast<uint8_t>(date >> 8);
        e[26] = static_cast<uint8_t>(firstCluster & 0xFF);
        e[27] = static_cast<uint8_t>(firstCluster >> 8);
        e[28] = static_cast<uint8_t>(size & 0xFF);
        e[29] = static_cast<uint8_t>((size >> 8) & 0xFF);
        e[30] = static_cast<uint8_t>((size >> 16) & 0xFF);
    }

    // Puts `data` into a chain of fresh clusters and returns its first cluster (0 for none).
    int LayOutData(const std::string& data, Layout layout) {
        size_t clusters = layout == Layout::Handheld ? (data.size() + 127) / 128 : data.size() / 128 + 1;
        int first = clusters == 0 ? 0 : m_nextCluster;
        for (size_t i = 0; i < clusters; ++i) {
            int k = m_nextCluster++;
            size_t from = i * 128;
            WriteCluster(k, from < data.size() ? data.substr(from, 128) : std::string());
            Drive().SetFatEntry(k, i + 1 < clusters ? k + 1 : dorix::kEndOfChain);
        }
        return first;
    }

    // A file the handheld made: its data in a fresh chain and an entry in the next free slot.
    void AddDriveFile(const std::string& name11, const std::string& data,
                      uint8_t attribute = dorix::kExportAttribute, Layout layout = Layout::Handheld,
                      uint16_t date = kDosDate, uint16_t time = kDosTime) {
        int first = LayOutData(data, layout);
        PutEntry(m_nextIndex++, name11, attribute, first, static_cast<uint32_t>(data.size()), date,
                 time);
    }

    // The next free directory slot and cluster for laying out by hand.
    int TakeIndex() { return m_nextIndex++; }
    int TakeCluster() { return m_nextCluster++; }

    bool HasLine(const std::string& line) {
        std::vector<std::string> lines = ui.LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    ScopedTimeZone m_zone;
    CMemoryProfile profile;
    CScriptedUi ui;
    CTembrisSession session{&ui, &profile};

private:
    int m_nextIndex = 0;
    int m_nextCluster = dorix::kFirstCluster;
};

}  // namespace exchangetest
