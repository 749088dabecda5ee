#include "world/Sketch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

void Sketch::fillRect(double x, double y, double w, double h, Rgb colour) {
    shapes.push_back({.kind = Shape::Kind::Rect, .x = x, .y = y, .w = w, .h = h, .filled = true,
                      .fill = colour});
}

void Sketch::frameRect(double x, double y, double w, double h, Rgb colour, double lineWidth) {
    shapes.push_back({.kind = Shape::Kind::Rect, .x = x, .y = y, .w = w, .h = h, .stroked = true,
                      .stroke = colour, .lineWidth = lineWidth});
}

void Sketch::disc(double x, double y, double r, Rgb fill) {
    shapes.push_back(
        {.kind = Shape::Kind::Disc, .x = x, .y = y, .r = r, .filled = true, .fill = fill});
}

void Sketch::line(double x0, double y0, double x1, double y1, double width, Rgb colour,
                  double opacity) {
    shapes.push_back({.kind = Shape::Kind::Line, .x = x0, .y = y0, .x2 = x1, .y2 = y1,
                      .stroked = true, .stroke = colour, .lineWidth = width, .opacity = opacity});
}

void Sketch::text(double x, double y, const std::string& text, double size, Rgb colour,
                  Anchor anchor, bool bold) {
    shapes.push_back({.kind = Shape::Kind::Text, .x = x, .y = y, .stroke = colour, .text = text,
                      .size = size, .bold = bold, .anchor = anchor});
}

void Sketch::hatch(double x, double y, double w, double h, Rgb colour, double spacing,
                   double lineWidth) {
    shapes.push_back({.kind = Shape::Kind::Hatch, .x = x, .y = y, .w = w, .h = h,
                      .stroke = colour, .lineWidth = lineWidth, .spacing = spacing});
}

void Sketch::beginGroup(const std::string& name) {
    shapes.push_back({.kind = Shape::Kind::Group, .text = name});
}

void Sketch::endGroup() { shapes.push_back({.kind = Shape::Kind::GroupEnd}); }

namespace {

std::string hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML at all.
            out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        }
    }
    return out;
}

const char* anchorName(Anchor anchor) {
    switch (anchor) {
    case Anchor::Start:
        return "start";
    case Anchor::Middle:
        return "middle";
    case Anchor::End:
        return "end";
    }
    return "start";
}

std::string opacity(const Shape& s, const char* attribute) {
    if (s.opacity >= 1.0) {
        return "";
    }
    std::ostringstream out;
    out << ' ' << attribute << "=\"" << s.opacity << '"';
    return out.str();
}

// A hatch is a pattern in user space: lines along x + y = k * spacing, as Cairo draws them.
using HatchStyle = std::tuple<uint8_t, uint8_t, uint8_t, double, double>;

HatchStyle styleOf(const Shape& s) {
    return {s.stroke.r, s.stroke.g, s.stroke.b, s.spacing, s.lineWidth};
}

void writeHatchPatterns(std::ostream& out, const Sketch& sketch,
                        std::map<HatchStyle, int>& patterns) {
    for (const Shape& s : sketch.shapes) {
        if (s.kind != Shape::Kind::Hatch || patterns.count(styleOf(s)) > 0) {
            continue;
        }
        int id = int(patterns.size());
        patterns[styleOf(s)] = id;
        double d = s.spacing;
        out << "<pattern id=\"hatch" << id << "\" patternUnits=\"userSpaceOnUse\" width=\"" << d
            << "\" height=\"" << d << "\"><path d=\"M0," << d << " L" << d << ",0 M" << -d / 4
            << "," << d / 4 << " L" << d / 4 << "," << -d / 4 << " M" << 3 * d / 4 << ","
            << 5 * d / 4 << " L" << 5 * d / 4 << "," << 3 * d / 4 << "\" stroke=\""
            << hex(s.stroke) << "\" stroke-width=\"" << s.lineWidth << "\"/></pattern>\n";
    }
}

void writeShape(std::ostream& out, const Shape& s, const std::map<HatchStyle, int>& patterns) {
    switch (s.kind) {
    case Shape::Kind::Rect: {
        double inset = s.stroked ? s.lineWidth / 2.0 : 0.0;
        out << "<rect x=\"" << s.x + inset << "\" y=\"" << s.y + inset << "\" width=\""
            << s.w - 2 * inset << "\" height=\"" << s.h - 2 * inset << "\" fill=\""
            << (s.filled ? hex(s.fill) : "none") << '"';
        if (s.stroked) {
            out << " stroke=\"" << hex(s.stroke) << "\" stroke-width=\"" << s.lineWidth << '"';
        }
        out << opacity(s, "opacity") << "/>\n";
        return;
    }
    case Shape::Kind::Disc:
        out << "<circle cx=\"" << s.x << "\" cy=\"" << s.y << "\" r=\"" << s.r << "\" fill=\""
            << hex(s.fill) << '"' << opacity(s, "opacity") << "/>\n";
        return;
    case Shape::Kind::Line:
        out << "<line x1=\"" << s.x << "\" y1=\"" << s.y << "\" x2=\"" << s.x2 << "\" y2=\""
            << s.y2 << "\" stroke=\"" << hex(s.stroke) << "\" stroke-width=\"" << s.lineWidth
            << "\" stroke-linecap=\"round\"" << opacity(s, "stroke-opacity") << "/>\n";
        return;
    case Shape::Kind::Text:
        out << "<text x=\"" << s.x << "\" y=\"" << s.y << "\" font-size=\"" << s.size << '"';
        if (s.bold) {
            out << " font-weight=\"bold\"";
        }
        if (s.anchor != Anchor::Start) {
            out << " text-anchor=\"" << anchorName(s.anchor) << '"';
        }
        out << " fill=\"" << hex(s.stroke) << "\">" << escaped(s.text) << "</text>\n";
        return;
    case Shape::Kind::Hatch:
        out << "<rect x=\"" << s.x << "\" y=\"" << s.y << "\" width=\"" << s.w << "\" height=\""
            << s.h << "\" fill=\"url(#hatch" << patterns.at(styleOf(s)) << ")\"/>\n";
        return;
    case Shape::Kind::Group:
        out << "<g id=\"" << escaped(s.text) << "\">\n";
        return;
    case Shape::Kind::GroupEnd:
        out << "</g>\n";
        return;
    }
}

}  // namespace

std::string svgText(const Sketch& sketch) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << sketch.width << "\" height=\""
        << sketch.height << "\" viewBox=\"0 0 " << sketch.width << ' ' << sketch.height
        << "\" font-family=\"DejaVu Sans, sans-serif\">\n<defs>\n";
    std::map<HatchStyle, int> patterns;
    writeHatchPatterns(out, sketch, patterns);
    out << "</defs>\n<rect width=\"" << sketch.width << "\" height=\"" << sketch.height
        << "\" fill=\"" << hex(sketch.background) << "\"/>\n";
    for (const Shape& s : sketch.shapes) {
        writeShape(out, s, patterns);
    }
    out << "</svg>\n";
    return out.str();
}

Result<> writeSvg(const Sketch& sketch, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    if (file.is_open()) {
        file << svgText(sketch);
        file.close();
    }
    if (!file) return Fault{{}, std::strerror(errno)};
    return {};
}
