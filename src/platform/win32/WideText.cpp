#include "platform/win32/WideText.h"

#include "platform/win32/WinApi.h"

namespace win32 {

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int size = static_cast<int>(utf8.size());
    // This call only counts the output characters. The explicit length means the input needs no
    // terminator and any embedded NULs are kept.
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &out[0], n);
    return out;
}

std::wstring WidePath(const std::string& utf8) {
    // CreateDirectoryW already stops 12 characters short of MAX_PATH (room for an 8.3 name).
    constexpr size_t kUsualLimit = MAX_PATH - 12;
    std::wstring wide = Widen(utf8);
    if (wide.size() < kUsualLimit || wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // The "\\?\" form is taken as it stands: the full path resolves "." and ".." and turns
    // '/' into '\\' first.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    // A result at or above the buffer's size means the path needs more room than the first call
    // reported, so the plain wide path is returned.
    if (n == 0 || n >= full.size())
        return wide;
    full.resize(n);
    // A UNC path "\\server\share" becomes "\\?\UNC\server\share".
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string Narrow(const std::wstring& utf16) {
    if (utf16.empty())
        return std::string();
    const int size = static_cast<int>(utf16.size());
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, &out[0], n, nullptr, nullptr);
    return out;
}

std::string ErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    // Trailing CR, LF, spaces and full stops are trimmed, so the message fits inside a longer
    // sentence.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return "error " + std::to_string(code);
    return Narrow(message);
}

}  // namespace win32
