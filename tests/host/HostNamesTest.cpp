#include "host/HostNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using host::Cp932ToUtf8;
using host::EqualsIgnoreAsciiCase;
using host::IsValid83;
using host::MakeShortNames;
using host::UpperAscii;
using host::Utf8ToCp932;

namespace {

// CP932 forms used below.
const std::string kNichi = "\x93\xfa"; // 日
const std::string kHon = "\x96\x7b";   // 本
const std::string kGo = "\x8c\xea";    // 語
const std::string kKanaA = "\x83\x41"; // katakana whose trail byte is 'A'
const std::string kKanaa = "\x83\x61"; // another one whose trail byte is 'a'

TEST(HostNames, Cp932LeadBytes) {
    struct Case {
        unsigned char byte;
        bool lead;
    };
    const Case cases[] = {{'A', false}, {0x80, false}, {0x81, true},  {0x9F, true},
                          {0xA0, false}, {0xB1, false}, {0xDF, false}, {0xE0, true},
                          {0xFC, true},  {0xFD, false}, {0xFF, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::IsCp932Lead(c.byte), c.lead) << int(c.byte);
    }
}

TEST(HostNames, Utf8ToCp932ReplacesWhatHasNoForm) {
    struct Case {
        std::string utf8;
        std::string cp932;
    };
    const Case cases[] = {
        {"hello.txt", "hello.txt"},
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", kNichi + kHon + ".txt"}, // 日本.txt
        {"\xef\xbd\xb1", "\xb1"},                                  // half-width katakana
        {"a\xc3\xa9 b", "a_ b"},                                   // é has no form: one '_'
        {"\xf0\x9f\x98\x80x", "_x"},                               // 4-byte character
        {"a\xffz", "a_z"},                                         // invalid byte
        {"\xe6\x97z", "__z"},                 // truncated sequence: each byte
        {"\xed\xa0\x80", "___"},              // encoded surrogate is not UTF-8
        {"\xc0\xae", "__"},                   // overlong '.' must not become a dot
        {"x\xe6\x97", "x__"},                 // cut off at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
    }
}

TEST(HostNames, Utf8ToCp932ExactOnlyForFaithfulForms) {
    std::string cp932;
    EXPECT_TRUE(host::Utf8ToCp932Exact("\xe6\x97\xa5.TXT", &cp932));
    EXPECT_EQ(cp932, kNichi + ".TXT");
    EXPECT_FALSE(host::Utf8ToCp932Exact("\xc3\xa9.txt", &cp932)); // replaced by '_'
    EXPECT_EQ(cp932, "_.txt");
    // The yen sign shares its code with the backslash, so it does not come back.
    EXPECT_FALSE(host::Utf8ToCp932Exact("\xc2\xa5", &cp932));
    EXPECT_FALSE(host::Utf8ToCp932Exact("a\xff", &cp932));
}

TEST(HostNames, Cp932ToUtf8) {
    struct Case {
        std::string cp932;
        std::string utf8;
    };
    const Case cases[] = {
        {kNichi + kHon + ".TXT", "\xe6\x97\xa5\xe6\x9c\xac.TXT"},
        {"\xb1", "\xef\xbd\xb1"},
        {"a\\b~", "a\\b~"}, // ASCII stays ASCII, backslash and tilde included
        {"\x85\x41Z", "_Z"}, // unassigned pair: one '_', its trail is not read as 'A'
        {"AB\x81", "AB_"},   // lead byte at the end
        {"\x81 x", "_ x"},   // lead byte without a trail byte
        {"\x80\xa0\xfd", "___"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.cp932;
    }
    const std::string name = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\xb1 (1).txt";
    EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932(name)), name);
}

// How wide a drive name is on a terminal: kanji, kana and the full-width forms take two
// columns, half-width kana and the Greek letters of CP932 one, a stray byte one.
TEST(HostNames, DisplayColumns) {
    struct Case {
        const char* utf8;
        int columns;
    };
    const Case cases[] = {
        {"", 0},
        {"README  .TXT", 12},
        {"日本語  .TXT", 12},
        {"かな    .TXT", 12},
        {"ｶﾅ      .TXT", 12},
        {"ＡＢ    .TXT", 12},
        {"αβ    .TXT", 10},
        {"〜ー", 4},
        {"￥¥", 3},
        {"\xFF.TXT", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::DisplayColumns(c.utf8), c.columns) << c.utf8;
}

TEST(HostNames, AsciiCaseLeavesDoubleByteCharactersAlone) {
    EXPECT_EQ(UpperAscii("ab" + kKanaa + "cz.t~"), "AB" + kKanaa + "CZ.T~");
    EXPECT_EQ(UpperAscii("\xe0\xe1\xb1"), "\xe0\xe1\xb1"); // only a-z change

    EXPECT_TRUE(EqualsIgnoreAsciiCase("Hello.Txt", "HELLO.TXT"));
    EXPECT_TRUE(EqualsIgnoreAsciiCase("x" + kKanaa, "X" + kKanaa));
    EXPECT_FALSE(EqualsIgnoreAsciiCase(kKanaa, kKanaA)); // two different characters
    EXPECT_FALSE(EqualsIgnoreAsciiCase("HELLO.TXT", "HELLO.TX"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{")); // not letters
}

TEST(HostNames, IsValid83) {
    const std::string valid[] = {
        "A",
        "HELLO.TXT",
        "hello.txt",
        "12345678.123",
        "!#$%&'()",
        "-@^_`{}~.A",
        "\xb1\xb2\xb3.\xb4",
        kNichi + kHon + ".TXT",
        kNichi + kHon + kGo + "AB." + kNichi,
        kKanaa + "123456",
    };
    for (const std::string& name : valid) {
        EXPECT_TRUE(IsValid83(name)) << name;
    }
    const std::string invalid[] = {
        "",
        ".",
        "..",
        ".TXT",
        "A.",
        "A.B.C",
        "123456789",
        "A.1234",
        "A B",
        "A+B",
        "A,B",
        "A;B",
        "A=B",
        "A[B]",
        "A\\B",
        "A*",
        "A?",
        "A:B",
        "A\"B",
        "A|B",
        "A/B",
        std::string("A\0B", 3),
        "A\x81",               // lead byte at the end
        "A\x81.TXT",           // lead byte before the dot
        "A\x80",
        "A\xa0",
        "A\xfd",
        "1234567" + kNichi,    // 9 bytes of base
        "A." + kNichi + "BC",  // 4 bytes of extension
    };
    for (const std::string& name : invalid) {
        EXPECT_FALSE(IsValid83(name)) << name;
    }
}

TEST(HostNames, ShortNamesForDirectory) {
    std::vector<std::string> names = {"LongFileName.html", "longfile.txt", "Long File Name 2.html",
                                      "hello.txt", "my+file.c"};
    const std::map<std::string, std::string> expected = {
        // "Long File Name 2.html" sorts first (blank < 'F'), so it takes ~1.
        {"Long File Name 2.html", "LONGFI~1.HTM"},
        {"LongFileName.html", "LONGFI~2.HTM"},
        {"longfile.txt", "longfile.txt"},
        {"hello.txt", "hello.txt"},
        {"my+file.c", "MY_FIL~1.C"},
    };
    // Every order a directory search might deliver gives the same names.
    std::sort(names.begin(), names.end());
    do {
        EXPECT_EQ(MakeShortNames(names), expected);
    } while (std::next_permutation(names.begin(), names.end()));
}

TEST(HostNames, ShortNameFromOneLongName) {
    struct Case {
        std::string utf8;
        std::string shortName;
    };
    const Case cases[] = {
        {"longfilename", "LONGFI~1"},
        {".bashrc", "BASHRC~1"},
        {"report.", "REPORT~1"},
        {"a.b.c.txt", "ABC~1.TXT"}, // only the last dot separates
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"My Document.text", "MYDOCU~1.TEX"},
        {"a+b,c;d=e[f]g.t=x", "A_B_C_~1.T_X"},
        {"...", "_~1"},
        {"\xc3\xa9.txt", "_~1.TXT"},   // "_.txt" would be valid, but it is not this name
        {"\xc2\xa5.txt", "_~1.TXT"},   // yen sign: backslash in CP932, refused
        {"\xff\xfe.txt", "__~1.TXT"},  // host name that is not UTF-8
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac.txt", kNichi + kHon + kGo + "~1.TXT"},
        // Base cut at 5 bytes rather than splitting 語.
        {"a\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe8\xaa\x9e.txt", "A" + kNichi + kHon + "~1.TXT"},
        // Extension cut at 2 bytes rather than splitting 本.
        {"file.\xe6\x97\xa5\xe6\x9c\xac", "FILE~1." + kNichi},
        {"\xef\xbd\xb1\xef\xbd\xb2\xef\xbd\xb3\xef\xbd\xb4\xef\xbd\xb5\xef\xbd\xb6\xef\xbd\xb7"
         "\xef\xbd\xb8\xef\xbd\xb9.txt",
         "\xb1\xb2\xb3\xb4\xb5\xb6~1.TXT"},
    };
    for (const Case& c : cases) {
        const auto result = MakeShortNames({c.utf8});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result.at(c.utf8), c.shortName) << c.utf8;
    }
}

TEST(HostNames, ShortNamesAvoidEveryNameInUse) {
    // Names that are valid 8.3 already hold their names, ignoring case,
    // whichever comes first in byte order.
    const auto result = MakeShortNames(
        {"longfilename1.txt", "longfi~1.txt", "LONGFI~3.TXT", "longfilename2.txt", "LongFilename3.txt"});
    EXPECT_EQ(result.at("longfi~1.txt"), "longfi~1.txt");
    EXPECT_EQ(result.at("LONGFI~3.TXT"), "LONGFI~3.TXT");
    EXPECT_EQ(result.at("LongFilename3.txt"), "LONGFI~2.TXT");
    EXPECT_EQ(result.at("longfilename1.txt"), "LONGFI~4.TXT");
    EXPECT_EQ(result.at("longfilename2.txt"), "LONGFI~5.TXT");

    // Two names differing only in case cannot both keep theirs.
    const auto twins = MakeShortNames({"hello.txt", "HELLO.TXT"});
    EXPECT_EQ(twins.at("HELLO.TXT"), "HELLO.TXT");
    EXPECT_EQ(twins.at("hello.txt"), "HELLO~1.TXT");
}

TEST(HostNames, ShortNameBaseShrinksForLongerNumbers) {
    std::vector<std::string> ascii;
    std::vector<std::string> kanji;
    for (int i = 1; i <= 11; ++i) {
        const std::string num = (i < 10 ? "0" : "") + std::to_string(i);
        ascii.push_back("longname" + num + ".txt");
        kanji.push_back("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae" + num + ".txt"); // 日本語のNN.txt
    }
    const auto a = MakeShortNames(ascii);
    const auto k = MakeShortNames(kanji);
    EXPECT_EQ(a.at(ascii[0]), "LONGNA~1.TXT");
    EXPECT_EQ(a.at(ascii[8]), "LONGNA~9.TXT");
    EXPECT_EQ(a.at(ascii[9]), "LONGN~10.TXT");
    EXPECT_EQ(a.at(ascii[10]), "LONGN~11.TXT");
    EXPECT_EQ(k.at(kanji[8]), kNichi + kHon + kGo + "~9.TXT");
    EXPECT_EQ(k.at(kanji[9]), kNichi + kHon + "~10.TXT"); // 4 bytes: 語 is not split
}

TEST(HostNames, ShortNamesAreValidAndUniqueInLargeDirectory) {
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        names.push_back("Report " + n + ".document");
        names.push_back("report" + n + ".doc");
        names.push_back("\xe6\x97\xa5\xe6\x9c\xac " + n + ".\xe8\xaa\x9e\xe8\xaa\x9e");
        names.push_back("REPORT~" + n + ".DOC");
    }
    const auto result = MakeShortNames(names);
    ASSERT_EQ(result.size(), names.size());
    std::set<std::string> seen;
    for (const auto& [name, shortName] : result) {
        EXPECT_TRUE(IsValid83(shortName)) << name << " -> " << shortName;
        EXPECT_TRUE(seen.insert(UpperAscii(shortName)).second) << name << " -> " << shortName;
    }
}

} // namespace
