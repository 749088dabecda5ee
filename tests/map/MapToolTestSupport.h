#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <vector>

#include "map/Canvas.h"
#include "support/Levels.h"
#include "support/TempFiles.h"

// The size of the shipped arena, every spawn point inside it: floor rows 0-2 (top at
// y 192), walls round the edge, a ceiling in row 14.
constexpr int kArenaColumns = 32;
constexpr int kArenaRows = 15;
constexpr int kArenaDepth = 32;

inline bool arenaSolid(int c, int r, int d) {
    bool wall = c == 0 || c == kArenaColumns - 1 || d == 0 || d == kArenaDepth - 1;
    return wall || r <= 2 || r == kArenaRows - 1;
}

inline std::string arenaText(const std::function<bool(int, int, int)>& solid = arenaSolid) {
    return levelText(kArenaColumns, kArenaRows, kArenaDepth, solid);
}

inline std::string writeLevel(const std::string& name, const std::string& text) {
    std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct ToolRun {
    int status = -1;
    std::string out;  // standard output and standard error together
};

inline ToolRun runTool(const std::string& args) {
    ToolRun run;
    std::string command = std::string("'") + CUBEARENA_MAP_PATH + "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.out.append(buffer.data(), n);
    }
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A PNG file decoded by libpng into RGB; width 0 when it does not decode.
struct DecodedPng {
    int width = 0;
    int height = 0;
    std::string error;
    std::vector<uint8_t> pixels;

    Rgb at(int x, int y) const {
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
};

inline DecodedPng readPng(const std::string& path) {
    DecodedPng png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        png.error = image.message;
        return png;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png.error = image.message;
        png_image_free(&image);
        return png;
    }
    png.width = int(image.width);
    png.height = int(image.height);
    png.pixels = std::move(pixels);
    return png;
}

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
