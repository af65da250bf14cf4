/*
 * Gives the drive an imported host file's bytes through the held file system: Open opens it, Read
 * fills the buffer, and the destructor closes any open handle.
 */
#include "host/HostFileSource.h"

namespace host {

CHostFileSource::~CHostFileSource() {
    if (m_file != kNoFile)
        m_fs.Close(m_file);
}

bool CHostFileSource::Open(uint64_t* size) {
    return m_fs.OpenForReading(m_path, &m_file, size).Ok();
}

bool CHostFileSource::Read(uint8_t* out, size_t want, size_t* got) {
    *got = 0;
    if (m_file == kNoFile)
        return false;
    // One system read may return fewer bytes than asked, so reading repeats until `want` is met or
    // a read returns 0 at the end of the file.
    while (*got < want) {
        size_t n = 0;
        if (!m_fs.Read(m_file, out + *got, want - *got, &n).Ok())
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

}  // namespace host
