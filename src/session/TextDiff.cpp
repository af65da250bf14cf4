/*
 * Decides whether byte strings read as text, turns them into UTF-8, and compares them line by
 * line. IsText accepts UTF-8 or CP932 with no stray control bytes, and TextToUtf8 decodes in the
 * same order. CompareText runs both on each side, splits the lines keeping any CR and diffs them
 * with dtl into unified hunks. ChangesText flattens the resulting TextChanges into marked lines.
 */
#include "session/TextDiff.h"

#include "host/Cp932.h"
#include "host/HostNames.h"

#include <dtl/dtl.hpp>

#include <cstdint>

namespace session {

namespace {

constexpr char kEndOfText = 0x1A;  // Ctrl+Z: the end of a text file on some handhelds

// The text without the Ctrl+Z that may close it.
std::string Body(const std::string& bytes) {
    // Only one final Ctrl+Z is dropped; one anywhere else stays, and IsControl then rejects the
    // text, since 0x1A is below 0x20.
    if (!bytes.empty() && bytes.back() == kEndOfText)
        return bytes.substr(0, bytes.size() - 1);
    return bytes;
}

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t length;
        uint32_t least;  // the smallest code point of that length: longer forms are invalid
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        // `0x7F >> length` keeps the payload bits of the lead byte: for length 3 the mask is 0x0F,
        // so E3 81 82 gives 3, then 0xC1, then 0x3042.
        uint32_t cp = b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
        // surrogate code points.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool IsValidCp932(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        // A lead byte must have a following byte, and the pair must decode; a lead byte at the
        // very end fails.
        if (host::IsCp932Lead(b)) {
            if (i + 1 >= text.size() || host::Cp932DoubleToUnicode(b, static_cast<uint8_t>(text[i + 1])) < 0)
                return false;
            i += 2;
        } else {
            if (host::Cp932SingleToUnicode(b) < 0)
                return false;
            ++i;
        }
    }
    return true;
}

bool IsControl(char c) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes from 0x80 up are never control here; their validity is left to the UTF-8 and CP932
    // checks.
    return (b < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || b == 0x7F;
}

// The lines of a text, each with what ends it but the line feed: a line that ends in CR LF and
// one that ends in LF differ, as the files do.
std::vector<std::string> Lines(const std::string& utf8) {
    std::vector<std::string> lines;
    size_t start = 0;
    // No empty line follows a final LF, so "a\nb\n" and "a\nb" both give {"a","b"}, and an empty
    // text gives no lines.
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(utf8.substr(start));
            break;
        }
        lines.push_back(utf8.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Shown(const std::string& line) {
    if (!line.empty() && line.back() == '\r')
        return line.substr(0, line.size() - 1);
    return line;
}

}  // namespace

bool IsText(const std::string& bytes) {
    const std::string body = Body(bytes);
    for (char c : body)
        if (IsControl(c))
            return false;
    // ASCII passes both checks, and UTF-8 is tried first.
    return IsValidUtf8(body) || IsValidCp932(body);
}

std::string TextToUtf8(const std::string& bytes) {
    const std::string body = Body(bytes);
    // Same order as IsText, so text valid in both encodings is kept as UTF-8 and never decoded as
    // CP932.
    return IsValidUtf8(body) ? body : host::Cp932ToUtf8(body);
}

TextChanges CompareText(const std::string& before, const std::string& after) {
    TextChanges changes;
    // `text` stays false and `lines` empty, which tells the caller there is nothing to compare.
    if (!IsText(before) || !IsText(after))
        return changes;
    changes.text = true;
    using Diff = dtl::Diff<std::string, std::vector<std::string>>;
    Diff diff(Lines(TextToUtf8(before)), Lines(TextToUtf8(after)));
    diff.compose();
    diff.composeUnifiedHunks();
    auto add = [&changes](TextChanges::Kind kind, const std::string& text) {
        // Shown drops the CR only for display: CR LF and LF lines still differ in the comparison,
        // yet print alike.
        changes.lines.push_back({kind, Shown(text)});
    };
    for (const auto& hunk : diff.getUniHunks()) {
        add(TextChanges::Kind::Hunk, "@@ -" + std::to_string(hunk.a) + "," + std::to_string(hunk.b) + " +" +
                                         std::to_string(hunk.c) + "," + std::to_string(hunk.d) + " @@");
        // Each hunk gives its leading context, then its edits, then its trailing context.
        for (const auto& line : hunk.common[0])
            add(TextChanges::Kind::Same, line.first);
        for (const auto& line : hunk.change) {
            const dtl::edit_t type = line.second.type;
            // Any edit type other than add or delete is shown as a shared line.
            add(type == dtl::SES_ADD      ? TextChanges::Kind::Added
                : type == dtl::SES_DELETE ? TextChanges::Kind::Removed
                                          : TextChanges::Kind::Same,
                line.first);
        }
        for (const auto& line : hunk.common[1])
            add(TextChanges::Kind::Same, line.first);
    }
    return changes;
}

std::string ChangesText(const TextChanges& changes) {
    std::string text;
    for (const TextChanges::Line& line : changes.lines) {
        switch (line.kind) {
        // The hunk header is written without a marker.
        case TextChanges::Kind::Hunk: break;
        case TextChanges::Kind::Same: text += ' '; break;
        case TextChanges::Kind::Removed: text += '-'; break;
        case TextChanges::Kind::Added: text += '+'; break;
        }
        text += line.text;
        text += '\n';
    }
    return text;
}

}  // namespace session
