#include <iostream>
#include <string>
#include <vector>

#include "map/MapTool.h"
#include "map/Sketch.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = runMapTool(args, std::cout, std::cerr);
    releaseDrawingCaches();
    return status;
}
