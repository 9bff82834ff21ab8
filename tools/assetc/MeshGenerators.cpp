/*
 * Turns shape elements of an XML document into mesh data the rest of the pipeline can read as
 * ordinary section and mesh elements. ExpandGenerators walks the root's child elements, clones
 * those it does not know into the output, and hands a known shape to its maker, which checks the
 * attributes through Generator and fills a GenMesh. AppendGenerated then flattens that mesh, packs
 * it into a binary vertex block and writes the block as hex beside a plain list of indices. A
 * failure stops the walk with `error` set, so the output document is then partly filled and must
 * not be used.
 */
#include "tools/assetc/MeshGenerators.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/util/VertexStreamLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
// Both packers start the vertex data at this offset and zero-fill the block first, so the leading
// word and the spare bytes stay 0.
constexpr uint32_t kBlockHeader = 272; // word, layout record, four spare bytes
// Tied to kBlockHeader: if the header's size changes, this distance changes with it.
constexpr uint32_t kDataWord = 44;     // from the layout's data word to the vertex data
// Checked in ExpandGenerators once a mesh is built, so the highest index that can be written is
// 65534.
constexpr uint32_t kMaxVertices = 65535;
constexpr uint32_t kMaxSegments = 256;

// Interleaved copies these structs as raw floats and PackVertexBlock copies those floats on
// unchanged, so the member order here must stay position, normal, texture coordinate, with no
// padding.
struct GenVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// Triangles are wound counter-clockwise seen from the side their normals point to; the makers pass
// corners in that order and nothing checks it later.
struct GenMesh {
    std::vector<GenVertex> vertices;
    std::vector<uint32_t> indices;

    // Returns the new vertex's index. Vertices are not merged, so corners that need different
    // normals or texture coordinates are simply added again.
    uint32_t Add(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
        vertices.push_back({{x, y, z}, {nx, ny, nz}, {u, v}});
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    void Triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
    // Splits along the a to c diagonal and keeps the winding, so the four corners must be given in
    // order around the edge.
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
};

// The numbers of an attribute, every one of them finite and read whole.
bool GenNumbers(const KRUXMLElement& element, const char* name, std::vector<float>& out) {
    // On failure `out` may still hold the numbers read before the bad one, so callers must go by
    // the result. Blank text succeeds with an empty list, which Numbers and Count then refuse.
    out.clear();
    const char* text = element.Attribute(StringToken(name), nullptr);
    if (!text) {
        return false;
    }
    while (*text) {
        while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') {
            ++text;
        }
        if (!*text) {
            break;
        }
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        // Rejects text with no number in it, values such as "nan" or "inf", overflow (strtof gives
        // infinity), and a number with something stuck to it: "1,2" stops at the comma and fails,
        // while "1 2" gives two values.
        if (end == text || !std::isfinite(value) ||
            (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r')) {
            return false;
        }
        out.push_back(value);
        text = end;
    }
    return true;
}

// Reads one element's attributes and words the errors. It keeps references to the element and the
// error string, so both must outlive it.
class Generator {
public:
    Generator(const KRUXMLElement& element, std::string& error)
        : m_element(element), m_error(error) {}

    // The attribute's numbers, exactly `count` of them (any number when 0), each positive when
    // asked.
    bool Numbers(const char* name, size_t count, bool positive, std::vector<float>& out) {
        if (!GenNumbers(m_element, name, out) || (count != 0 && out.size() != count) ||
            out.empty()) {
            return Fail(name, count == 0 ? "a list of numbers" : "numbers");
        }
        for (const float value : out) {
            if (positive && !(value > 0.0f)) {
                return Fail(name, "positive numbers");
            }
        }
        return true;
    }
    // A missing attribute yields `fallback` without a range check, which lets MakeHeightField pass
    // 0, outside its own 2 to 256, to recognise an absent count. A present one must be a single
    // whole number within the limits, so "16" and "16.0" pass and "16.5" fails.
    bool Count(const char* name, uint32_t low, uint32_t high, uint32_t fallback, uint32_t& out) {
        if (!m_element.Attribute(StringToken(name), nullptr)) {
            out = fallback;
            return true;
        }
        std::vector<float> value;
        if (!GenNumbers(m_element, name, value) || value.size() != 1 ||
            value[0] != std::floor(value[0]) || value[0] < static_cast<float>(low) ||
            value[0] > static_cast<float>(high)) {
            std::string range = std::to_string(low);
            range += " to ";
            range += std::to_string(high);
            return Fail(name, range.c_str());
        }
        out = static_cast<uint32_t>(value[0]);
        return true;
    }
    // Gives messages of the form "box.size: wants numbers". The result is false in every case, so
    // callers can return it directly.
    bool Fail(const char* attribute, const char* wanted) {
        m_error = m_element.Value();
        m_error += ".";
        m_error += attribute;
        m_error += ": wants ";
        m_error += wanted;
        return false;
    }

private:
    const KRUXMLElement& m_element;
    std::string& m_error;
};

// The box stands on y = 0 and is centred on x and z: a size of "2 3 4" spans -1 to 1, 0 to 3 and
// -2 to 2. Corners are not shared between faces, as each face needs its own flat normal, which
// makes 24 vertices and 12 triangles.
bool MakeBox(const KRUXMLElement& element, GenMesh& mesh, std::string& error) {
    Generator gen(element, error);
    std::vector<float> size;
    if (!gen.Numbers("size", 3, true, size)) {
        return false;
    }
    const float hx = size[0] * 0.5f;
    const float hz = size[2] * 0.5f;
    const float top = size[1];
    // Per face: normal, then its corners counter-clockwise seen from outside.
    struct Face {
        float n[3];
        float corners[4][3];
    };
    const Face faces[6] = {
        {{1, 0, 0}, {{hx, 0, hz}, {hx, 0, -hz}, {hx, top, -hz}, {hx, top, hz}}},
        {{-1, 0, 0}, {{-hx, 0, -hz}, {-hx, 0, hz}, {-hx, top, hz}, {-hx, top, -hz}}},
        {{0, 1, 0}, {{-hx, top, hz}, {hx, top, hz}, {hx, top, -hz}, {-hx, top, -hz}}},
        {{0, -1, 0}, {{-hx, 0, -hz}, {hx, 0, -hz}, {hx, 0, hz}, {-hx, 0, hz}}},
        {{0, 0, 1}, {{-hx, 0, hz}, {hx, 0, hz}, {hx, top, hz}, {-hx, top, hz}}},
        {{0, 0, -1}, {{hx, 0, -hz}, {-hx, 0, -hz}, {-hx, top, -hz}, {hx, top, -hz}}},
    };
    // Matches the corner order of the faces above, whose first two corners are the lower edge on
    // the side faces; v is therefore 1 at the bottom and 0 at the top.
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Face& face : faces) {
        uint32_t first = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t index =
                mesh.Add(face.corners[c][0], face.corners[c][1], face.corners[c][2], face.n[0],
                         face.n[1], face.n[2], uvs[c][0], uvs[c][1]);
            if (c == 0) {
                first = index;
            }
        }
        mesh.Quad(first, first + 1, first + 2, first + 3);
    }
    return true;
}

// The outline (radius, height pairs, bottom to top) turned about the y axis; a radius of 0
// closes the surface at that point.
void Lathe(const std::vector<float>& points, uint32_t segments, GenMesh& mesh) {
    // Each pair of neighbouring points makes a band with its own vertices, so normals are flat
    // along the outline and smooth only around the axis. A band adds 2 * (segments + 1) vertices.
    const size_t count = points.size() / 2;
    for (size_t p = 0; p + 1 < count; ++p) {
        const float r0 = points[2 * p];
        const float y0 = points[2 * p + 1];
        const float r1 = points[2 * p + 2];
        const float y1 = points[2 * p + 3];
        // The outline's outward normal in the (radius, height) plane.
        float nr = y1 - y0;
        // Going up a wall from (r, 0) to (r, h) gives (h, 0), pointing away from the axis; going
        // out along a base from (0, 0) to (r, 0) gives (0, -r), pointing down. This is why the
        // outline must run from bottom to top: reversed, both normals and winding would face
        // inward.
        float ny = r0 - r1;
        const float length = std::sqrt(nr * nr + ny * ny);
        // Two equal points have no direction to take a normal from, and dividing by the length
        // would give NaN. MakeCylinder repeats its rim points and relies on this skip.
        if (length <= 0.0f) {
            continue;
        }
        nr /= length;
        ny /= length;
        const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
        // Runs one step past the last segment, so the starting column is added twice, with u = 0
        // and u = 1. Sharing it would squeeze the whole texture backwards into the last segment.
        for (uint32_t s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float angle = u * 2.0f * kPi;
            const float c = std::cos(angle);
            const float sn = std::sin(angle);
            const float v0 = static_cast<float>(p) / static_cast<float>(count - 1);
            const float v1 = static_cast<float>(p + 1) / static_cast<float>(count - 1);
            // Negating z matches the winding below: as the angle grows the ring turns from +x
            // towards -z, so the corners run counter-clockwise seen from outside.
            mesh.Add(r0 * c, y0, -r0 * sn, nr * c, ny, -nr * sn, u, 1.0f - v0);
            mesh.Add(r1 * c, y1, -r1 * sn, nr * c, ny, -nr * sn, u, 1.0f - v1);
        }
        for (uint32_t s = 0; s < segments; ++s) {
            // Column s holds its lower vertex at a and its upper one at a + 1; the next column's
            // are a + 2 and a + 3.
            const uint32_t a = base + 2 * s;
            // Where one end lies on the axis, that edge of the quad shrinks to a point, so a
            // single triangle is enough. With both ends on the axis there is no surface and no
            // triangle is added.
            if (r0 > 0.0f && r1 > 0.0f) {
                mesh.Quad(a, a + 2, a + 3, a + 1);
            } else if (r0 > 0.0f) {
                mesh.Triangle(a, a + 2, a + 1);
            } else if (r1 > 0.0f) {
                mesh.Triangle(a, a + 3, a + 1);
            }
        }
    }
}

bool MakeCylinder(const KRUXMLElement& element, GenMesh& mesh, std::string& error) {
    Generator gen(element, error);
    std::vector<float> radius;
    std::vector<float> height;
    uint32_t segments = 0;
    if (!gen.Numbers("radius", 1, true, radius) || !gen.Numbers("height", 1, true, height) ||
        !gen.Count("segments", 3, kMaxSegments, 16, segments)) {
        return false;
    }
    const float r = radius[0];
    const float h = height[0];
    // Outline of base, wall and lid. The repeated rim points make empty bands that Lathe skips,
    // but they still count in v: of the five bands the base takes v from 1 to 0.8, the wall 0.6 to
    // 0.4 and the lid 0.2 to 0. With 16 segments this gives 102 vertices and 64 triangles.
    Lathe({0, 0, r, 0, r, 0, r, h, r, h, 0, h}, segments, mesh);
    return true;
}

bool MakeProfile(const KRUXMLElement& element, GenMesh& mesh, std::string& error) {
    Generator gen(element, error);
    std::vector<float> points;
    uint32_t segments = 0;
    if (!gen.Numbers("points", 0, false, points) ||
        !gen.Count("segments", 3, kMaxSegments, 16, segments)) {
        return false;
    }
    // Numbers was asked for any count, so the pairing is checked here: four numbers are two points
    // and make one band, while five would leave a radius without a height. Heights may be
    // negative, radii may not.
    if (points.size() < 4 || points.size() % 2 != 0) {
        return gen.Fail("points", "two or more radius and height pairs");
    }
    for (size_t i = 0; i < points.size(); i += 2) {
        if (points[i] < 0.0f) {
            return gen.Fail("points", "radii of 0 or more");
        }
    }
    Lathe(points, segments, mesh);
    return true;
}

bool MakeHeightField(const KRUXMLElement& element, GenMesh& mesh, std::string& error) {
    Generator gen(element, error);
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<float> size;
    std::vector<float> heights;
    // Stays 1 when the attribute is absent; Numbers fails on a missing attribute, so it is called
    // only when there is one.
    std::vector<float> tile{1.0f};
    if (!gen.Count("columns", 2, 256, 0, columns) || !gen.Count("rows", 2, 256, 0, rows) ||
        !gen.Numbers("size", 2, true, size) || !gen.Numbers("heights", 0, false, heights) ||
        (element.Attribute(StringToken("tile"), nullptr) && !gen.Numbers("tile", 1, true, tile))) {
        return false;
    }
    // Zero can only be the fallback for a missing attribute. This must come before the spacing
    // below, which divides by the counts less one.
    if (columns == 0 || rows == 0) {
        return gen.Fail(columns == 0 ? "columns" : "rows", "2 to 256");
    }
    if (heights.size() != static_cast<size_t>(columns) * rows) {
        return gen.Fail("heights", "rows x columns numbers");
    }
    const float dx = size[0] / static_cast<float>(columns - 1);
    const float dz = size[1] / static_cast<float>(rows - 1);
    // Signed 64-bit arguments let the caller ask for column or row -1, which would wrap round in
    // uint32_t. Clamping then returns the border sample itself.
    auto height = [&](int64_t c, int64_t r) {
        c = std::clamp<int64_t>(c, 0, columns - 1);
        r = std::clamp<int64_t>(r, 0, rows - 1);
        return heights[static_cast<size_t>(r) * columns + static_cast<size_t>(c)];
    };
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // Central differences; one-sided at the border.
            const float sx = (height(c + 1, r) - height(int64_t{c} - 1, r)) /
                             (dx * static_cast<float>((c > 0) + (c + 1 < columns)));
            const float sz = (height(c, r + 1) - height(c, int64_t{r} - 1)) /
                             (dz * static_cast<float>((r > 0) + (r + 1 < rows)));
            // The normal is (-sx, 1, -sz) scaled to length 1; a slope of 1 along x alone gives
            // about (-0.707, 0.707, 0).
            const float length = std::sqrt(sx * sx + 1.0f + sz * sz);
            const float u = static_cast<float>(c) / static_cast<float>(columns - 1);
            const float v = static_cast<float>(r) / static_cast<float>(rows - 1);
            // The grid is centred on the origin, and the first row of heights lies at the lowest
            // z. Texture coordinates run from 0 to `tile` across the whole field.
            mesh.Add(-size[0] * 0.5f + dx * static_cast<float>(c), height(c, r),
                     -size[1] * 0.5f + dz * static_cast<float>(r), -sx / length, 1.0f / length,
                     -sz / length, u * tile[0], v * tile[0]);
        }
    }
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            const uint32_t a = r * columns + c;
            // Going to the next row first (+z), then along it (+x), makes the triangles face up,
            // in line with the normals.
            mesh.Quad(a, a + columns, a + columns + 1, a + 1);
        }
    }
    return true;
}

std::vector<float> Interleaved(const GenMesh& mesh) {
    static_assert(sizeof(GenVertex) == 8 * sizeof(float));
    std::vector<float> out(mesh.vertices.size() * 8);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!out.empty()) {
        std::memcpy(out.data(), mesh.vertices.data(), out.size() * sizeof(float));
    }
    return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

// The mesh and section elements of one generated mesh, appended to `root`.
void AppendGenerated(const KRUXMLElement& generator, const GenMesh& mesh, uint32_t ordinal,
                     KRUXMLElement& root) {
    // The section needs an id even if the shape has none, because the mesh element names its
    // section by it. A nameless shape with ordinal 2 gets "generated2.section", and its mesh
    // element stays without an id.
    const char* id = generator.Attribute(StringToken("id"), nullptr);
    std::string sectionId;
    if (id) {
        sectionId = id;
    } else {
        sectionId = "generated";
        sectionId += std::to_string(ordinal);
    }
    sectionId += ".section";
    KRUXMLElement* section = KRUXMLElement::Create(StringToken("section"));
    section->SetAttribute(StringToken("id"), sectionId.c_str());
    if (const char* material = generator.Attribute(StringToken("material"), nullptr)) {
        section->SetAttribute(StringToken("material"), material);
    }
    section->SetAttribute(StringToken("vertices"), Hex(PackVertexBlock(Interleaved(mesh))).c_str());
    std::string indices;
    for (const uint32_t index : mesh.indices) {
        if (!indices.empty()) {
            indices.push_back(' ');
        }
        indices += std::to_string(index);
    }
    section->SetAttribute(StringToken("indices"), indices.c_str());
    root.LinkEndChild(section);
    KRUXMLElement* meshElement = KRUXMLElement::Create(StringToken("mesh"));
    if (id) {
        meshElement->SetAttribute(StringToken("id"), id);
    }
    if (const char* name = generator.Attribute(StringToken("name"), nullptr)) {
        meshElement->SetAttribute(StringToken("name"), name);
    }
    meshElement->SetAttribute(StringToken("sections"), sectionId.c_str());
    root.LinkEndChild(meshElement);
}

// The attributes a generator may have besides its shape's.
bool GeneratorAttributeKnown(const char* shape, const char* name) {
    static const char* const kCommon[] = {"id", "name", "material"};
    for (const char* common : kCommon) {
        if (std::strcmp(common, name) == 0) {
            return true;
        }
    }
    struct Shape {
        const char* element;
        const char* attributes[5];
    };
    static const Shape kShapes[] = {
        {"box", {"size"}},
        {"cylinder", {"radius", "height", "segments"}},
        {"heightfield", {"columns", "rows", "size", "heights", "tile"}},
        {"profile", {"points", "segments"}},
    };
    for (const Shape& known : kShapes) {
        if (std::strcmp(known.element, shape) != 0) {
            continue;
        }
        for (const char* attribute : known.attributes) {
            // Shapes with fewer than five attributes leave the rest of the array null, hence the
            // test before strcmp.
            if (attribute && std::strcmp(attribute, name) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool ExpandGenerators(const KRUXMLElement& root, KRUXMLDocument& out, std::string& error) {
    KRUXMLElement* copy = KRUXMLElement::Create(root.GetValue());
    out.LinkEndChild(copy);
    for (uint32_t i = 0; i < root.GetAttributeCount(); ++i) {
        const KRUXMLAttribute* attribute = root.GetAttribute(i);
        copy->SetAttribute(attribute->GetName(), attribute->Value());
    }
    uint32_t ordinal = 0;
    for (const KRUXMLNode* node = root.FirstChild(); node; node = node->NextSibling()) {
        const KRUXMLElement* element = node->ToElement();
        if (!element) {
            // Comments and text directly under the root are not carried over.
            continue;
        }
        const std::string name = element->Value();
        bool (*make)(const KRUXMLElement&, GenMesh&, std::string&) = nullptr;
        if (name == "box") {
            make = MakeBox;
        } else if (name == "cylinder") {
            make = MakeCylinder;
        } else if (name == "heightfield") {
            make = MakeHeightField;
        } else if (name == "profile") {
            make = MakeProfile;
        }
        // Only the root's own children are looked at, so a shape nested deeper goes through Clone
        // and is not expanded.
        if (!make) {
            copy->LinkEndChild(element->Clone());
            continue;
        }
        // Without this check a misspelt optional attribute would go unnoticed: a cylinder with
        // "segmants" would quietly get the default 16 segments.
        for (uint32_t a = 0; a < element->GetAttributeCount(); ++a) {
            const char* attribute = element->GetAttribute(a)->GetName().CStr();
            if (!GeneratorAttributeKnown(name.c_str(), attribute)) {
                error = name + ": unknown attribute " + attribute;
                return false;
            }
        }
        GenMesh mesh;
        if (!make(*element, mesh, error)) {
            return false;
        }
        // A 256 by 256 height field passes its maker's own limits but has 65536 vertices, so it is
        // refused here; 256 by 255 makes 65280 and is accepted.
        if (mesh.vertices.size() > kMaxVertices) {
            error = name + ": more than 65535 vertices";
            return false;
        }
        // The ordinal counts shapes with an id too, so a nameless shape's generated id depends on
        // how many shapes come before it.
        AppendGenerated(*element, mesh, ordinal++, *copy);
    }
    return true;
}

// Takes eight floats, four weight bytes and four bone numbers per vertex. An empty result means
// the arrays disagree in length; zero vertices with empty arrays still give a block holding just
// the header.
std::vector<uint8_t> PackSkinnedVertexBlock(const std::vector<float>& interleaved,
                                            const std::vector<uint8_t>& weights,
                                            const std::vector<uint32_t>& bones) {
    const size_t count = interleaved.size() / 8;
    if (weights.size() != count * 4 || bones.size() != count * 4) {
        return {};
    }
    VertexStreamLayout layout;
    layout.Reset();
    const auto signedCount = static_cast<int32_t>(count);
    layout.vertexCount = signedCount;
    layout.vertexCapacity = signedCount;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.SetSlot(VertexSlot::Normal, 4, 3, 1);
    layout.SetSlot(kSkinWeightSlot, 1, 4, 1);
    layout.SetSlot(kSkinBoneSlot, 4, 4, 1);
    layout.SetSlot(VertexSlot::TexCoord, 4, 2, 1);
    layout.Arrange(VertexArrangement::Interleaved, signedCount);
    layout.dataWord = kDataWord;
    // Space is reserved by the layout's own vertex size, so the slots must be set and arranged
    // before this line.
    std::vector<uint8_t> block(kBlockHeader + count * layout.PerVertexSize(), 0);
    // Copies the layout as it stands, so the counts, slots and data word must all be final by now.
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    uint8_t* data = block.data() + kBlockHeader;
    // Takes offset and stride from the layout, so the writes follow wherever Arrange placed each
    // slot.
    const auto put = [&](uint32_t slot, size_t vertex, const void* from, size_t bytes) {
        std::memcpy(data + layout.slots[slot].offset + vertex * layout.slots[slot].stride, from,
                    bytes);
    };
    for (size_t v = 0; v < count; ++v) {
        // The source floats are position at 0, normal at 3 and texture coordinate at 6; weights
        // and bones are spliced in from their own arrays, for 52 bytes written per vertex.
        const float* vertex = interleaved.data() + v * 8;
        put(VertexSlot::Position, v, vertex, 12);
        put(VertexSlot::Normal, v, vertex + 3, 12);
        put(kSkinWeightSlot, v, weights.data() + v * 4, 4);
        put(kSkinBoneSlot, v, bones.data() + v * 4, 16);
        put(VertexSlot::TexCoord, v, vertex + 6, 8);
    }
    return block;
}

// Floats beyond the last full group of eight are dropped. A box's 24 vertices give 272 + 24 * 32 =
// 1040 bytes, or 2080 hex digits in the section.
std::vector<uint8_t> PackVertexBlock(const std::vector<float>& interleaved) {
    VertexStreamLayout layout;
    layout.Reset();
    const auto count = static_cast<int32_t>(interleaved.size() / 8);
    layout.vertexCount = count;
    layout.vertexCapacity = count;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.SetSlot(VertexSlot::Normal, 4, 3, 1);
    layout.SetSlot(VertexSlot::TexCoord, 4, 2, 1);
    layout.Arrange(VertexArrangement::Interleaved, count);
    layout.dataWord = kDataWord;
    std::vector<uint8_t> block(kBlockHeader + static_cast<size_t>(count) * 8 * sizeof(float), 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    if (count > 0) {
        // One copy is enough here because the source already has the slots' order; it relies on
        // Arrange placing position, normal and texture coordinate one after another without gaps.
        // A new slot would need per-slot writes as in PackSkinnedVertexBlock.
        std::memcpy(block.data() + kBlockHeader, interleaved.data(),
                    static_cast<size_t>(count) * 8 * sizeof(float));
    }
    return block;
}
