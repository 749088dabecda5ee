#include "map/Sketch.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>

namespace {

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoDeleter>;

constexpr const char* kFontFamily = "DejaVu Sans";

void selectFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measuring needs a context; one small one serves until the caches are released.
CairoContext& measuring() {
    static CairoContext cr;
    return cr;
}

cairo_t* measuringContext() {
    CairoContext& cr = measuring();
    if (cr == nullptr) {
        CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
        cr.reset(cairo_create(surface.get()));
    }
    return cr.get();
}

void setColour(cairo_t* cr, Rgb c, double opacity = 1.0) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, opacity);
}

void paintRect(cairo_t* cr, const Shape& s) {
    if (s.filled) {
        setColour(cr, s.fill, s.opacity);
        cairo_rectangle(cr, s.x, s.y, s.w, s.h);
        cairo_fill(cr);
    }
    if (s.stroked) {
        // The outline lies inside the box, so a one-pixel frame covers whole pixels.
        double inset = s.lineWidth / 2.0;
        setColour(cr, s.stroke, s.opacity);
        cairo_set_line_width(cr, s.lineWidth);
        cairo_rectangle(cr, s.x + inset, s.y + inset, s.w - s.lineWidth, s.h - s.lineWidth);
        cairo_stroke(cr);
    }
}

// Lines along x + y = k * spacing, the same family in every hatched box, so neighbouring
// boxes join up.
void paintHatch(cairo_t* cr, const Shape& s) {
    cairo_save(cr);
    cairo_rectangle(cr, s.x, s.y, s.w, s.h);
    cairo_clip(cr);
    setColour(cr, s.stroke, s.opacity);
    cairo_set_line_width(cr, s.lineWidth);
    double first = std::floor((s.x + s.y) / s.spacing) * s.spacing;
    for (double k = first; k <= s.x + s.w + s.y + s.h + s.spacing; k += s.spacing) {
        cairo_move_to(cr, s.x - s.spacing, k - s.x + s.spacing);
        cairo_line_to(cr, k - s.y + s.spacing, s.y - s.spacing);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void paintText(cairo_t* cr, const Shape& s) {
    selectFont(cr, s.size, s.bold);
    double x = s.x;
    if (s.anchor != Anchor::Start) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, s.text.c_str(), &extents);
        x -= s.anchor == Anchor::Middle ? extents.x_advance / 2.0 : extents.x_advance;
    }
    setColour(cr, s.stroke, s.opacity);
    cairo_move_to(cr, x, s.y);
    cairo_show_text(cr, s.text.c_str());
    cairo_new_path(cr);
}

void paint(cairo_t* cr, const Sketch& sketch) {
    setColour(cr, sketch.background);
    cairo_paint(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const Shape& s : sketch.shapes) {
        switch (s.kind) {
        case Shape::Kind::Rect:
            paintRect(cr, s);
            break;
        case Shape::Kind::Disc:
            setColour(cr, s.fill, s.opacity);
            cairo_arc(cr, s.x, s.y, s.r, 0.0, 2.0 * std::numbers::pi);
            cairo_fill(cr);
            break;
        case Shape::Kind::Line:
            setColour(cr, s.stroke, s.opacity);
            cairo_set_line_width(cr, s.lineWidth);
            cairo_move_to(cr, s.x, s.y);
            cairo_line_to(cr, s.x2, s.y2);
            cairo_stroke(cr);
            break;
        case Shape::Kind::Text:
            paintText(cr, s);
            break;
        case Shape::Kind::Hatch:
            paintHatch(cr, s);
            break;
        case Shape::Kind::Group:
        case Shape::Kind::GroupEnd:
            break;
        }
    }
}

}  // namespace

FontMetrics fontMetrics(double size, bool bold) {
    cairo_t* cr = measuringContext();
    selectFont(cr, size, bold);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    return {extents.ascent, extents.descent};
}

double textWidth(const std::string& text, double size, bool bold) {
    cairo_t* cr = measuringContext();
    selectFont(cr, size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

void releaseDrawingCaches() {
    measuring().reset();
    cairo_debug_reset_static_data();
    FcFini();
}

namespace {

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    auto* file = static_cast<std::ofstream*>(closure);
    file->write(reinterpret_cast<const char*>(data), std::streamsize(length));
    return *file ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

Result<> writePng(const Sketch& sketch, const std::string& path) {
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, sketch.width,
                                                    sketch.height));
    CairoContext cr(cairo_create(surface.get()));
    paint(cr.get(), sketch);
    cairo_surface_flush(surface.get());
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        return Fault{{}, cairo_status_to_string(status)};
    }
    // Written through our own stream, so a failure comes with the system's reason.
    std::ofstream file(path, std::ios::binary);
    if (file.is_open()) {
        status = cairo_surface_write_to_png_stream(surface.get(), writeToFile, &file);
        file.close();
    }
    if (!file) {
        return Fault{{}, std::strerror(errno)};
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        return Fault{{}, cairo_status_to_string(status)};
    }
    return {};
}
