#include "world/FileLoader.h"

#include "core/Reasons.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

std::string resourcePath(std::string) { return {}; }

void openFile(std::string path, std::ifstream& stream) {
    errno = 0;
    stream.open(path, std::ios::in);
    if (stream.fail() || stream.bad()) {
        const int error = errno;
        std::cout << "Error reading file at: " << path << std::flush;
        printReasonAfterOpenLine(error != 0 ? withErrno("cannot read " + path, error)
                                            : "cannot read " + path);
        std::exit(1);
    }
}

std::string fileStringContents(std::string path) {
    std::ifstream file;
    openFile(path, file);
    std::string text;
    std::string line;
    while (std::getline(file, line)) text += line;
    return text;
}

std::string fileOneLine(std::string path, int n) {
    std::ifstream file;
    openFile(path, file);
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (!std::getline(file, line)) return {};
    }
    if (!std::getline(file, line)) return {};
    return line;
}

std::vector<std::string> fileVectorStringContents(std::string path) {
    std::ifstream file;
    openFile(path, file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}
