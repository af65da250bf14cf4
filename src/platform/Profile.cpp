/*
 * Keeps profile values as text in one map under a mutex, each keyed by section and entry joined
 * with a separator byte. COverlayProfile reads an entry from its overrides when one exists and
 * from the base profile otherwise. Writes always go to the base and also update an override that
 * already exists, so a value written is what is read back. DeleteSection clears the section in
 * both.
 */
#include "platform/Profile.h"

#include <cerrno>
#include <cstdlib>

namespace {
std::string Key(const std::string& section, const std::string& entry) {
    // DeleteSection matches the prefix section plus this separator, so deleting section "A" leaves
    // the entries of section "AB".
    return section + '\x1F' + entry;
}
}  // namespace

bool ParseProfileInt(const std::string& text, int* value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Leading spaces are accepted by strtoll, but trailing text such as "12 " or "12x" fails.
    if (errno != 0 || *end != '\0')
        return false;
    // A value stored as an unsigned 32-bit word reads back as the same signed number.
    if (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
        return false;
    *value = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
}

int CMemoryProfile::GetProfileInt(const std::string& section, const std::string& entry, int def) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(Key(section, entry));
    int value;
    // Stored text that is not a number gives the default, just as a missing entry does.
    if (it == m_values.end() || !ParseProfileInt(it->second, &value))
        return def;
    return value;
}

std::string CMemoryProfile::GetProfileString(const std::string& section, const std::string& entry,
                                             const std::string& def) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(Key(section, entry));
    return it == m_values.end() ? def : it->second;
}

bool CMemoryProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                     int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // to_string always produces text that ParseProfileInt reads back as the same value.
    m_values[Key(section, entry)] = std::to_string(value);
    return true;
}

bool CMemoryProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                        const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[Key(section, entry)] = value;
    return true;
}

void CMemoryProfile::DeleteSection(const std::string& section) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string prefix = section + '\x1F';
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0)
            it = m_values.erase(it);
        else
            ++it;
    }
}

bool CMemoryProfile::Has(const std::string& section, const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.count(Key(section, entry)) != 0;
}

void COverlayProfile::Override(const std::string& section, const std::string& entry,
                               const std::string& value) {
    m_overrides.WriteProfileString(section, entry, value);
}

void COverlayProfile::Override(const std::string& section, const std::string& entry, int value) {
    m_overrides.WriteProfileInt(section, entry, value);
}

int COverlayProfile::GetProfileInt(const std::string& section, const std::string& entry, int def) {
    // Has is checked instead of the read's result, so an override holding a non-number gives the
    // default rather than the base's value.
    if (m_overrides.Has(section, entry))
        return m_overrides.GetProfileInt(section, entry, def);
    return m_base->GetProfileInt(section, entry, def);
}

std::string COverlayProfile::GetProfileString(const std::string& section, const std::string& entry,
                                              const std::string& def) {
    if (m_overrides.Has(section, entry))
        return m_overrides.GetProfileString(section, entry, def);
    return m_base->GetProfileString(section, entry, def);
}

bool COverlayProfile::WriteProfileInt(const std::string& section, const std::string& entry,
                                      int value) {
    // Only an override that already exists is updated, and no new one is made. The result is
    // always the base's.
    if (m_overrides.Has(section, entry))
        m_overrides.WriteProfileInt(section, entry, value);
    return m_base->WriteProfileInt(section, entry, value);
}

bool COverlayProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                         const std::string& value) {
    if (m_overrides.Has(section, entry))
        m_overrides.WriteProfileString(section, entry, value);
    return m_base->WriteProfileString(section, entry, value);
}

void COverlayProfile::DeleteSection(const std::string& section) {
    // Both are cleared, so the section is not left showing through from either.
    m_overrides.DeleteSection(section);
    m_base->DeleteSection(section);
}

bool COverlayProfile::Has(const std::string& section, const std::string& entry) {
    // True when either profile has the entry.
    return m_overrides.Has(section, entry) || m_base->Has(section, entry);
}
