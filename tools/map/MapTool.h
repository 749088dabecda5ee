#pragma once

#include <ostream>
#include <string>
#include <vector>

// The command line of cubearena-map, without the program name. Returns the exit
// status: 0 passed or written, 1 the level fails or cannot be read, 2 usage.
int runMapTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
