#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <vector>

#include "map/Sketch.h"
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
    std::string out;  // standard output and standard error, one after the other
    std::string err;  // standard error alone
};

inline ToolRun runTool(const std::string& args) {
    ToolRun run;
    std::string errPath = tempPath("tool-stderr");
    std::string command =
        std::string("'") + CUBEARENA_MAP_PATH + "' " + args + " 2>'" + errPath + "'";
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
    std::ifstream err(errPath, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    run.out += run.err;
    return run;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG file decoded by Cairo into RGB; width 0 when it does not decode.
struct DecodedPng {
    int width = 0;
    int height = 0;
    std::string error;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline DecodedPng readPng(const std::string& path) {
    DecodedPng png;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    cairo_status_t status = cairo_surface_status(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        png.error = cairo_status_to_string(status);
    } else if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        png.error = "not an RGB picture";
    } else {
        // Native-endian words 0xAARRGGBB; the pictures are opaque, so nothing is premultiplied.
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        png.width = cairo_image_surface_get_width(surface);
        png.height = cairo_image_surface_get_height(surface);
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                uint32_t word = 0;
                std::memcpy(&word, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
                png.pixels.push_back({uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
            }
        }
    }
    cairo_surface_destroy(surface);
    return png;
}

// Tests that draw in this process free the font caches at the end, as the tool does.
struct DrawingCaches : ::testing::Environment {
    void TearDown() override { releaseDrawingCaches(); }
};
inline ::testing::Environment* const kDrawingCaches =
    ::testing::AddGlobalTestEnvironment(new DrawingCaches);

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
