#include "host/Cp932.h"

#include <array>
#include <cstddef>

namespace host {

namespace {

#include "host/Cp932Table.inc"

constexpr unsigned kTrailFirst = 0x40;
constexpr unsigned kTrailLast = 0xFC;
constexpr uint32_t kHalfWidthKatakana = 0xFF61;  // the character of byte 0xA1

// Row of a lead byte in kDoubleByte, or -1 for a byte that leads no pair.
int LeadIndex(unsigned lead) {
    if (lead >= 0x81 && lead <= 0x9F)
        return static_cast<int>(lead - 0x81);
    if (lead >= 0xE0 && lead <= 0xFC)
        return static_cast<int>(lead - 0xE0 + (0x9F - 0x81 + 1));
    return -1;
}

// Characters that other Japanese converters give where Windows has another form of the same
// character: they take that form's code, one way only (the code reads back as the Windows
// character). The yen sign and the overline are left out on purpose: as 0x5C and 0x7E they
// would become a backslash, which separates directories on the handheld, and a tilde.
struct OneWay {
    uint16_t unicode;
    uint16_t code;
};
constexpr OneWay kOneWay[] = {
    {0x301C, 0x8160},  // WAVE DASH: FULLWIDTH TILDE
    {0x2016, 0x8161},  // DOUBLE VERTICAL LINE: PARALLEL TO
    {0x2212, 0x817C},  // MINUS SIGN: FULLWIDTH HYPHEN-MINUS
    {0x00A2, 0x8191},  // CENT SIGN: FULLWIDTH CENT SIGN
    {0x00A3, 0x8192},  // POUND SIGN: FULLWIDTH POUND SIGN
    {0x00AC, 0x81CA},  // NOT SIGN: FULLWIDTH NOT SIGN
    {0x2014, 0x815C},  // EM DASH: HORIZONTAL BAR
};

// The NEC-selected IBM extensions (lead bytes 0xED and 0xEE) repeat characters that have codes
// elsewhere; Windows gives those characters their other code.
bool IsNecSelectedIbm(uint16_t code) { return code >= 0xED40 && code <= 0xEEFC; }

// The reverse of the tables: the code of every character of the Basic Multilingual Plane, 0 for
// none (no character but NUL has code 0, and NUL is ASCII).
class CEncoder {
public:
    CEncoder() {
        m_code.fill(0);
        for (unsigned byte = 0x01; byte <= 0xFF; ++byte) {
            const int32_t c = Cp932SingleToUnicode(static_cast<uint8_t>(byte));
            if (c >= 0)
                m_code[static_cast<size_t>(c)] = static_cast<uint16_t>(byte);
        }
        // Lowest code first, the NEC-selected IBM extensions after all others: the first code
        // found for a character is the one it keeps.
        for (int pass = 0; pass < 2; ++pass)
            for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
                for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
                    const auto code = static_cast<uint16_t>(lead << 8 | trail);
                    if (IsNecSelectedIbm(code) != (pass == 1))
                        continue;
                    const int32_t c = Cp932DoubleToUnicode(static_cast<uint8_t>(lead),
                                                           static_cast<uint8_t>(trail));
                    if (c >= 0 && m_code[static_cast<size_t>(c)] == 0)
                        m_code[static_cast<size_t>(c)] = code;
                }
        for (const OneWay& w : kOneWay)
            if (m_code[w.unicode] == 0)
                m_code[w.unicode] = w.code;
    }
    int32_t Code(uint32_t c) const {
        if (c >= m_code.size())
            return -1;
        return m_code[c] == 0 ? -1 : m_code[c];
    }

private:
    std::array<uint16_t, 0x10000> m_code;
};

}  // namespace

int32_t Cp932SingleToUnicode(uint8_t byte) {
    if (byte < 0x80)
        return byte;
    if (byte >= 0xA1 && byte <= 0xDF)
        return static_cast<int32_t>(kHalfWidthKatakana + (byte - 0xA1u));
    return -1;
}

int32_t Cp932DoubleToUnicode(uint8_t lead, uint8_t trail) {
    const int row = LeadIndex(lead);
    if (row < 0 || trail < kTrailFirst || trail > kTrailLast)
        return -1;
    const uint16_t c = kDoubleByte[row][trail - kTrailFirst];
    return c == 0 ? -1 : c;
}

int32_t UnicodeToCp932(uint32_t codePoint) {
    if (codePoint < 0x80)
        return static_cast<int32_t>(codePoint);
    static const CEncoder encoder;
    return encoder.Code(codePoint);
}

}  // namespace host
