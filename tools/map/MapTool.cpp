#include "map/MapTool.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "map/LevelCheck.h"
#include "map/LevelLayout.h"
#include "map/LevelRender.h"
#include "world/MapManager.h"

namespace {

constexpr int kUsage = 2;
constexpr int kMaxCellPixels = 64;
constexpr const char* kProgram = "cubearena-map: ";

void printUsage(std::ostream& err) {
    err << "usage: cubearena-map check FILE\n"
           "       cubearena-map render FILE OUT [--format png|svg] [--side x|z] [--slice N]"
           " [--cell PIXELS]\n"
           "       cubearena-map build LAYOUT OUT\n"
           "check: loads FILE as the server does and drops a player at each spawn point;\n"
           "       exit 0 when every spawn lands, 1 otherwise\n"
           "render: a top view (or a side view along x or z) as a PNG or SVG picture, the\n"
           "       format from --format or from OUT's name; warns and exits as check does\n"
           "build: writes the level drawn in LAYOUT to OUT, then checks it\n";
}

int usageError(std::ostream& err, const std::string& fault) {
    err << kProgram << fault << "\n";
    printUsage(err);
    return kUsage;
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

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int check(const std::string& path, std::ostream& out) {
    CheckReport report = checkLevel(path);
    printCheckReport(report, out);
    return checkExitStatus(report);
}

enum class Format { FromName, Png, Svg };

struct RenderCommand {
    std::string level;
    std::string picture;
    Format format = Format::FromName;
    RenderOptions options;
};

// Empty when the options are good, else what is wrong with them.
std::string parseRenderOptions(const std::vector<std::string>& args, RenderCommand& command) {
    command.level = args[1];
    command.picture = args[2];
    bool sliced = false;
    for (size_t i = 3; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (name != "--side" && name != "--slice" && name != "--cell" && name != "--format") {
            return "unknown option \"" + name + "\"";
        }
        if (i + 1 >= args.size()) {
            return name + " needs a value";
        }
        const std::string& value = args[i + 1];
        RenderOptions& options = command.options;
        if (name == "--side") {
            if (value != "x" && value != "z") {
                return "--side takes x or z, not \"" + value + "\"";
            }
            options.view = value == "x" ? View::AlongX : View::AlongZ;
        } else if (name == "--slice") {
            if (!parseInt(value, 0, 1 << 30, options.slice)) {
                return "--slice takes a cell index from 0, not \"" + value + "\"";
            }
            sliced = true;
        } else if (name == "--cell") {
            if (!parseInt(value, 1, kMaxCellPixels, options.cellPixels)) {
                return "--cell takes pixels per cell from 1 to " + std::to_string(kMaxCellPixels) +
                       ", not \"" + value + "\"";
            }
        } else if (value == "png" || value == "svg") {
            command.format = value == "png" ? Format::Png : Format::Svg;
        } else {
            return "--format takes png or svg, not \"" + value + "\"";
        }
    }
    if (sliced && command.options.view == View::Top) {
        return "--slice cuts a side view: give --side x or --side z with it";
    }
    if (command.format == Format::FromName) {
        if (endsWith(command.picture, ".png")) {
            command.format = Format::Png;
        } else if (endsWith(command.picture, ".svg")) {
            command.format = Format::Svg;
        } else {
            return "cannot tell the picture's format from \"" + command.picture +
                   "\": name it .png or .svg, or give --format";
        }
    }
    return "";
}

int render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    RenderCommand command;
    std::string fault = parseRenderOptions(args, command);
    if (!fault.empty()) {
        return usageError(err, fault);
    }
    MapManager map;
    CheckReport report = checkLevel(command.level, map);
    if (!report.loaded) {
        printCheckWarnings(report, err);
        return 1;
    }
    std::string error;
    RenderOptions& options = command.options;
    if (options.view != View::Top) {
        int count = options.view == View::AlongX ? map.columns : map.depth;
        if (options.slice >= count) {
            return usageError(err, "--slice " + std::to_string(options.slice) +
                                       " lies outside the level: " +
                                       (options.view == View::AlongX ? "columns" : "depths") +
                                       " run from 0 to " + std::to_string(count - 1));
        }
    }
    options.title = baseName(command.level);
    Layout layout = layoutFor(map, report, options);
    if (layout.width > kMaxPictureSide || layout.height > kMaxPictureSide) {
        err << "the picture would be " << layout.width << " x " << layout.height
            << " pixels, more than " << kMaxPictureSide << " a side\n";
        return 1;
    }
    Sketch sketch = renderLevel(map, report, options);
    bool written = command.format == Format::Png ? writePng(sketch, command.picture, error)
                                                 : writeSvg(sketch, command.picture, error);
    if (!written) {
        err << "cannot write " << command.picture << ": " << error << "\n";
        return 1;
    }
    out << "wrote " << command.picture << " (" << sketch.width << " x " << sketch.height << ")\n";
    printCheckWarnings(report, err);
    return checkExitStatus(report);
}

int build(const std::string& layoutPath, const std::string& levelPath, std::ostream& out,
          std::ostream& err) {
    std::ifstream in(layoutPath, std::ios::binary);
    if (!in.is_open()) {
        err << "cannot read " << layoutPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    LevelCells level;
    LayoutError error;
    if (!parseLayout(text.str(), level, error)) {
        err << layoutPath << ":";
        if (error.line > 0) {
            err << error.line << ":";
        }
        if (error.column > 0) {
            err << error.column << ":";
        }
        err << " " << error.message << "\n";
        return 1;
    }
    std::ofstream file(levelPath, std::ios::binary);
    if (file.is_open()) {
        file << levelFileText(level);
        file.close();
    }
    if (!file) {
        err << "cannot write " << levelPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    out << "wrote " << levelPath << " from " << layoutPath << "\n";
    return check(levelPath, out);
}

}  // namespace

int runMapTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        return usageError(err, "no command: check, render or build");
    }
    const std::string& command = args[0];
    if (command == "check" && args.size() == 2) {
        return check(args[1], out);
    }
    if (command == "render" && args.size() >= 3) {
        return render(args, out, err);
    }
    if (command == "build" && args.size() == 3) {
        return build(args[1], args[2], out, err);
    }
    if (command == "check" || command == "render" || command == "build") {
        return usageError(err, "wrong number of arguments for " + command);
    }
    return usageError(err, "unknown command \"" + command + "\": check, render or build");
}
