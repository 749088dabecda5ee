#pragma once

#include <string>
#include <vector>

#include "map/LevelCheck.h"
#include "map/Sketch.h"
#include "math/Vector.h"
#include "world/TopView.h"

struct MapManager;

// `cubearena-map render`: a picture of the level. The top view colours each cell
// column by the floor a player would land on there; a side view looks along x or z.

enum class View {
    Top,
    AlongX,  // depth (z) across, height (y) up
    AlongZ,  // columns (x) across, height (y) up
};

struct RenderOptions {
    View view = View::Top;
    int slice = -1;      // side views: only this column (x) or depth (z) index; -1 for all
    int cellPixels = 0;  // 0 picks a size from the grid
    std::string title;   // the first line of the picture, usually the file name
};

// Where the grid sits in the picture: `across` x `down` cells of `cell` pixels.
struct Layout {
    View view = View::Top;
    int cell = 0;
    double fontSize = 0.0;  // text grows with the cells
    int left = 0;
    int top = 0;
    int across = 0;
    int down = 0;
    int rows = 0;  // the level's row count, for side views that put y up
    int width = 0;
    int height = 0;
};

// Sizes that follow the text, which follows the cells: what a drawing over the level's
// picture uses to match it.
struct Metrics {
    double font = 0.0;
    double title = 0.0;
    double label = 0.0;  // spawn row numbers
    int pad = 0;
    int line = 0;    // one legend or title line
    int swatch = 0;  // a legend swatch's side
};
Metrics metricsFor(double fontSize);

// Pictures stay below this many pixels a side; a larger one is not drawn.
constexpr int kMaxPictureSide = 16384;

// `report` is the check of this map: the picture shows where its spawns land and where
// it found open sky.
Layout layoutFor(MapManager& map, const CheckReport& report, const RenderOptions& options);
// The picture point of a world point, in pixels (fractions kept).
void worldToPixel(const Layout& layout, vec3 point, float& x, float& y);

constexpr Rgb kSpawnColour{255, 255, 255};  // the disc of a spawn marker
constexpr Rgb kBadSpawnColour{255, 60, 200};  // ... of one where a player does not land
constexpr Rgb kLookColour{214, 32, 40};     // its look arrow
constexpr Rgb kSkyColour{214, 230, 246};    // side views: empty space
constexpr Rgb kSolidColour{72, 80, 92};      // sections: a solid cell
constexpr Rgb kOpenSkyColour{24, 24, 28};    // the hatching over a place with no roof

// Where each spawn point shows in a view.
struct SpawnMark {
    int row = 0;
    vec3 position;
    vec3 direction;
    vec3 landing;  // where a player dropped there comes to rest (or stops)
    bool lands = false;
    bool outside = false;  // beyond the level's box: listed in the legend, not drawn
    bool shown = false;    // drawn in this view (sections show only their own slice)
};
std::vector<SpawnMark> spawnMarks(MapManager& map, const CheckReport& report,
                                  const RenderOptions& options);

// The map is not changed; the spawn points come from the player code.
Sketch renderLevel(MapManager& map, const CheckReport& report, const RenderOptions& options);
