// Our code page 932 against the C library's "CP932" converter.
#include "host/Cp932SystemCompare.h"

#include <iconv.h>

namespace {

// Converts `in` completely, or fails.
bool Iconv(iconv_t cd, const std::string& in, std::string* out) {
    // Sixteen bytes hold one character in either direction: four bytes of UTF-32 or at most two of
    // CP932. Longer output makes iconv fail, so the call returns false.
    char buffer[16];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // Resets the converter's shift state, so that a half character left by an earlier failed call
    // does not run into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A leftover byte, such as a lone lead byte, leaves inLeft above zero. That is a failure too.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return false;
    out->assign(buffer, static_cast<size_t>(outPtr - buffer));
    return true;
}

TEST(Cp932System, SameAsTheCLibraryButForTheKnownCharacters) {
    iconv_t toUtf32 = iconv_open("UTF-32LE", "CP932");
    iconv_t fromUtf32 = iconv_open("CP932", "UTF-32LE");
    ASSERT_NE(toUtf32, reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)));
    ASSERT_NE(fromUtf32, reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)));
    cp932compare::SystemConverter glibc;
    glibc.decode = [&](uint16_t code, bool doubleByte) -> int32_t {
        // The lead byte goes first: 0x889F is sent as 0x88 and then 0x9F.
        std::string in = doubleByte ? std::string{static_cast<char>(code >> 8), static_cast<char>(code)}
                                    : std::string(1, static_cast<char>(code));
        std::string out;
        // Exactly four bytes means exactly one code point. Anything else counts as no character.
        if (!Iconv(toUtf32, in, &out) || out.size() != 4)
            return -1;
        // Little-endian, from the low three bytes: 9C 4E 00 00 gives 0x4E9C.
        return static_cast<int32_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                                    static_cast<uint8_t>(out[2]) << 16);
    };
    glibc.encode = [&](uint32_t c) -> int32_t {
        // The code point as UTF-32LE, with its top byte always zero.
        const char in[4] = {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16), 0};
        std::string out;
        if (!Iconv(fromUtf32, std::string(in, 4), &out) || out.empty() || out.size() > 2)
            return -1;
        // Two bytes put the lead byte in the high half: 0x88, 0x9F gives 0x889F.
        return out.size() == 1 ? static_cast<uint8_t>(out[0])
                               : static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]);
    };
    // glibc gives the yen sign and the overline the ASCII codes of backslash and tilde; we give
    // them none. It already has our one-way characters.
    cp932compare::CompareWithSystem(glibc, {}, {0x00A5, 0x203E});
    iconv_close(toUtf32);
    iconv_close(fromUtf32);
}

}  // namespace
