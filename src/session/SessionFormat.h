// printf-style formatting into std::string for the session's log lines and questions.
#pragma once

#include <cstdio>
#include <string>

namespace session {

inline std::string Format(const char* format, const std::string& arg) {
    int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, arg.c_str());
    return out;
}

template <typename... Args>
std::string FormatN(const char* format, Args... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, args...);
    return out;
}

}  // namespace session
