#include "platform/StdioFile.h"

#include "platform/win32/WideText.h"

std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode) {
    const std::string narrowMode = mode;
    return ::_wfopen(win32::Widen(utf8Path).c_str(), std::wstring(narrowMode.begin(), narrowMode.end()).c_str());
}
