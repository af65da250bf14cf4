#include "platform/StdioFile.h"

std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}
