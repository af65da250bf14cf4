#include "platform/InstanceLock.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

// The holder's record: its pid and program's name, "1234 tembris.exe".
constexpr DWORD kRecordSize = 512;

// A name for the kernel's object namespace: a backslash would name another namespace, and
// Windows' names of files and devices do not care about case.
std::wstring ObjectName(const wchar_t* kind, const std::string& what) {
    std::wstring key = win32::Widen(what);
    for (wchar_t& c : key)
        c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
    std::wstring name = std::wstring(L"Local\\tembrisw32-") + kind + L"-" + key;
    if (name.size() > MAX_PATH)
        name.resize(MAX_PATH);
    return name;
}

LockHolder ReadRecord(const std::string& what) {
    LockHolder holder;
    HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, ObjectName(L"holder", what).c_str());
    if (!mapping)
        return holder;
    if (const char* view = static_cast<const char*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kRecordSize))) {
        std::string text(view, strnlen(view, kRecordSize - 1));
        ::UnmapViewOfFile(view);
        size_t space = text.find(' ');
        holder.pid = std::strtol(text.c_str(), nullptr, 10);
        if (space != std::string::npos)
            holder.program = text.substr(space + 1);
    }
    ::CloseHandle(mapping);
    return holder;
}

HANDLE WriteRecord(const std::string& what) {
    HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordSize,
                                          ObjectName(L"holder", what).c_str());
    if (!mapping)
        return nullptr;
    if (char* view = static_cast<char*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kRecordSize))) {
        const LockHolder self = ThisProgram();
        const std::string text = std::to_string(self.pid) + " " + self.program;
        std::memset(view, 0, kRecordSize);
        std::memcpy(view, text.data(), std::min<size_t>(text.size(), kRecordSize - 1));
        ::UnmapViewOfFile(view);
    }
    return mapping;
}

}  // namespace

LockHolder ThisProgram() {
    LockHolder self;
    self.pid = static_cast<long>(::GetCurrentProcessId());
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, n);
    size_t slash = full.find_last_of(L"\\/");
    self.program = win32::Narrow(slash == std::wstring::npos ? full : full.substr(slash + 1));
    return self;
}

CInstanceLock::Result CInstanceLock::TryTake(const std::string& what, LockHolder* holder, std::string* error) {
    Release();
    // The mutex is the lock by being there: whoever made it first holds it until its last handle
    // closes, which the system does when the program ends. Owning it would tie it to a thread.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, ObjectName(L"lock", what).c_str());
    const DWORD code = ::GetLastError();
    if (!mutex) {
        if (error)
            *error = what + ": " + win32::ErrorText(code);
        return Result::Failed;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        if (holder)
            *holder = ReadRecord(what);
        return Result::Held;
    }
    m_handle = reinterpret_cast<intptr_t>(mutex);
    HANDLE record = WriteRecord(what);
    m_record = record ? reinterpret_cast<intptr_t>(record) : kNone;
    return Result::Taken;
}

void CInstanceLock::Release() {
    if (m_record != kNone)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_record));
    if (m_handle != kNone)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_record = m_handle = kNone;
}
