#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/Result.h"

// A picture as a list of shapes in pixel coordinates (x right, y down): what the level
// tool, the replay's picture and the live view's level draw, written out here as an SVG
// with its text kept as text (the tools write PNGs of it through Cairo).

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

enum class Anchor { Start, Middle, End };

struct Shape {
    enum class Kind {
        Rect,   // x, y, w, h: filled with fill and/or outlined inside with stroke
        Disc,   // centre x, y, radius r
        Line,   // from x, y to x2, y2, round ends
        Text,   // at x (by anchor) on the baseline y
        Hatch,  // x, y, w, h covered with lines at 45 degrees, spacing apart
        Group,  // the shapes up to the next GroupEnd form a group named text
        GroupEnd,
    };
    Kind kind = Kind::Rect;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    double r = 0.0;
    bool filled = false;
    Rgb fill{};
    bool stroked = false;
    Rgb stroke{};  // lines, outlines, hatching and text
    double lineWidth = 1.0;
    double opacity = 1.0;
    double spacing = 0.0;
    std::string text{};
    double size = 0.0;  // text: font size in pixels
    bool bold = false;
    Anchor anchor = Anchor::Start;
};

struct Sketch {
    int width = 0;
    int height = 0;
    Rgb background;
    std::vector<Shape> shapes;

    void fillRect(double x, double y, double w, double h, Rgb colour);
    void frameRect(double x, double y, double w, double h, Rgb colour, double lineWidth = 1.0);
    void disc(double x, double y, double r, Rgb fill);
    void line(double x0, double y0, double x1, double y1, double width, Rgb colour,
              double opacity = 1.0);
    void text(double x, double y, const std::string& text, double size, Rgb colour,
              Anchor anchor = Anchor::Start, bool bold = false);
    void hatch(double x, double y, double w, double h, Rgb colour, double spacing,
               double lineWidth);
    void beginGroup(const std::string& name);
    void endGroup();
};

// Says why when the file cannot be written.
Result<> writeSvg(const Sketch& sketch, const std::string& path);
std::string svgText(const Sketch& sketch);
