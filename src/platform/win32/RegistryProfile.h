// The settings store on Windows without Qt: the current user's registry, under
// HKEY_CURRENT_USER\Software\<company>\<application>. Each section is a subkey ("Settings\Font"
// is the subkey Font of Settings); integers are REG_DWORD, strings REG_SZ.
#pragma once

#include "platform/Profile.h"

#include <string>

class CRegistryProfile : public IProfile {
public:
    explicit CRegistryProfile(std::string company = "Quorvin",
                              std::string application = "tembrisw32");

    // The key below HKEY_CURRENT_USER that holds the sections, e.g. "Software\Quorvin\tembrisw32".
    std::string KeyPath() const;

    int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& def) override;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value) override;
    void DeleteSection(const std::string& section) override;
    bool Has(const std::string& section, const std::string& entry) override;
    // The registry keeps each value as it is written: nothing waits to be written.
    void Sync() override {}

private:
    std::string m_company;
    std::string m_application;
};
