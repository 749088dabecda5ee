#include "replay/MatchPicture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "map/LevelCheck.h"
#include "map/LevelRender.h"
#include "world/MapManager.h"

namespace {

// Strong colours that the floor ramp (blue to orange), the walls and the spawn markers
// do not use.
constexpr std::array<Rgb, 8> kPalette{{{0, 150, 60},
                                       {130, 40, 210},
                                       {0, 175, 200},
                                       {235, 190, 0},
                                       {120, 70, 20},
                                       {255, 110, 180},
                                       {90, 110, 0},
                                       {20, 20, 120}}};
constexpr Rgb kCasing{255, 255, 255};

struct Pixel {
    float x = 0.0f;
    float y = 0.0f;
};

Pixel pixelOf(const Layout& layout, vec3 point) {
    Pixel p;
    worldToPixel(layout, point, p.x, p.y);
    return p;
}

// Pieces of trail as lines, leaving out points within a pixel of the last one drawn.
void drawTrail(Sketch& sketch, const Layout& layout, const std::vector<vec3>& piece, double width,
               Rgb colour) {
    if (piece.empty()) return;
    Pixel from = pixelOf(layout, piece.front());
    sketch.disc(from.x, from.y, width / 2.0, colour);
    for (size_t i = 1; i < piece.size(); ++i) {
        const Pixel to = pixelOf(layout, piece[i]);
        if (std::hypot(to.x - from.x, to.y - from.y) < 1.0f && i + 1 < piece.size()) continue;
        sketch.line(from.x, from.y, to.x, to.y, width, colour);
        from = to;
    }
}

void drawSoakMark(Sketch& sketch, double x, double y, double radius) {
    sketch.disc(x, y, radius + 1.5, kCasing);
    sketch.disc(x, y, radius, kSoakColour);
}

std::string participantLabel(const MatchRecord::Participant& p) {
    return std::string("player ") + p.id + " " + p.name + ": " + std::to_string(p.points) +
           (p.points == 1 || p.points == -1 ? " point" : " points") + (p.present ? "" : " (left)");
}

}  // namespace

Rgb participantColour(size_t n) { return kPalette[n % kPalette.size()]; }

Sketch matchPicture(MapManager& map, const MatchRecord& record, const std::string& title) {
    const CheckReport report = checkLoadedLevel(map);
    RenderOptions options;
    options.view = View::Top;
    options.title = title;
    const Layout layout = layoutFor(map, report, options);
    const Metrics m = metricsFor(layout.fontSize);
    Sketch sketch = renderLevel(map, report, options);
    // At least three pixels, so the pixel under a trail point is wholly the trail's.
    const double trailWidth = std::max(3.0, layout.cell / 8.0);
    const double markRadius = std::max(3.0, layout.cell / 5.0);

    sketch.beginGroup("trails");
    for (size_t n = 0; n < record.participants.size(); ++n) {
        for (const std::vector<vec3>& piece : record.participants[n].trail) {
            drawTrail(sketch, layout, piece, trailWidth + 2.0, kCasing);
            drawTrail(sketch, layout, piece, trailWidth, participantColour(n));
        }
    }
    sketch.endGroup();

    sketch.beginGroup("soaks");
    for (const MatchRecord::Event& e : record.events) {
        if (e.kind != GameEvent::Kind::soak) continue;
        const Pixel from = pixelOf(layout, e.position);
        const Pixel to = pixelOf(layout, e.targetPosition);
        sketch.line(from.x, from.y, to.x, to.y, 1.5, participantColour(e.who), 0.9);
    }
    for (const MatchRecord::Event& e : record.events) {
        if (e.kind != GameEvent::Kind::soak) continue;
        const Pixel to = pixelOf(layout, e.targetPosition);
        drawSoakMark(sketch, to.x, to.y, markRadius);
    }
    sketch.endGroup();

    // The legend goes below the level's picture, one line a player and one for the marks.
    sketch.beginGroup("match legend");
    const FontMetrics font = fontMetrics(m.font);
    const double sw = m.swatch;
    double y = sketch.height;
    double widest = 0.0;
    const auto entry = [&](const std::string& label) {
        const double x = m.pad + sw * 2.2;
        sketch.text(x, y + sw / 2.0 + (font.ascent - font.descent) / 2.0, label, m.font, kInk);
        widest = std::max(widest, x + textWidth(label, m.font));
        y += m.line;
    };
    for (size_t n = 0; n < record.participants.size(); ++n) {
        const double middle = y + sw / 2.0;
        sketch.line(m.pad, middle, m.pad + sw * 1.7, middle, trailWidth, participantColour(n));
        entry(participantLabel(record.participants[n]));
    }
    const double middle = y + sw / 2.0;
    sketch.line(m.pad, middle, m.pad + sw * 1.7, middle, 1.5, kInk);
    drawSoakMark(sketch, m.pad + sw * 1.7, middle, sw / 3.0);
    entry("soak: from the shooter to where the target stood (" + std::to_string(record.soaks) +
          ")");
    sketch.endGroup();
    sketch.height = static_cast<int>(std::ceil(y)) + m.pad;
    sketch.width = std::max(sketch.width, static_cast<int>(std::ceil(widest)) + m.pad);
    return sketch;
}

Result<> renderMatch(MapManager& map, const MatchRecord& record, const std::string& title,
                     const std::string& path) {
    return writePng(matchPicture(map, record, title), path);
}
