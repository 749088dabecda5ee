#include "bot/BotText.h"

#include <cstdio>
#include <cstring>

namespace bot {

std::string escapeText(const char* bytes, size_t maxLength) {
    std::string out;
    for (size_t i = 0; i < maxLength && bytes[i] != 0; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string escapeText(const std::string& text) { return escapeText(text.c_str(), text.size()); }

std::string formatPosition(vec3 p) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%.1f, %.1f, %.1f)", static_cast<double>(p.x),
                  static_cast<double>(p.y), static_cast<double>(p.z));
    return text;
}

}  // namespace bot
