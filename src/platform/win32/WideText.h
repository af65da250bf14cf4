// UTF-8 inside the program, UTF-16 at the Windows boundary: every name and path crosses here.
#pragma once

#include <string>

namespace win32 {

// UTF-8 -> UTF-16. Bytes that are not valid UTF-8 become U+FFFD, so a bad name can never turn
// into a shorter, different one.
std::wstring Widen(const std::string& utf8);
// A UTF-8 path as the file functions take it: UTF-16, and for a path too long for the usual
// 260 characters the full path in its "\\?\" form, which has no such limit.
std::wstring WidePath(const std::string& utf8);
// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD.
std::string Narrow(const std::wstring& utf16);
// The system's message for an error code, in UTF-8, without the trailing line break.
std::string ErrorText(unsigned long code);

}  // namespace win32
