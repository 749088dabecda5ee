#pragma once

#include <string>
#include <string_view>

// The second line after a fatal line, and the server's warnings: on standard error,
// as "PROGRAM: TEXT", whole and flushed.
void printReason(std::string_view text);
// The same after a fatal line that ends without a line feed: when standard output and
// standard error are one file, the reason starts a line of its own.
void printReasonAfterOpenLine(std::string_view text);
// "WHAT: " and the system's description of the error number.
std::string withErrno(std::string_view what, int error);
