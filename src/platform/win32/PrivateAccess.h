// Access for this user alone (and the system, which Windows needs): what POSIX systems give with
// the modes 0700 and 0600.
#pragma once

#include "platform/win32/WinApi.h"

namespace win32 {

// Security attributes that let only this user (and the system) reach what they are made with;
// for a directory, what is made inside takes the same. Null attributes (the system's default)
// when they cannot be made.
class CPrivateAccess {
public:
    explicit CPrivateAccess(bool inherited);
    ~CPrivateAccess();
    CPrivateAccess(const CPrivateAccess&) = delete;
    CPrivateAccess& operator=(const CPrivateAccess&) = delete;

    SECURITY_ATTRIBUTES* Attributes() { return m_attributes.lpSecurityDescriptor ? &m_attributes : nullptr; }

private:
    SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace win32
