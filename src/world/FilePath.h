#pragma once

#include <string>

// The folder that holds the running executable, without a trailing separator.
std::string getAppPath();
// getAppPath() + "/Resources/" + name; the name may hold further folders.
std::string getResourcePath(std::string name);
// Where an installed program finds the shipped files: the data folder of its install
// (share/cubearena beside its bin/), then "/" and the name.
std::string getInstalledDataPath(std::string name);
