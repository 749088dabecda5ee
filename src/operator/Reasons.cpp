#include "operator/Reasons.h"

#include <errno.h>

#include "shell/Console.h"

void printReason(std::string_view text, LogPriority priority) {
    std::string line = program_invocation_short_name;
    line += ": ";
    line += text;
    printErrorLine(line, priority);
}

void printFault(const Fault& fault) {
    printLine(fault.line, LogPriority::fatal);
    drainConsole();
    if (!fault.reason.empty()) printReason(fault.reason, LogPriority::fatal);
}
