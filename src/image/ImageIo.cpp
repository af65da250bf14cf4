#include "image/ImageIo.h"

// Ownership of the handle is the same on every system; opening, reading, writing and closing
// are each system's own (posix/, win32/).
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

}  // namespace image::io
