// Our code page 932 against Windows' own (MultiByteToWideChar and WideCharToMultiByte with code
// page 932, no best-fit characters).
#include "host/Cp932SystemCompare.h"

#include "platform/win32/WinApi.h"

namespace {

constexpr UINT kCodePage = 932;

TEST(Cp932System, SameAsWindowsButForTheKnownCharacters) {
    cp932compare::SystemConverter windows;
    windows.decode = [](uint16_t code, bool doubleByte) -> int32_t {
        const char in[2] = {static_cast<char>(doubleByte ? code >> 8 : code), static_cast<char>(code)};
        wchar_t out[4];
        const int n = ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, in, doubleByte ? 2 : 1,
                                            out, 4);
        return n == 1 ? static_cast<int32_t>(out[0]) : -1;
    };
    windows.encode = [](uint32_t c) -> int32_t {
        const wchar_t in[1] = {static_cast<wchar_t>(c)};
        char out[8];
        BOOL defaulted = FALSE;
        const int n = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, in, 1, out, sizeof out,
                                            nullptr, &defaulted);
        if (n <= 0 || n > 2 || defaulted)
            return -1;
        return n == 1 ? static_cast<uint8_t>(out[0])
                      : static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]);
    };
    // Windows' table gives the bytes 0x80, 0xA0 and 0xFD-0xFF characters of their own (U+0080
    // and private use U+F8F0-U+F8F3); they are no characters of code page 932, and a name holding
    // them reads as '_' here.
    const std::set<uint32_t> bytes = {0x80, 0xA0, 0xFD, 0xFE, 0xFF};
    std::set<uint32_t> characters = cp932compare::OurOneWayCharacters();
    characters.insert({0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3});
    cp932compare::CompareWithSystem(windows, bytes, characters);
}

}  // namespace
