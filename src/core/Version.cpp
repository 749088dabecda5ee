#include "core/Version.h"

const char* projectVersion() { return CUBEARENA_VERSION; }
