#include "core/Reasons.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool outputAndErrorShareAFile() {
    struct stat out {};
    struct stat err {};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void writeReason(std::string_view lead, std::string_view text) {
    std::string line(lead);
    line += program_invocation_short_name;
    line += ": ";
    line += text;
    line += '\n';
    std::fflush(stdout);  // after the fatal line, never before it
    flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

}  // namespace

void printReason(std::string_view text) { writeReason("", text); }

void printReasonAfterOpenLine(std::string_view text) {
    writeReason(outputAndErrorShareAFile() ? "\n" : "", text);
}

std::string withErrno(std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    return text;
}
