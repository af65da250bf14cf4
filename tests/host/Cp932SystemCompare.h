// Our code page 932 against the system's own converter, for every code and every character of
// the Basic Multilingual Plane. Each system's file gives the converter and the places where it
// is known to differ; anything else that differs fails.
#pragma once

#include "host/Cp932.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace cp932compare {

// A system converter: the character of a code (-1 for none) and the code of a character.
struct SystemConverter {
    std::function<int32_t(uint16_t code, bool doubleByte)> decode;
    std::function<int32_t(uint32_t codePoint)> encode;
};

inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(v));
    return text;
}

// Compares every single-byte and double-byte code, then every character. `decodeMayDiffer`
// and `encodeMayDiffer` list the codes and characters where the system is known to differ.
inline void CompareWithSystem(const SystemConverter& system, const std::set<uint32_t>& decodeMayDiffer,
                              const std::set<uint32_t>& encodeMayDiffer) {
    std::string unexpected;
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        const int32_t ours = host::Cp932SingleToUnicode(static_cast<uint8_t>(byte));
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (lead)
            continue;
        if (ours != system.decode(static_cast<uint16_t>(byte), false) && !decodeMayDiffer.count(byte))
            unexpected += " decode " + Hex(byte);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0)
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
            const int32_t ours = host::Cp932DoubleToUnicode(static_cast<uint8_t>(lead),
                                                            static_cast<uint8_t>(trail));
            if (ours != system.decode(code, true) && !decodeMayDiffer.count(code))
                unexpected += " decode " + Hex(code);
        }
    }
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (host::UnicodeToCp932(c) != system.encode(c) && !encodeMayDiffer.count(c))
            unexpected += " encode U+" + Hex(c);
    }
    EXPECT_EQ(unexpected, "");
}

// Characters that we give a code one way and Windows' table does not.
inline std::set<uint32_t> OurOneWayCharacters() {
    return {0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3, 0x00AC, 0x2014};
}

}  // namespace cp932compare
