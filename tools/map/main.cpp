#include <iostream>
#include <string>
#include <vector>

#include "map/MapTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return runMapTool(args, std::cout, std::cerr);
}
