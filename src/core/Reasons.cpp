#include "core/Reasons.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "core/Console.h"

void printReason(std::string_view text, LogPriority priority) {
    std::string line = program_invocation_short_name;
    line += ": ";
    line += text;
    printErrorLine(line, priority);
}

void printFatal(std::string_view line, std::string_view reason) {
    printLine(line, LogPriority::fatal);
    drainConsole();
    printReason(reason, LogPriority::fatal);
    std::exit(1);
}

std::string withErrno(std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    return text;
}
