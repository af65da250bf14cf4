// The process's environment for the tests, in UTF-8 on every system (Windows' narrow calls
// would use the ANSI code page), and the C library's time zone that follows TZ.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#ifdef _WIN32
#include <filesystem>
#endif

namespace testenv {

#ifdef _WIN32
inline std::wstring Wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }
#endif

inline std::optional<std::string> Get(const char* name) {
#ifdef _WIN32
    const wchar_t* value = ::_wgetenv(Wide(name).c_str());
    if (!value)
        return std::nullopt;
    return std::filesystem::path(value).u8string();
#else
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
#endif
}

inline void Set(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_wputenv_s(Wide(name).c_str(), Wide(value).c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void Unset(const char* name) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_wputenv_s(Wide(name).c_str(), L"");
#else
    ::unsetenv(name);
#endif
}

// Makes the C library read TZ again.
inline void ReadTimeZone() {
#ifdef _WIN32
    ::_tzset();
#else
    ::tzset();
#endif
}

// Sets a variable for a scope and puts its earlier value back.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value) : m_name(name), m_saved(Get(name)) {
        Set(name, value);
    }
    ~CScopedEnv() {
        if (m_saved)
            Set(m_name, *m_saved);
        else
            Unset(m_name);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

}  // namespace testenv
