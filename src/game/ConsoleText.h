#pragma once

#include <string>

// A name as a console line shows it: control characters as \xNN, so a client can never
// forge or break a line of the server's output, nor drive the operator's terminal. The C0
// controls and DEL, the bytes 0x80 to 0x9f that are no part of a UTF-8 character (C1
// controls on terminals that take 8-bit controls), and the characters U+0080 to U+009F,
// each of their two bytes (U+009B is \xc2\x9b, the lone byte 0x9b is \x9b). Valid UTF-8
// otherwise, and any other byte, is kept. The wire keeps the bytes as sent.
std::string escapeForConsole(const char* text);
