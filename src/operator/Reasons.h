#pragma once

#include <string>
#include <string_view>

#include "net/Result.h"

// The server's lines on standard error, as "PROGRAM: TEXT": the reason after a fatal
// line, warnings, who joined from where and why a player left. They go out through the
// console's own writer for standard error, so a stalled reader never holds up the game.
void printReason(std::string_view text);
// A fault as a program reports it: its line on standard output, which stays as it always
// was, then its reason, in that order. The entry point then ends the process.
void printFault(const Fault& fault);
