#include "map/MapTool.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "operator/CommandLine.h"
#include "map/LevelCheck.h"
#include "map/LevelLayout.h"
#include "map/LevelRender.h"
#include "world/MapManager.h"

namespace {

constexpr int kMaxCellPixels = 64;

const CommandLine kMapLine{
    "cubearena-map",
    "usage: cubearena-map check FILE\n"
    "       cubearena-map render FILE OUT [--format png|svg] [--side x|z] [--slice N]"
    " [--cell PIXELS]\n"
    "       cubearena-map build LAYOUT OUT\n",
    "check: loads FILE as the server does and drops a player at each spawn point;\n"
    "       exit 0 when every spawn lands, 1 otherwise\n"
    "render: a top view (or a side view along x or z) as a PNG or SVG picture, the\n"
    "       format from --format or from OUT's name; warns and exits as check does\n"
    "build: writes the level drawn in LAYOUT to OUT, then checks it\n"
    "-h, --help shows this text, --version the version; exit status 2 for a wrong\n"
    "command line\n"};

// The tool runs as a whole here, the check of a slice after its level loaded, so a bad
// command line is printed where it is found.
int usageError(std::ostream& err, const std::string& fault) {
    err << usageFault(kMapLine, fault).reason << std::flush;
    return kUsageExitStatus;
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

// The server's fatal line for a file that cannot be read, then the reason.
int unreadable(const Fault& fault, std::ostream& err) {
    err << fault.line << "\n" << kMapLine.program << ": " << fault.reason << "\n";
    return 1;
}

int check(const std::string& path, std::ostream& out, std::ostream& err) {
    CheckReport report = checkLevel(path);
    if (!report.opened) return unreadable(report.readFault, err);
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

// What the command line gave render, as the options library collected it.
struct RenderArguments {
    std::string level;
    std::string picture;
    std::string side;
    std::string slice;
    std::string cell;
    std::string format;
};

// The command the options ask for, or what is wrong with them.
Result<RenderCommand> parseRenderOptions(const RenderArguments& args) {
    RenderCommand command;
    command.level = args.level;
    command.picture = args.picture;
    RenderOptions& options = command.options;
    if (!args.side.empty()) {
        if (args.side != "x" && args.side != "z") {
            return Fault{{}, "--side takes x or z, not \"" + args.side + "\""};
        }
        options.view = args.side == "x" ? View::AlongX : View::AlongZ;
    }
    const bool sliced = !args.slice.empty();
    if (sliced && !parseInt(args.slice, 0, 1 << 30, options.slice)) {
        return Fault{{}, "--slice takes a cell index from 0, not \"" + args.slice + "\""};
    }
    if (!args.cell.empty() && !parseInt(args.cell, 1, kMaxCellPixels, options.cellPixels)) {
        return Fault{{}, "--cell takes pixels per cell from 1 to " +
                             std::to_string(kMaxCellPixels) + ", not \"" + args.cell + "\""};
    }
    if (!args.format.empty()) {
        if (args.format != "png" && args.format != "svg") {
            return Fault{{}, "--format takes png or svg, not \"" + args.format + "\""};
        }
        command.format = args.format == "png" ? Format::Png : Format::Svg;
    }
    if (sliced && command.options.view == View::Top) {
        return Fault{{}, "--slice cuts a side view: give --side x or --side z with it"};
    }
    if (command.format == Format::FromName) {
        if (endsWith(command.picture, ".png")) {
            command.format = Format::Png;
        } else if (endsWith(command.picture, ".svg")) {
            command.format = Format::Svg;
        } else {
            return Fault{{}, "cannot tell the picture's format from \"" + command.picture +
                                 "\": name it .png or .svg, or give --format"};
        }
    }
    return command;
}

int render(const RenderArguments& args, std::ostream& out, std::ostream& err) {
    Result<RenderCommand> parsed = parseRenderOptions(args);
    if (!parsed) return usageError(err, parsed.fault->reason);
    RenderCommand& command = parsed.value;
    MapManager map;
    CheckReport report = checkLevel(command.level, map);
    if (!report.opened) return unreadable(report.readFault, err);
    if (!report.loaded) {
        printCheckWarnings(report, err);
        return 1;
    }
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
    const Result<> written = command.format == Format::Png ? writePng(sketch, command.picture)
                                                           : writeSvg(sketch, command.picture);
    if (!written) {
        err << "cannot write " << command.picture << ": " << written.fault->reason << "\n";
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
    return check(levelPath, out, err);
}

}  // namespace

int runMapTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app;
    configureApp(app, kMapLine);
    app.require_subcommand(1);
    std::string checked;
    CLI::App* checkCommand = app.add_subcommand("check");
    checkCommand->add_option("FILE", checked)->required();
    RenderArguments drawn;
    CLI::App* renderCommand = app.add_subcommand("render");
    renderCommand->add_option("FILE", drawn.level)->required();
    renderCommand->add_option("OUT", drawn.picture)->required();
    renderCommand->add_option("--side", drawn.side);
    renderCommand->add_option("--slice", drawn.slice);
    renderCommand->add_option("--cell", drawn.cell);
    renderCommand->add_option("--format", drawn.format);
    std::string layout;
    std::string built;
    CLI::App* buildCommand = app.add_subcommand("build");
    buildCommand->add_option("LAYOUT", layout)->required();
    buildCommand->add_option("OUT", built)->required();

    const bool namesACommand = !args.empty() && !args[0].empty() && args[0][0] != '-';
    const bool known = namesACommand && (args[0] == "check" || args[0] == "render" ||
                                         args[0] == "build");
    if (namesACommand && !known) {
        return usageError(err, "unknown command \"" + args[0] + "\": check, render or build");
    }
    ParseResult parsed = parseArguments(app, args);
    if (parsed.outcome == ParseOutcome::error && parsed.error == "A subcommand is required") {
        parsed.error = "no command: check, render or build";
    }
    if (parsed.outcome != ParseOutcome::run) {
        return *stopsHere(unlessRun<bool>(parsed, kMapLine), out, err);
    }
    if (checkCommand->parsed()) return check(checked, out, err);
    if (renderCommand->parsed()) return render(drawn, out, err);
    return build(layout, built, out, err);
}
