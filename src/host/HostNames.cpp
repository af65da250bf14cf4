#include "host/HostNames.h"

#include "host/Cp932.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

namespace host {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there are not valid UTF-8 (stray continuation byte, overlong form,
// surrogate, beyond U+10FFFF, or cut off at the end).
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        return 1;
    }
    size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0u) == 0xE0u) {
        n = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (s.size() - i < n) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0u) != 0x80u) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) {
        return 0;
    }
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) {
        return 0;
    }
    return n;
}

// Bytes taken by the CP932 character at s[i]: a lead byte only forms a
// character together with a proper trail byte.
size_t Cp932CharLength(const std::string& s, size_t i) {
    if (IsCp932Lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
        IsCp932Trail(static_cast<unsigned char>(s[i + 1]))) {
        return 2;
    }
    return 1;
}

// The character of the valid n-byte UTF-8 sequence at s[i].
uint32_t Utf8CodePoint(const std::string& s, size_t i, size_t n) {
    static constexpr unsigned kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = static_cast<unsigned char>(s[i]) & kLeadMask[n];
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return cp;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsShortNameByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    if (c >= 0xA1 && c <= 0xDF) { // half-width katakana
        return true;
    }
    constexpr std::string_view kSymbols = "!#$%&'()-@^_`{}~";
    return kSymbols.find(static_cast<char>(c)) != std::string_view::npos;
}

// The longest prefix of s of at most maxBytes bytes that does not end in the
// middle of a double-byte character.
std::string CutCp932(const std::string& s, size_t maxBytes) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t len = Cp932CharLength(s, i);
        if (i + len > maxBytes) {
            break;
        }
        i += len;
    }
    return s.substr(0, i);
}

struct ShortNameBasis {
    std::string base; // upper case, not yet cut
    std::string ext;  // upper case, at most 3 bytes
};

// The parts a generated short name is made of: blanks and leading dots go,
// refused characters become '_', the last dot separates the extension and
// earlier dots are dropped.
ShortNameBasis MakeBasis(const std::string& cp932) {
    std::string s;
    for (size_t i = 0; i < cp932.size();) {
        const size_t len = Cp932CharLength(cp932, i);
        const auto c = static_cast<unsigned char>(cp932[i]);
        if (len == 2) {
            s.append(cp932, i, 2);
        } else if (c == ' ') {
            // dropped
        } else if (c == '.' || IsShortNameByte(c)) {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back('_');
        }
        i += len;
    }
    // A dot is below every trail byte, so plain byte searches for it are safe.
    const size_t first = s.find_first_not_of('.');
    s.erase(0, first == std::string::npos ? s.size() : first);
    ShortNameBasis basis;
    const size_t lastDot = s.rfind('.');
    if (lastDot == std::string::npos) {
        basis.base = s;
    } else {
        basis.base = s.substr(0, lastDot);
        basis.ext = CutCp932(s.substr(lastDot + 1), 3);
    }
    basis.base.erase(std::remove(basis.base.begin(), basis.base.end(), '.'), basis.base.end());
    if (basis.base.empty()) {
        basis.base = "_";
    }
    basis.base = UpperAscii(basis.base);
    basis.ext = UpperAscii(basis.ext);
    return basis;
}

} // namespace

bool IsCp932Lead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsCp932Trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Wherever a character has no CP932 form, or a byte is not part of valid UTF-8, one '_' is
// written, so a name never loses its tail because of one odd character.
std::string Utf8ToCp932(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0) {
            out.push_back('_');
            ++i;
            continue;
        }
        const int32_t code = UnicodeToCp932(Utf8CodePoint(utf8, i, n));
        if (code < 0) {
            out.push_back('_');
        } else {
            if (code > 0xFF)
                out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
        i += n;
    }
    return out;
}

namespace {

// Wide and full-width characters: Hangul jamo, the CJK symbols, kana, ideographs and their
// extensions, Hangul syllables, compatibility ideographs, vertical and small forms, and the
// full-width forms (the half-width katakana after U+FF60 are narrow).
struct CodeRange {
    uint32_t first;
    uint32_t last;
};
constexpr CodeRange kWideRanges[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool IsWide(uint32_t cp) {
    for (const CodeRange& r : kWideRanges)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

}  // namespace

int DisplayColumns(const std::string& utf8) {
    int columns = 0;
    for (size_t i = 0; i < utf8.size();) {
        const size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0) {
            ++columns;
            ++i;
            continue;
        }
        columns += IsWide(Utf8CodePoint(utf8, i, n)) ? 2 : 1;
        i += n;
    }
    return columns;
}

bool Utf8ToCp932Exact(const std::string& utf8, std::string* cp932) {
    *cp932 = Utf8ToCp932(utf8);
    return Cp932ToUtf8(*cp932) == utf8;
}

std::string Cp932ToUtf8(const std::string& cp932) {
    std::string out;
    for (size_t i = 0; i < cp932.size();) {
        const size_t len = Cp932CharLength(cp932, i);
        const auto lead = static_cast<uint8_t>(cp932[i]);
        const int32_t cp = len == 2 ? Cp932DoubleToUnicode(lead, static_cast<uint8_t>(cp932[i + 1]))
                                    : Cp932SingleToUnicode(lead);
        if (cp < 0)
            out.push_back('_');
        else
            AppendUtf8(out, static_cast<uint32_t>(cp));
        i += len;
    }
    return out;
}

std::string UpperAscii(const std::string& cp932) {
    std::string out = cp932;
    for (size_t i = 0; i < out.size();) {
        const size_t len = Cp932CharLength(out, i);
        if (len == 1 && out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - 'a' + 'A');
        }
        i += len;
    }
    return out;
}

bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

bool IsValid83(const std::string& cp932) {
    size_t baseLen = 0;
    size_t extLen = 0;
    bool dot = false;
    for (size_t i = 0; i < cp932.size();) {
        const auto c = static_cast<unsigned char>(cp932[i]);
        size_t len = 1;
        if (IsCp932Lead(c)) {
            len = Cp932CharLength(cp932, i);
            if (len != 2) {
                return false; // lead byte without its trail byte
            }
        } else if (c == '.') {
            if (dot) {
                return false;
            }
            dot = true;
            ++i;
            continue;
        } else if (!IsShortNameByte(c)) {
            return false;
        }
        (dot ? extLen : baseLen) += len;
        i += len;
    }
    return baseLen >= 1 && baseLen <= 8 && (!dot || (extLen >= 1 && extLen <= 3));
}

std::map<std::string, std::string> MakeShortNames(const std::vector<std::string>& utf8Names) {
    std::vector<std::string> names = utf8Names;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::map<std::string, std::string> result;
    // Upper-cased forms of every short name in use: uniqueness is judged
    // ignoring ASCII case, as the drive looks names up.
    std::set<std::string> taken;
    std::vector<std::pair<std::string, std::string>> generate; // host name, CP932 form

    // Names that already are short names keep them, and claim them before any
    // ~N name is made. Only an exact CP932 form counts: a name that lost
    // characters on the way would stand for another host name on write-back.
    // Two such names differing only in case (possible on the host) cannot both
    // keep theirs; the first in byte order does, the other gets a ~N name.
    for (const std::string& name : names) {
        std::string cp932;
        if (Utf8ToCp932Exact(name, &cp932) && IsValid83(cp932) &&
            taken.insert(UpperAscii(cp932)).second) {
            result[name] = cp932;
        } else {
            generate.emplace_back(name, std::move(cp932));
        }
    }

    // Next ~N worth trying for each basis. Every smaller N of that basis was
    // already taken when it was tried, and taken names never come free, so
    // the search can resume there; this keeps large directories fast.
    std::map<std::string, unsigned long> nextNumber;
    for (const auto& [name, cp932] : generate) {
        const ShortNameBasis basis = MakeBasis(cp932);
        unsigned long& n = nextNumber[basis.base + '.' + basis.ext];
        if (n == 0) {
            n = 1;
        }
        for (;; ++n) {
            const std::string tail = "~" + std::to_string(n);
            const size_t room = tail.size() < 8 ? 8 - tail.size() : 0;
            std::string shortName = CutCp932(basis.base, std::min<size_t>(6, room)) + tail;
            if (!basis.ext.empty()) {
                shortName += '.' + basis.ext;
            }
            if (taken.insert(shortName).second) {
                result[name] = std::move(shortName);
                ++n;
                break;
            }
        }
    }
    return result;
}

} // namespace host
