#pragma once

#include <string>

// The project's version, as --version prints it.
const char* projectVersion();
// The version of the program that writes journals, for people comparing a replay.
std::string programVersion();
