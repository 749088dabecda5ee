#include "operator/Version.h"

const char* projectVersion() { return CUBEARENA_VERSION; }

std::string programVersion() { return std::string("cubearena ") + projectVersion(); }
