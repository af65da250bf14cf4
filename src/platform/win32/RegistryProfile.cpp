#include "platform/win32/RegistryProfile.h"

#include "platform/win32/WideText.h"

#include "platform/win32/WinApi.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// An open section key, closed when it goes out of scope.
class CSectionKey {
public:
    // Opens the section for reading and writing, creating it and the keys above it when they
    // are missing, so that even a read leaves the key path in place.
    CSectionKey(const std::wstring& path) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~CSectionKey() {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    CSectionKey(const CSectionKey&) = delete;
    CSectionKey& operator=(const CSectionKey&) = delete;

    HKEY Get() const { return m_key; }

    // The value's type and bytes; false when it is missing or cannot be read.
    bool Query(const std::wstring& name, DWORD* type, std::vector<BYTE>* data) const {
        DWORD size = 0;
        if (::RegQueryValueExW(m_key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        // The value may grow between the two calls: ask again with the size then reported.
        for (int attempt = 0; attempt < 4; ++attempt) {
            data->assign(size, 0);
            LONG rc = ::RegQueryValueExW(m_key, name.c_str(), nullptr, type, data->data(), &size);
            if (rc == ERROR_SUCCESS) {
                data->resize(size);
                return true;
            }
            if (rc != ERROR_MORE_DATA)
                return false;
        }
        return false;
    }

private:
    HKEY m_key = nullptr;
};

}  // namespace

CRegistryProfile::CRegistryProfile(std::string company, std::string application)
    : m_company(std::move(company)), m_application(std::move(application)) {}

std::string CRegistryProfile::KeyPath() const {
    return "Software\\" + m_company + "\\" + m_application;
}

int CRegistryProfile::GetProfileInt(const std::string& section, const std::string& entry,
                                    int def) {
    CSectionKey key(win32::Widen(KeyPath() + "\\" + section));
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!key.Get() || !key.Query(win32::Widen(entry), &type, &data))
        return def;
    // The stored bytes are the number whatever the value's type; a value longer than a 32-bit
    // word is no number. A negative number comes back from its two's complement.
    if (data.size() > sizeof(uint32_t))
        return def;
    uint32_t word = 0;
    if (!data.empty())
        std::memcpy(&word, data.data(), data.size());
    return static_cast<int>(static_cast<int32_t>(word));
}

std::string CRegistryProfile::GetProfileString(const std::string& section,
                                               const std::string& entry, const std::string& def) {
    CSectionKey key(win32::Widen(KeyPath() + "\\" + section));
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!key.Get() || !key.Query(win32::Widen(entry), &type, &data) ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return def;
    // Stored text need not end in a terminator, and may hold one before its end.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        std::memcpy(&text[0], data.data(), text.size() * sizeof(wchar_t));
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return win32::Narrow(text);
}

bool CRegistryProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                       int value) {
    CSectionKey key(win32::Widen(KeyPath() + "\\" + section));
    const DWORD word = static_cast<DWORD>(static_cast<uint32_t>(value));
    return key.Get() &&
           ::RegSetValueExW(key.Get(), win32::Widen(entry).c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&word), sizeof word) == ERROR_SUCCESS;
}

bool CRegistryProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                          const std::string& value) {
    CSectionKey key(win32::Widen(KeyPath() + "\\" + section));
    const std::wstring text = win32::Widen(value);
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return key.Get() &&
           ::RegSetValueExW(key.Get(), win32::Widen(entry).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()), size) == ERROR_SUCCESS;
}

void CRegistryProfile::DeleteSection(const std::string& section) {
    const std::wstring path = win32::Widen(KeyPath() + "\\" + section);
    // The section's values and subkeys, then the section's own key.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

bool CRegistryProfile::Has(const std::string& section, const std::string& entry) {
    CSectionKey key(win32::Widen(KeyPath() + "\\" + section));
    return key.Get() && ::RegQueryValueExW(key.Get(), win32::Widen(entry).c_str(), nullptr, nullptr,
                                           nullptr, nullptr) == ERROR_SUCCESS;
}
