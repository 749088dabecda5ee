#pragma once

#include <string>

// The folder that holds the running executable, without a trailing separator.
std::string getAppPath();
// getAppPath() + "/Resources/" + name; the name may hold further folders.
std::string getResourcePath(std::string name);
