#include "world/FilePath.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#else
#include <unistd.h>

#include <climits>
#endif

namespace {

std::string executablePath() {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    return std::string(buffer.data());
#else
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
#endif
}

}  // namespace

std::string getAppPath() {
    const std::string exe = executablePath();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash);
}

std::string getResourcePath(std::string name) { return getAppPath() + "/Resources/" + name; }

std::string getInstalledDataPath(std::string name) {
    return getAppPath() + "/" + CUBEARENA_DATA_FROM_BIN + "/" + name;
}
