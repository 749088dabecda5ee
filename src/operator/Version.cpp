#include "operator/Version.h"

const char* projectVersion() { return CUBEARENA_VERSION; }
