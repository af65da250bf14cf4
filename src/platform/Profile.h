// The settings store: integers and strings by section and name, kept between runs. The window
// and the headless command keep it in a settings file (QtProfile); tests keep it in memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>


class IProfile {
public:
    virtual ~IProfile() = default;
    virtual int GetProfileInt(const std::string& section, const std::string& entry, int def) = 0;
    virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                         const std::string& def) = 0;
    virtual bool WriteProfileInt(const std::string& section, const std::string& entry, int value) = 0;
    virtual bool WriteProfileString(const std::string& section, const std::string& entry,
                                    const std::string& value) = 0;
    // Removes a whole section (the recently used list is written anew at the end).
    virtual void DeleteSection(const std::string& section) = 0;
    // True when the value exists (for tests and for the overlay).
    virtual bool Has(const std::string& section, const std::string& entry) = 0;
    // Writes what waits to be written, and takes in what other programs of the user stored
    // meanwhile. A store that writes and reads each value at once has nothing to do.
    virtual void Sync() {}
};

// Values kept in memory: the tests' profile.
class CMemoryProfile : public IProfile {
public:
    int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& def) override;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value) override;
    void DeleteSection(const std::string& section) override;
    bool Has(const std::string& section, const std::string& entry) override;

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_values;  // "section\x1Fentry" -> text
};

// Values given for one run (command-line options) in front of a stored profile. Reads see the
// overrides first; writes go to the stored profile and also replace an override.
class COverlayProfile : public IProfile {
public:
    explicit COverlayProfile(IProfile* base) : m_base(base) {}
    void Override(const std::string& section, const std::string& entry, const std::string& value);
    void Override(const std::string& section, const std::string& entry, int value);

    int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& def) override;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value) override;
    void DeleteSection(const std::string& section) override;
    bool Has(const std::string& section, const std::string& entry) override;
    void Sync() override { m_base->Sync(); }

private:
    IProfile* m_base;
    CMemoryProfile m_overrides;
};

// Parses a stored integer the way the settings store reads it back: a signed 32-bit number.
bool ParseProfileInt(const std::string& text, int* value);
