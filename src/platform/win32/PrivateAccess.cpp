/*
 * Builds security attributes from a protected SDDL list that grants full access to the system and
 * to the current user's SID alone. When any step fails, no descriptor is set and Attributes()
 * gives null. The destructor frees the descriptor.
 */
#include "platform/win32/PrivateAccess.h"

#include <sddl.h>

#include <string>

namespace win32 {

CPrivateAccess::CPrivateAccess(bool inherited) {
    m_attributes.nLength = sizeof m_attributes;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* sid = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, &buffer[0], size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &sid)) {
        // A protected list: nothing of the directory above is inherited.
        const std::wstring flags = inherited ? L"OICI" : L"";
        // With inherited set, OICI passes both entries on to files and subdirectories made inside.
        const std::wstring sddl =
            L"D:P(A;" + flags + L";FA;;;SY)(A;" + flags + L";FA;;;" + std::wstring(sid) + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                  nullptr))
            m_attributes.lpSecurityDescriptor = descriptor;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
}

CPrivateAccess::~CPrivateAccess() {
    // The descriptor came from the SDDL conversion, which needs LocalFree.
    if (m_attributes.lpSecurityDescriptor)
        ::LocalFree(m_attributes.lpSecurityDescriptor);
}

}  // namespace win32
