#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture with the few drawing steps the level pictures need.

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel

    Canvas(int width, int height, Rgb fill);

    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb colour);  // outside the picture: nothing
    void fillRect(int x, int y, int w, int h, Rgb colour);
    void frameRect(int x, int y, int w, int h, Rgb colour);
    void fillDisc(float cx, float cy, float radius, Rgb colour);
    void line(float x0, float y0, float x1, float y1, float thickness, Rgb colour);
};

// A 5 x 7 font of digits, capitals and a little punctuation; lower case is drawn as
// capitals and anything else as '?'. Each glyph advances 6 columns times the scale.
int textWidth(const std::string& text, int scale);
constexpr int kGlyphHeight = 7;
void drawText(Canvas& canvas, int x, int y, const std::string& text, int scale, Rgb colour);

// Written with libpng; false with libpng's message when the file cannot be written.
bool writePng(const Canvas& canvas, const std::string& path, std::string& error);
