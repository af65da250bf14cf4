// Code page 932 from our own table: the characters where converters are known to disagree come
// out the same on every system.
#include "host/Cp932.h"
#include "host/HostNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string utf8;   // the host name's character
    std::string cp932;  // its drive form
    std::string back;   // the drive form read back
};

TEST(Cp932, CharactersConvertersDisagreeOn) {
    const Case cases[] = {
        {"WAVE DASH", "\xe3\x80\x9c", "\x81\x60", "\xef\xbd\x9e"},
        {"FULLWIDTH TILDE", "\xef\xbd\x9e", "\x81\x60", "\xef\xbd\x9e"},
        {"MINUS SIGN", "\xe2\x88\x92", "\x81\x7c", "\xef\xbc\x8d"},
        {"FULLWIDTH HYPHEN-MINUS", "\xef\xbc\x8d", "\x81\x7c", "\xef\xbc\x8d"},
        {"HYPHEN-MINUS", "-", "-", "-"},
        {"EM DASH", "\xe2\x80\x94", "\x81\x5c", "\xe2\x80\x95"},
        {"HORIZONTAL BAR", "\xe2\x80\x95", "\x81\x5c", "\xe2\x80\x95"},
        {"DOUBLE VERTICAL LINE", "\xe2\x80\x96", "\x81\x61", "\xe2\x88\xa5"},
        {"PARALLEL TO", "\xe2\x88\xa5", "\x81\x61", "\xe2\x88\xa5"},
        {"CENT SIGN", "\xc2\xa2", "\x81\x91", "\xef\xbf\xa0"},
        {"POUND SIGN", "\xc2\xa3", "\x81\x92", "\xef\xbf\xa1"},
        {"NOT SIGN", "\xc2\xac", "\x81\xca", "\xef\xbf\xa2"},
        // Never a backslash or a tilde: those mean something else in a drive name.
        {"YEN SIGN", "\xc2\xa5", "_", "_"},
        {"OVERLINE", "\xe2\x80\xbe", "_", "_"},
        {"FULLWIDTH YEN SIGN", "\xef\xbf\xa5", "\x81\x8f", "\xef\xbf\xa5"},
        {"FULLWIDTH MACRON", "\xef\xbf\xa3", "\x81\x50", "\xef\xbf\xa3"},
        {"REVERSE SOLIDUS", "\\", "\\", "\\"},
        {"TILDE", "~", "~", "~"},
        // Characters with two or three codes take the one Windows gives them.
        {"BECAUSE (JIS row, not NEC or IBM)", "\xe2\x88\xb5", "\x81\xe6", "\xe2\x88\xb5"},
        {"APPROXIMATELY EQUAL (JIS row, not NEC)", "\xe2\x89\x92", "\x81\xe0", "\xe2\x89\x92"},
        {"ROMAN NUMERAL ONE (NEC row 13, not IBM)", "\xe2\x85\xa0", "\x87\x54", "\xe2\x85\xa0"},
        {"SMALL ROMAN NUMERAL ONE (IBM, not NEC-selected)", "\xe2\x85\xb0", "\xfa\x40",
         "\xe2\x85\xb0"},
        {"FULLWIDTH NOT SIGN (JIS row)", "\xef\xbf\xa2", "\x81\xca", "\xef\xbf\xa2"},
        {"KANJI U+9AD9 (IBM, not NEC-selected)", "\xe9\xab\x99", "\xfb\xfc", "\xe9\xab\x99"},
        {"CIRCLED DIGIT ONE", "\xe2\x91\xa0", "\x87\x40", "\xe2\x91\xa0"},
        {"first private use character", "\xee\x80\x80", "\xf0\x40", "\xee\x80\x80"},
        {"last private use character", "\xee\x9d\x97", "\xf9\xfc", "\xee\x9d\x97"},
        {"HALFWIDTH KATAKANA A", "\xef\xbd\xb1", "\xb1", "\xef\xbd\xb1"},
        {"IDEOGRAPHIC SPACE", "\xe3\x80\x80", "\x81\x40", "\xe3\x80\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::Utf8ToCp932(c.utf8), c.cp932) << c.what;
        EXPECT_EQ(host::Cp932ToUtf8(c.cp932), c.back) << c.what;
        std::string exact;
        EXPECT_EQ(host::Utf8ToCp932Exact(c.utf8, &exact), c.utf8 == c.back) << c.what;
    }
}

TEST(Cp932, CodesThatStandForNothing) {
    // Single bytes outside ASCII and half-width katakana, unassigned pairs, and the other codes
    // of characters whose Windows code lies elsewhere read as they are but never come back.
    for (const std::string& code : {std::string("\x80"), std::string("\xa0"), std::string("\xfd"),
                                    std::string("\xfe"), std::string("\xff"),
                                    std::string("\x85\x40"), std::string("\xeb\x40")})
        EXPECT_EQ(host::Cp932ToUtf8(code), "_") << static_cast<unsigned>(code[0] & 0xFF);
    EXPECT_EQ(host::Cp932DoubleToUnicode(0x87, 0x9A), 0x2235);  // NEC row 13 BECAUSE
    EXPECT_EQ(host::Cp932DoubleToUnicode(0xFA, 0x5B), 0x2235);  // IBM BECAUSE
    EXPECT_EQ(host::Cp932DoubleToUnicode(0xEE, 0xEF), 0x2170);  // NEC-selected IBM
    EXPECT_EQ(host::UnicodeToCp932(0x10000), -1);
    EXPECT_EQ(host::UnicodeToCp932(0xD800), -1);
}

}  // namespace
