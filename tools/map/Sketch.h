#pragma once

#include <string>

#include "net/Result.h"
#include "world/Sketch.h"

// The level tool's pictures through Cairo: text measured as Cairo draws it, PNG files.

// Text is set in DejaVu Sans; these measure it as Cairo draws it.
struct FontMetrics {
    double ascent = 0.0;
    double descent = 0.0;
};
FontMetrics fontMetrics(double size, bool bold = false);
double textWidth(const std::string& text, double size, bool bold = false);
// Frees Cairo's and the font library's caches at the end of a run, when no Cairo object
// is left, so a leak checker sees only our own allocations.
void releaseDrawingCaches();

// False with the reason when the file cannot be written.
Result<> writePng(const Sketch& sketch, const std::string& path);
