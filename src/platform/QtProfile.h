// The settings file: QSettings with the organisation "Quorvin" and the application
// "tembrisw32" (~/.config/Quorvin/tembrisw32.conf; the per-user registry key on Windows).
#pragma once

#include "platform/Profile.h"

#include <memory>

class QSettings;

class CQtProfile : public IProfile {
public:
    CQtProfile();
    ~CQtProfile() override;

    int GetProfileInt(const std::string& section, const std::string& entry, int def) override;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& def) override;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;
    bool WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value) override;
    void DeleteSection(const std::string& section) override;
    bool Has(const std::string& section, const std::string& entry) override;
    // Writes what is pending to the file and reads what other programs wrote to it.
    void Sync() override;
    std::string FileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
