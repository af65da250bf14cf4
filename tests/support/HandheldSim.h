// A handheld on the other end of the line: speaks the wire protocol over the peer side of a
// pseudo-terminal (or any file descriptor; on Windows a named pipe's client end, a COM port or a
// socket) and, on top of it, reads and writes files the way a handheld does: FAT chains ending in
// 0xFF0, new entries with the attribute 0x20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The handheld's end of a line, as each system has it (support/posix, support/win32).
class ISimLine {
public:
    virtual ~ISimLine() = default;
    virtual bool IsOpen() const = 0;
    // Writes all of it; false when the line has gone.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    // What has arrived, at most `max` bytes, after waiting at most `timeoutMs` for the first:
    // the count, 0 when nothing came in time, -1 when the line has gone.
    virtual int Read(uint8_t* data, size_t max, int timeoutMs) = 0;
    virtual void Close() = 0;
};

// Opens the peer side of a line by its path: a pseudo-terminal's slave, raw (on Windows a named
// pipe or a COM port). Never null; a line that could not be opened is not open.
std::unique_ptr<ISimLine> OpenSimLine(const std::string& path);
#ifndef _WIN32
// A descriptor already open (a TCP client); takes ownership.
std::unique_ptr<ISimLine> FdSimLine(int fd);
#endif

class CHandheldSim {
public:
    // Opens the peer side of a line by path (a pseudo-terminal's slave), raw.
    explicit CHandheldSim(const std::string& path);
    explicit CHandheldSim(std::unique_ptr<ISimLine> line);
#ifndef _WIN32
    // Uses an already open descriptor (a TCP client); takes ownership.
    explicit CHandheldSim(int fd);
    // The descriptor, for a caller that times the line itself; -1 when closed.
    int Fd() const;
#endif
    ~CHandheldSim();
    CHandheldSim(const CHandheldSim&) = delete;
    CHandheldSim& operator=(const CHandheldSim&) = delete;

    bool IsOpen() const { return m_line && m_line->IsOpen(); }
    void Hangup();

    // Paced like a UART at `bitsPerSecond`: every Send goes out in random pieces of 1 to 14
    // bytes (the receive levels at which UARTs and USB adapters hand bytes on), each after the
    // time its bytes take on the wire (ten bits a byte). 0 sends everything at once.
    void SetPacing(uint32_t bitsPerSecond, uint32_t seed = 1);
    uint32_t Pacing() const { return m_bitsPerSecond; }

    // Raw bytes.
    bool Send(const std::vector<uint8_t>& bytes);
    // Reads exactly n bytes or fails after `timeoutMs` without progress.
    std::optional<std::vector<uint8_t>> Receive(size_t n, int timeoutMs = 3000);
    // True when nothing at all arrives within `timeoutMs`.
    bool Silent(int timeoutMs = 200);

    // Wire commands.
    std::optional<std::vector<uint8_t>> ReadSector(int sector);  // the 129-byte reply
    // Sends a write frame; the acknowledgement byte, or nullopt when none came.
    std::optional<uint8_t> WriteSector(int sector, const std::vector<uint8_t>& data,
                                       uint8_t extra = 0, uint8_t marker = 0xFF,
                                       int ackTimeoutMs = 3000);
    bool Size(uint8_t sizeByte);
    bool Disconnect();

    // Files, through sectors, for a drive of the given capacity mode (0 small, 1 large).
    struct Entry {
        int offset;  // byte offset in the system area
        std::string name;  // 8.3 name as "NAME.EXT" trimmed (CP932 bytes)
        uint8_t attribute;
        uint32_t size;
        uint16_t date, time;
        int firstCluster;
    };
    void SetMode(int mode);
    bool LoadSystemArea();  // reads the FAT and the directory
    std::vector<Entry> Directory() const;
    std::optional<std::vector<uint8_t>> ReadFile(const Entry& entry);
    // Writes a file as a handheld does: free clusters from the FAT, chain ending in 0xFF0, an
    // entry with attribute 0x20 (a free slot, or the entry of the same name, rewritten).
    bool WriteFile(const std::string& base8, const std::string& ext3,
                   const std::vector<uint8_t>& data, uint16_t date, uint16_t time);
    // The same, as a handheld that writes only what changed: `afterCluster(i)` runs once the
    // i-th data cluster is acknowledged, before the FAT and the entry exist; then the FAT
    // sectors and the directory sectors that changed are written, in that order.
    bool WriteFileInSteps(const std::string& base8, const std::string& ext3, const std::vector<uint8_t>& data,
                          uint16_t date, uint16_t time, const std::function<void(size_t)>& afterCluster);
    // Deletes a file as a handheld does: the first byte of its entry becomes 0xE5 and its chain
    // is freed; the sectors that changed are written.
    bool DeleteFile(const std::string& base8, const std::string& ext3);
    // The clusters of a file's chain, as the FAT read last holds it.
    std::vector<int> Chain(const Entry& entry) const;
    // The sector that holds a cluster.
    int SectorOf(int cluster) const;
    const std::vector<uint8_t>& SystemArea() const { return m_system; }

private:
    int Fat(int n) const;
    void SetFat(int n, int value);
    bool FlushSystemArea();
    // Writes the sectors of the system area that differ from what the drive was last told.
    bool FlushChanged();
    bool Write(const std::string& base8, const std::string& ext3, const std::vector<uint8_t>& data,
               uint16_t date, uint16_t time, const std::function<void(size_t)>& afterCluster, bool whole);
    int EntryOf(const std::string& base8, const std::string& ext3) const;
    // Frees the chain of the entry at `slot` in the FAT kept here.
    void FreeChain(int slot);

    std::unique_ptr<ISimLine> m_line;
    std::vector<uint8_t> m_unread;  // what Silent() found
    int m_mode = 0;
    uint32_t m_bitsPerSecond = 0;
    uint32_t m_random = 1;
    std::vector<uint8_t> m_system;
    std::vector<uint8_t> m_told;  // the system area as the drive holds it, as far as we know
};

// Reads an opened pseudo-terminal path from the first line a child prints, and the like.
std::vector<uint8_t> Bytes(const std::string& text);
