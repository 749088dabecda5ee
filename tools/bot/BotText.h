#pragma once

#include <cstddef>
#include <string>

#include "math/Vector.h"

// What the bot prints: names and lines from the wire made safe for one console line.
namespace bot {

// The bytes up to the first NUL (at most maxLength of them), with every byte outside
// printable ASCII written as \xNN and a backslash as \\, so a peer can neither break
// nor forge a line.
std::string escapeText(const char* bytes, size_t maxLength);
std::string escapeText(const std::string& text);

// "(x, y, z)" with one decimal.
std::string formatPosition(vec3 p);

}  // namespace bot
