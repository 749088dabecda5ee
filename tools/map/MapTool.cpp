#include "map/MapTool.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "core/CommandLine.h"
#include "map/LevelCheck.h"
#include "map/LevelRender.h"
#include "world/FileLoader.h"
#include "world/MapManager.h"

namespace {

constexpr int kMaxCellPixels = 64;

const CommandLine kMapLine{
    "cubearena-map",
    "usage: cubearena-map check FILE\n"
    "       cubearena-map render FILE OUT.png [--side x|z] [--slice N] [--cell PIXELS]\n",
    "check: loads FILE as the server does and drops a player at each spawn point;\n"
    "       exit 0 when every spawn lands, 1 otherwise\n"
    "render: a top view (or a side view along x or z) as a PNG picture\n"
    "  --side x|z      a side view along x or z instead of the top view\n"
    "  --slice N       with --side: the section through column (x) or depth (z) N alone\n"
    "  --cell PIXELS   pixels per cell, 1 to 64\n"
    "\n"
    "  -h, --help      show this text\n"
    "  --version       show the version\n"
    "exit status: 0 passed or written, 1 the level fails or cannot be read, 2 usage\n"};

bool parseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The server's fatal line for a file it cannot read, then the reason.
int unreadable(const std::string& path, int error, std::ostream& err) {
    err << "Error reading file at: " << path << "\n"
        << kMapLine.program << ": cannot read " << path << ": " << std::strerror(error) << "\n";
    return 1;
}

bool opens(const std::string& path, int& error) {
    errno = 0;
    const bool opened = std::ifstream(path).is_open();
    error = errno;
    return opened;
}

int check(const std::string& path, std::ostream& out, std::ostream& err) {
    int error = 0;
    if (!opens(path, error)) return unreadable(path, error, err);
    CheckReport report = checkLevel(path);
    printCheckReport(report, out);
    return checkExitStatus(report);
}

struct RenderArguments {
    std::string path;
    std::string picture;
    std::string side;
    std::string slice;
    std::string cell;
};

// The option values, or a usage error's text.
std::string renderOptions(const RenderArguments& a, RenderOptions& options) {
    if (!a.side.empty()) {
        if (a.side != "x" && a.side != "z") return "--side takes x or z, not '" + a.side + "'";
        options.view = a.side == "x" ? View::AlongX : View::AlongZ;
    }
    if (!a.slice.empty() && !parseInt(a.slice, 0, 1 << 30, options.slice)) {
        return "--slice takes a column or depth number, not '" + a.slice + "'";
    }
    if (!a.cell.empty() && !parseInt(a.cell, 1, kMaxCellPixels, options.cellPixels)) {
        return "--cell takes 1 to " + std::to_string(kMaxCellPixels) + " pixels, not '" + a.cell +
               "'";
    }
    if (options.slice >= 0 && options.view == View::Top) return "--slice needs --side x or z";
    return {};
}

int render(const RenderArguments& a, std::ostream& out, std::ostream& err) {
    RenderOptions options;
    const std::string wrong = renderOptions(a, options);
    if (!wrong.empty()) return usageError(kMapLine, wrong, err);
    int error = 0;
    if (!opens(a.path, error)) return unreadable(a.path, error, err);
    MapManager map;
    std::string refusal;
    if (!map.tryInit(fileStringContents(a.path), refusal)) {
        err << refusal << "\n";
        return 1;
    }
    if (options.slice >= (options.view == View::AlongX ? map.columns : map.depth)) {
        return usageError(kMapLine, "the slice lies outside the level", err);
    }
    options.title = baseName(a.path);
    Layout layout = layoutFor(map, options);
    if (layout.width > kMaxPictureSide || layout.height > kMaxPictureSide) {
        err << "the picture would be " << layout.width << " x " << layout.height
            << " pixels, more than " << kMaxPictureSide << " a side\n";
        return 1;
    }
    Canvas canvas = renderLevel(map, options);
    if (!writePng(canvas, a.picture, refusal)) {
        err << "cannot write " << a.picture << ": " << refusal << "\n";
        return 1;
    }
    out << "wrote " << a.picture << " (" << canvas.width << " x " << canvas.height << ")\n";
    return 0;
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
    renderCommand->add_option("FILE", drawn.path)->required();
    renderCommand->add_option("OUT.png", drawn.picture)->required();
    renderCommand->add_option("--side", drawn.side);
    renderCommand->add_option("--slice", drawn.slice);
    renderCommand->add_option("--cell", drawn.cell);
    const bool namesACommand = !args.empty() && !args[0].empty() && args[0][0] != '-';
    if (namesACommand && args[0] != "check" && args[0] != "render") {
        return usageError(kMapLine,
                          "unknown command " + args[0] + "; the commands are check and render", err);
    }
    ParseResult parsed = parseArguments(app, args);
    if (parsed.outcome == ParseOutcome::error && !namesACommand && app.get_subcommands().empty()) {
        parsed.error = "a command is needed: check or render";
    }
    if (parsed.outcome != ParseOutcome::run) return finishParse(parsed, kMapLine, out, err);
    if (checkCommand->parsed()) return check(checked, out, err);
    return render(drawn, out, err);
}
