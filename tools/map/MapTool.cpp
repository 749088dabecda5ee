#include "map/MapTool.h"

#include <charconv>
#include <fstream>

#include "map/LevelCheck.h"
#include "map/LevelRender.h"
#include "world/FileLoader.h"
#include "world/MapManager.h"

namespace {

constexpr int kUsage = 2;
constexpr int kMaxCellPixels = 64;

void printUsage(std::ostream& err) {
    err << "usage: cubearena-map check FILE\n"
           "       cubearena-map render FILE OUT.png [--side x|z] [--slice N] [--cell PIXELS]\n"
           "check: loads FILE as the server does and drops a player at each spawn point;\n"
           "       exit 0 when every spawn lands, 1 otherwise\n"
           "render: a top view (or a side view along x or z) as a PNG picture\n";
}

bool parseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int check(const std::string& path, std::ostream& out) {
    CheckReport report = checkLevel(path);
    printCheckReport(report, out);
    return checkExitStatus(report);
}

bool parseRenderOptions(const std::vector<std::string>& args, RenderOptions& options) {
    for (size_t i = 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return false;
        }
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--side" && (value == "x" || value == "z")) {
            options.view = value == "x" ? View::AlongX : View::AlongZ;
        } else if (name == "--slice") {
            if (!parseInt(value, 0, 1 << 30, options.slice)) {
                return false;
            }
        } else if (name == "--cell") {
            if (!parseInt(value, 1, kMaxCellPixels, options.cellPixels)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return options.slice < 0 || options.view != View::Top;
}

int render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    RenderOptions options;
    if (!parseRenderOptions(args, options)) {
        printUsage(err);
        return kUsage;
    }
    const std::string& path = args[1];
    if (!std::ifstream(path).is_open()) {
        out << "Error reading file at: " << path << "\n";
        return 1;
    }
    MapManager map;
    std::string error;
    if (!map.tryInit(fileStringContents(path), error)) {
        out << error << "\n";
        return 1;
    }
    if (options.slice >= (options.view == View::AlongX ? map.columns : map.depth)) {
        err << "the slice lies outside the level\n";
        return kUsage;
    }
    options.title = baseName(path);
    Layout layout = layoutFor(map, options);
    if (layout.width > kMaxPictureSide || layout.height > kMaxPictureSide) {
        out << "the picture would be " << layout.width << " x " << layout.height
            << " pixels, more than " << kMaxPictureSide << " a side\n";
        return 1;
    }
    Canvas canvas = renderLevel(map, options);
    if (!writePng(canvas, args[2], error)) {
        out << "cannot write " << args[2] << ": " << error << "\n";
        return 1;
    }
    out << "wrote " << args[2] << " (" << canvas.width << " x " << canvas.height << ")\n";
    return 0;
}

}  // namespace

int runMapTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 2 && args[0] == "check") {
        return check(args[1], out);
    }
    if (args.size() >= 3 && args[0] == "render") {
        return render(args, out, err);
    }
    printUsage(err);
    return kUsage;
}
