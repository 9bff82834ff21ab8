/*
 * Turns a shape's geometry into what a renderer draws: a float outline, a filled triangle mesh
 * with 16-bit coordinates and indices, and either a thin line strip or a mesh of thick line quads.
 * TessellateShape drives it: the outline comes first, is measured against the vertex limit, and
 * then feeds both fill and lines. Fill vertices are written in outline order, so the
 * triangulator's indices into the outline also index the mesh. The hit tests work from the shape's
 * definition rather than its outline, so they do not depend on tessellation having run.
 */
#include "platform/flash/Tessellator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amv::flash {

namespace {

constexpr float kPi = 3.14159265358979f;
// Above this many points a polygon is fanned instead of ear-clipped, so that cutting stays
// linear for the largest shapes a movie may hold.
constexpr size_t kEarClipLimit = 2048;

// A chord spanning an angle step strays from its arc by radius * (1 - cos(step / 2)); setting that
// equal to the tolerance gives the step. Radius 10 and tolerance 0.1 give a step of about 0.283,
// so a full circle takes 23 segments and a quarter takes 6.
int Segments(float radius, float angle, float tolerance) {
    if (radius <= tolerance) {
        return std::max(2, static_cast<int>(std::ceil(angle / (kPi / 2.0f))));
    }
    const float step = 2.0f * std::acos(1.0f - tolerance / radius);
    // For a huge radius the step can round to zero; the floor keeps the division finite before the
    // count is capped.
    const int n = static_cast<int>(std::ceil(angle / std::max(step, 1e-3f)));
    return std::clamp(n, 2, 512);
}

// Writes x, y pairs without repeating the first point at the end; TessellateShape closes the path
// itself when it draws lines.
void Outline(const ShapeDef& s, float tolerance, std::vector<float>& out) {
    out.clear();
    switch (s.kind) {
    case ShapeDef::Kind::Rect:
        out = {s.x, s.y, s.x + s.width, s.y, s.x + s.width, s.y + s.height, s.x, s.y + s.height};
        break;
    case ShapeDef::Kind::Ellipse: {
        const float rx = s.width * 0.5f;
        const float ry = s.height * 0.5f;
        // The larger radius sets the count, so the flatter axis of an ellipse is cut at least as
        // finely as it needs.
        const int n = std::max(8, Segments(std::max(rx, ry), 2.0f * kPi, tolerance));
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
            out.push_back(s.x + rx + rx * std::cos(a));
            out.push_back(s.y + ry + ry * std::sin(a));
        }
        break;
    }
    case ShapeDef::Kind::RoundRect: {
        const float r = std::clamp(s.radius, 0.0f, std::min(s.width, s.height) * 0.5f);
        const int n = Segments(r, kPi / 2.0f, tolerance);
        const float cx[4] = {s.x + s.width - r, s.x + s.width - r, s.x + r, s.x + r};
        const float cy[4] = {s.y + r, s.y + s.height - r, s.y + s.height - r, s.y + r};
        // Corners run top-right, bottom-right, bottom-left, top-left. Each emits both ends of its
        // arc, so the straight sides arise between one corner's last point and the next one's
        // first. A zero radius yields repeated points, which the thick line code skips.
        for (int corner = 0; corner < 4; ++corner) {
            const float start = -kPi / 2.0f + static_cast<float>(corner) * kPi / 2.0f;
            for (int i = 0; i <= n; ++i) {
                const float a =
                    start + (kPi / 2.0f) * static_cast<float>(i) / static_cast<float>(n);
                out.push_back(cx[corner] + r * std::cos(a));
                out.push_back(cy[corner] + r * std::sin(a));
            }
        }
        break;
    }
    case ShapeDef::Kind::Polygon:
        out = s.points;
        break;
    }
}

// Clamps before rounding, because a value outside the 16-bit range would not survive the cast.
int16_t Coord(float v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32767.0f, 32767.0f)));
}

// Twice the signed area of triangle a, b, c: the sign tells which way the path turns at b, and
// zero means the three are collinear.
float Cross(const std::vector<float>& p, size_t a, size_t b, size_t c) {
    return (p[2 * b] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]) -
           (p[2 * b + 1] - p[2 * a + 1]) * (p[2 * c] - p[2 * a]);
}

// Accepts either winding, and counts a point on an edge as inside, so an ear that touches another
// vertex is refused.
bool InTriangle(const std::vector<float>& p, size_t a, size_t b, size_t c, size_t q) {
    const float d1 = Cross(p, a, b, q);
    const float d2 = Cross(p, b, c, q);
    const float d3 = Cross(p, c, a, q);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Ear clipping of a simple polygon; falls back to a fan where no ear is found.
void Triangulate(const std::vector<float>& p, bool convex, std::vector<uint16_t>& out) {
    const size_t n = p.size() / 2;
    if (n < 3) {
        return;
    }
    if (convex || n > kEarClipLimit) {
        for (size_t i = 1; i + 1 < n; ++i) {
            out.insert(out.end(), {0, static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1)});
        }
        return;
    }
    // Twice the signed area of the polygon. Its sign is the winding, which lets the ear test below
    // accept outlines running in either direction.
    double area = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        area += static_cast<double>(p[2 * i]) * p[2 * j + 1] -
                static_cast<double>(p[2 * j]) * p[2 * i + 1];
    }
    const float sign = area >= 0 ? 1.0f : -1.0f;
    std::vector<size_t> left(n);
    for (size_t i = 0; i < n; ++i) {
        left[i] = i;
    }
    size_t guard = 0;
    size_t i = 0;
    // The guard counts failed candidates in a row and restarts after each cut, so the loop ends
    // once two rounds find no ear.
    while (left.size() > 3 && guard < left.size() * 2) {
        const size_t m = left.size();
        const size_t a = left[(i + m - 1) % m], b = left[i % m], c = left[(i + 1) % m];
        bool ear = Cross(p, a, b, c) * sign > 0;
        for (size_t k = 0; ear && k < m; ++k) {
            const size_t q = left[k];
            if (q != a && q != b && q != c && InTriangle(p, a, b, c, q)) {
                ear = false;
            }
        }
        if (ear) {
            out.insert(out.end(), {static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                   static_cast<uint16_t>(c)});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i % m));
            guard = 0;
        } else {
            ++i;
            ++guard;
        }
        // After a cut, i already points at the vertex behind the removed one; wrapping is needed
        // when the last entry went.
        i %= left.size();
    }
    // What is left (the last triangle, or a knot no ear frees) is fanned.
    for (size_t k = 1; k + 1 < left.size(); ++k) {
        out.insert(out.end(), {static_cast<uint16_t>(left[0]), static_cast<uint16_t>(left[k]),
                               static_cast<uint16_t>(left[k + 1])});
    }
}

// Mixes each byte separately, whatever channel it holds. t must lie in 0 to 1, or a result could
// spill into the neighbouring byte. Bytes 0 and 255 at 0.5 give 128.
uint32_t Lerp(uint32_t c0, uint32_t c1, float t) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const float a = static_cast<float>((c0 >> s) & 0xffu);
        const float b = static_cast<float>((c1 >> s) & 0xffu);
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << s;
    }
    return out;
}

// Appends the vertex as raw bytes, so V must match the mesh's format and be trivially copyable.
template <typename V>
void Put(Mesh& mesh, const V& v) {
    const size_t at = mesh.vertices.size();
    mesh.vertices.resize(at + sizeof(V));
    std::memcpy(mesh.vertices.data() + at, &v, sizeof(V));
    ++mesh.vertexCount;
}

} // namespace

bool TessellateShape(ShapeDef& s, float tolerance, std::string& error) {
    // A zero tolerance would ask for endlessly fine curves, so it is kept above a small minimum.
    tolerance = std::clamp(tolerance, 0.01f, 1000.0f);
    Outline(s, tolerance, s.outline);
    const size_t n = s.outline.size() / 2;
    if (n > Limits::kVerticesPerShape) {
        error = "more than 65535 vertices";
        return false;
    }
    // Everything below appends, so results of an earlier run must go first.
    s.fillMesh = Mesh{};
    s.lineMesh = Mesh{};
    s.lineStrip.clear();
    // Only a polygon can be open; an open one gets lines but no fill.
    const bool closed = s.closed || s.kind != ShapeDef::Kind::Polygon;
    if (s.fill != ShapeDef::Fill::None && closed && n >= 3) {
        const bool gouraud = s.fill == ShapeDef::Fill::Gouraud;
        s.fillMesh.format = gouraud ? VertexFormat::XY16Color : VertexFormat::XY16;
        float minX = s.outline[0], maxX = minX, minY = s.outline[1], maxY = minY;
        for (size_t i = 0; i < n; ++i) {
            minX = std::min(minX, s.outline[2 * i]);
            maxX = std::max(maxX, s.outline[2 * i]);
            minY = std::min(minY, s.outline[2 * i + 1]);
            maxY = std::max(maxY, s.outline[2 * i + 1]);
        }
        const bool perVertex = s.kind == ShapeDef::Kind::Polygon && s.colors.size() == n;
        uint32_t corner[4];
        // Too few colours repeat the last one: with two colours A and B the corners become A, B,
        // B, B.
        for (int k = 0; k < 4; ++k) {
            corner[k] =
                s.colors.empty() ? s.color
                : perVertex
                    ? s.colors[0]
                    : s.colors[std::min<size_t>(static_cast<size_t>(k), s.colors.size() - 1)];
        }
        for (size_t i = 0; i < n; ++i) {
            const float x = s.outline[2 * i], y = s.outline[2 * i + 1];
            if (gouraud) {
                uint32_t c = 0;
                if (perVertex) {
                    c = s.colors[i];
                } else {
                    // Corners top-left, top-right, bottom-right, bottom-left, mixed over the
                    // bounds.
                    const float u = maxX > minX ? (x - minX) / (maxX - minX) : 0.0f;
                    const float v = maxY > minY ? (y - minY) / (maxY - minY) : 0.0f;
                    // Corners go around the bounds, so the bottom edge mixes from 3 to 2. At u =
                    // 1, v = 1 the result is corner 2.
                    c = Lerp(Lerp(corner[0], corner[1], u), Lerp(corner[3], corner[2], u), v);
                }
                Put(s.fillMesh, VertexXY16Color{Coord(x), Coord(y), c});
            } else {
                Put(s.fillMesh, VertexXY16{Coord(x), Coord(y)});
            }
        }
        Triangulate(s.outline, s.kind != ShapeDef::Kind::Polygon, s.fillMesh.indices);
    }
    if (s.lineWidth > 0.0f && n >= 2) {
        std::vector<float> path = s.outline;
        if (closed) {
            path.push_back(s.outline[0]);
            path.push_back(s.outline[1]);
        }
        const size_t m = path.size() / 2;
        if (s.lineWidth <= 1.0f) {
            for (size_t i = 0; i < m; ++i) {
                s.lineStrip.push_back(VertexXY16{Coord(path[2 * i]), Coord(path[2 * i + 1])});
            }
        } else {
            // Four vertices per segment must stay addressable by 16-bit indices. Zero-length
            // segments are counted too, so this is an upper bound.
            if ((m - 1) * 4 > Limits::kVerticesPerShape) {
                error = "more than 65535 line vertices";
                return false;
            }
            const float h = s.lineWidth * 0.5f;
            for (size_t i = 0; i + 1 < m; ++i) {
                const float x0 = path[2 * i], y0 = path[2 * i + 1];
                const float x1 = path[2 * i + 2], y1 = path[2 * i + 3];
                const float len = std::hypot(x1 - x0, y1 - y0);
                // A repeated point has no direction, and dividing by its length would fail.
                if (len <= 0.0f) {
                    continue;
                }
                // Each segment a quad, lengthened by half the width so that joints close.
                const float ux = (x1 - x0) / len * h, uy = (y1 - y0) / len * h;
                // The segment's direction turned a quarter, still half the width long. From (0, 0)
                // to (10, 0) at width 4, the quad spans x from -2 to 12 and y from -2 to 2.
                const float nx = -uy, ny = ux;
                const auto base = static_cast<uint16_t>(s.lineMesh.vertexCount);
                Put(s.lineMesh, VertexXY16{Coord(x0 - ux + nx), Coord(y0 - uy + ny)});
                Put(s.lineMesh, VertexXY16{Coord(x1 + ux + nx), Coord(y1 + uy + ny)});
                Put(s.lineMesh, VertexXY16{Coord(x1 + ux - nx), Coord(y1 + uy - ny)});
                Put(s.lineMesh, VertexXY16{Coord(x0 - ux - nx), Coord(y0 - uy - ny)});
                s.lineMesh.indices.insert(
                    s.lineMesh.indices.end(),
                    {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                     static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
            }
        }
    }
    return true;
}

bool PointInPolygon(const std::vector<float>& p, float x, float y) {
    const size_t n = p.size() / 2;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is tested as well.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // Counts edges crossed to the right of the point. The first condition implies yi and yj
        // differ, so the division is sound, and a vertex level with the point is not counted twice
        // where the outline passes through it.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
            inside = !inside;
        }
    }
    return n >= 3 && inside;
}

bool ShapeContains(const ShapeDef& s, float x, float y) {
    if (s.fill == ShapeDef::Fill::None) {
        return false;
    }
    switch (s.kind) {
    case ShapeDef::Kind::Rect:
        // Left and top edges belong to the rectangle, right and bottom do not, so two that share
        // an edge never both claim a point on it.
        return x >= s.x && y >= s.y && x < s.x + s.width && y < s.y + s.height;
    case ShapeDef::Kind::Ellipse: {
        const float rx = s.width * 0.5f, ry = s.height * 0.5f;
        if (rx <= 0 || ry <= 0) {
            return false;
        }
        // Scales the ellipse to a unit circle around the origin.
        const float dx = (x - s.x - rx) / rx, dy = (y - s.y - ry) / ry;
        return dx * dx + dy * dy <= 1.0f;
    }
    case ShapeDef::Kind::RoundRect: {
        if (!(x >= s.x && y >= s.y && x < s.x + s.width && y < s.y + s.height)) {
            return false;
        }
        const float r = std::clamp(s.radius, 0.0f, std::min(s.width, s.height) * 0.5f);
        // Finds the nearest point of the rectangle shrunk by r and compares the distance with r.
        // For a 100 by 50 shape at the origin with r = 10, point (2, 2) is measured from (10, 10):
        // 128 exceeds 100, so it lies outside the rounded corner.
        const float cx = std::clamp(x, s.x + r, s.x + s.width - r);
        const float cy = std::clamp(y, s.y + r, s.y + s.height - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }
    case ShapeDef::Kind::Polygon:
        // An open polygon is never hit, just as it is never filled.
        return s.closed && PointInPolygon(s.points, x, y);
    }
    return false;
}

} // namespace amv::flash
