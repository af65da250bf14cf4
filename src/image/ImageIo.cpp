#include "image/ImageIo.h"

#include "platform/Clock.h"

#include <ctime>

// What is the same on every system: ownership of the handle and the time stamp; opening,
// reading, writing and closing are each system's own (posix/, win32/).
namespace image::io {

CFile::~CFile() { Close(); }

CFile::CFile(CFile&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

CFile& CFile::operator=(CFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

std::string NowText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalCalendar(now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace image::io
