// Real files for the tests: a private temporary directory and whole-file reads and writes.
// Paths are UTF-8 on every system: on Windows they reach the system through
// std::filesystem::u8path, never as narrow strings, which it would read in the ANSI code page.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace testfiles {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// dir and name joined with the system's own separator.
inline std::string Join(const std::string& dir, const std::string& name) { return dir + kSeparator + name; }

inline std::filesystem::path SystemPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// A directory of the test's own under the system's temporary directory (/tmp on POSIX
// systems), removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tembris-test") {
#ifdef _WIN32
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random()));
            // create_directory reports false for a name that is taken: never somebody else's.
            if (std::filesystem::create_directory(candidate, ec))
                m_path = candidate.u8string();
        }
        if (m_path.empty())
            ADD_FAILURE() << "no temporary directory: " << ec.message();
#else
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(SystemPath(m_path), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // A name inside, joined with the system's own separator.
    std::string operator/(const std::string& name) const { return m_path + kSeparator + name; }

private:
    std::string m_path;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(SystemPath(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(SystemPath(path), std::ios::binary | std::ios::trunc) << data;
}

// Gives a file or a directory the modification time t (and the access time with it); a link
// itself, not what it points at.
bool SetMtime(const std::string& path, std::time_t t);

// The modification time of path as the system reports it; -1 when there is none.
std::time_t Mtime(const std::string& path);

}  // namespace testfiles
