#include "game/ConsoleText.h"

#include <cstddef>

namespace {

// The length of the valid UTF-8 sequence at text (2 to 4), or 0 if there is none: no
// overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8Sequence(const unsigned char* text) {
    const unsigned char lead = text[0];
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // A NUL ends the text and fails the test, so nothing past it is read.
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf) return 0;
    }
    return length;
}

void appendEscaped(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
}

}  // namespace

std::string escapeForConsole(const char* text) {
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    while (*c != '\0') {
        const unsigned char byte = *c;
        const size_t sequence = byte >= 0x80 ? utf8Sequence(c) : 0;
        if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f)) {
            // C0 controls, DEL, and C1 bytes that are no part of a character.
            appendEscaped(out, byte);
            ++c;
        } else if (sequence == 2 && byte == 0xc2 && c[1] <= 0x9f) {
            // The C1 controls as characters (U+0080 to U+009F): both bytes, as sent.
            appendEscaped(out, c[0]);
            appendEscaped(out, c[1]);
            c += 2;
        } else if (sequence != 0) {
            out.append(reinterpret_cast<const char*>(c), sequence);
            c += sequence;
        } else {
            // No control on any terminal: kept as sent.
            out += static_cast<char>(byte);
            ++c;
        }
    }
    return out;
}
