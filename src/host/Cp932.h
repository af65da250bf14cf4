// Code page 932 as Windows defines it, from one table of our own on every system, so a name
// converts the same on Linux and on Windows whatever the system's converters would do.
#pragma once

#include <cstdint>

namespace host {

// The Unicode character of a single-byte code: ASCII and half-width katakana; -1 for the other
// bytes (lead bytes, and 0x80, 0xA0, 0xFD-0xFF, which stand for no character).
int32_t Cp932SingleToUnicode(uint8_t byte);

// The Unicode character of a double-byte code, or -1 when the pair stands for none.
int32_t Cp932DoubleToUnicode(uint8_t lead, uint8_t trail);

// The CP932 code of a Unicode character: 0x00-0xFF for a single byte, lead * 256 + trail for a
// double-byte code, or -1 when the character has no form. A character that has two codes gets
// the one Windows gives it.
int32_t UnicodeToCp932(uint32_t codePoint);

}  // namespace host
