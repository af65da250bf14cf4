// Host file names seen from the drive: CP932 conversion and 8.3 short names.
//
// The handheld only knows CP932 byte names in 8.3 form. Every host name that is
// put on the volume, and every drive name that is written back, passes through
// the functions here, so import and write-back agree on which host file a drive
// name stands for.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace host {

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC. A byte-wise scan of a CP932 name
// must skip the trail byte after a lead byte, since trail bytes overlap ASCII.
bool IsCp932Lead(unsigned char b);

// CP932 trail bytes: 0x40-0x7E and 0x80-0xFC.
bool IsCp932Trail(unsigned char b);

// UTF-8 -> CP932. A character with no CP932 form becomes '_' (one byte); so
// does every byte that is not part of valid UTF-8.
std::string Utf8ToCp932(const std::string& utf8);

// Like Utf8ToCp932, but also tells whether the CP932 form stands for exactly
// this UTF-8 name: true only when nothing was replaced and converting back
// gives the same bytes (some characters share one CP932 code).
bool Utf8ToCp932Exact(const std::string& utf8, std::string* cp932);

// CP932 -> UTF-8. Bytes that do not decode become '_': a lead byte with a
// proper trail byte counts as one character (one '_'), so the trail byte is
// never read as an ASCII character of its own.
std::string Cp932ToUtf8(const std::string& cp932);

// Columns the UTF-8 text takes on a terminal: two for each wide or full-width character (the
// kanji and kana of CP932's double-byte codes), one for every other character and for every
// byte that is not valid UTF-8. Characters of ambiguous width (Greek, Cyrillic, box drawing)
// count one, as most terminals show them.
int DisplayColumns(const std::string& utf8);

// Upper-cases ASCII letters a-z only, leaving double-byte characters intact.
std::string UpperAscii(const std::string& cp932);

// Compares ignoring the case of ASCII letters only (trail bytes compared exactly).
bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b);

// True when the CP932 name already is a valid 8.3 name: 1-8 bytes of base,
// optionally one '.' and 1-3 bytes of extension, no blank, and only characters
// allowed in short names. Lower-case letters are allowed.
bool IsValid83(const std::string& cp932);

// Short names (CP932) for one directory's set of host names (UTF-8), keyed by
// host name. The result depends only on the set, not on the order given.
std::map<std::string, std::string> MakeShortNames(const std::vector<std::string>& utf8Names);

} // namespace host
