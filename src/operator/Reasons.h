#pragma once

#include <string>
#include <string_view>

#include "net/Result.h"
#include "shell/Console.h"

// The server's lines on standard error, as "PROGRAM: TEXT": the reason after a fatal
// line, warnings, who joined from where and why a player left. They go out through the
// console's own writer for standard error, so a stalled reader never holds up the game.
void printReason(std::string_view text, LogPriority priority = LogPriority::info);
// A fault as a program reports it: its line on standard output, which stays as it always
// was, then its reason, in that order, both as fatal. The entry point then ends the process.
void printFault(const Fault& fault);
