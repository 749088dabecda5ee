#include "operator/Reasons.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "shell/Console.h"

void printReason(std::string_view text) {
    std::string line = program_invocation_short_name;
    line += ": ";
    line += text;
    printErrorLine(line);
}

void printFatal(std::string_view line, std::string_view reason) {
    printLine(line);
    drainConsole();
    printReason(reason);
    std::exit(1);
}

std::string withErrno(std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    return text;
}
