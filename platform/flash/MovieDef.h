#pragma once

#include "platform/flash/FlashTypes.h"
#include "platform/flash/Hooks.h"
#include "platform/flash/Renderer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A loaded movie file: its stage, its display tree's definitions and its script.
namespace amv::flash {

class Loader;
class MovieView;
class KitShared;

// Bounds on what a movie may hold, checked before anything is allocated for it.
namespace Limits {
inline constexpr uint32_t kNestingDepth = 64;
inline constexpr uint32_t kInstances = 20000;
inline constexpr uint32_t kVerticesPerShape = 65535;
inline constexpr float kCoordinate = 32767.0f;
inline constexpr uint32_t kTextLength = 4096;
inline constexpr uint32_t kBitmapSide = 4096;
inline constexpr uint32_t kScriptBytes = 1u << 20;
inline constexpr uint32_t kDocumentBytes = 4u << 20;
} // namespace Limits

enum class NodeKind : uint8_t { Sprite, Shape, Bitmap, Text, Button, Mask };
enum class ButtonRole : uint8_t { None, Up, Over, Down, Hit };
enum class TextAlign : uint8_t { Left, Center, Right };
// What a text wider than its node's width does: nothing (it runs on), cut with an ellipsis,
// shrink (to no less than half its size, then cut) or wrap at spaces (lines past the height
// left out, the last shown one cut). Unset takes the movie's textFit.
enum class TextFit : uint8_t { Unset, None, Cut, Shrink, Wrap };

// Triangles in 16-bit shape coordinates.
struct Mesh {
    VertexFormat format = VertexFormat::XY16;
    std::vector<uint8_t> vertices; // count * VertexStride(format) bytes
    uint32_t vertexCount = 0;
    std::vector<uint16_t> indices;
};

struct ShapeDef {
    enum class Kind : uint8_t { Rect, RoundRect, Ellipse, Polygon };
    enum class Fill : uint8_t { None, Solid, Gouraud, Bitmap };
    Kind kind = Kind::Rect;
    float x = 0, y = 0, width = 0, height = 0, radius = 0;
    std::vector<float> points; // polygon x, y pairs
    bool closed = true;
    Fill fill = Fill::Solid;
    uint32_t color = 0xffffffffu;
    std::vector<uint32_t> colors; // gouraud
    std::string bitmap;           // bitmap fill address
    Matrix2D bitmapMatrix;        // bitmap pixels to shape coordinates
    WrapMode wrap = WrapMode::Repeat;
    bool smooth = true;
    uint32_t lineColor = 0;
    float lineWidth = 0.0f; // 0: no line

    // Made by the loader.
    Mesh fillMesh;
    Mesh lineMesh;                     // wide lines as triangles
    std::vector<VertexXY16> lineStrip; // hairlines
    std::vector<float> outline;        // the outline as cut, for hit tests
};

struct NodeDef {
    NodeKind kind = NodeKind::Sprite;
    ButtonRole role = ButtonRole::None;
    std::string name;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, alpha = 1;
    bool visible = true;
    BlendMode blend = BlendMode::Normal;
    ColorTransform colorTransform;
    std::shared_ptr<ShapeDef> shape;
    // bitmap
    std::string src;
    float width = 0, height = 0;
    bool smooth = true;
    // text
    std::string font;
    float size = 12.0f;
    uint32_t color = 0xff000000u;
    TextAlign align = TextAlign::Left;
    TextFit fit = TextFit::Unset;
    std::string locId;
    std::u16string text;
    std::vector<NodeDef> children;
};

// A script an imported library carries.
struct LibraryScript {
    std::string name;
    std::string source;
};

struct FontDecl {
    std::string name;
    std::string pattern; // a fontconfig pattern
};

class MovieDef : public RefCounted {
public:
    const MovieInfo& GetInfo() const { return m_info; }
    uint32_t Width() const { return m_info.width; }
    uint32_t Height() const { return m_info.height; }
    float FrameRate() const { return m_info.frameRate; }
    const std::string& Address() const { return m_address; }
    const NodeDef& Root() const { return m_root; }
    const std::string& Script() const { return m_script; }
    const std::string& ScriptName() const { return m_scriptName; }
    // The imported libraries' scripts, in import order; they run before the movie's own.
    const std::vector<LibraryScript>& LibraryScripts() const { return m_libraryScripts; }
    const std::vector<FontDecl>& Fonts() const { return m_fonts; }
    // Named symbols of the movie's "common:" libraries, for clone().
    const NodeDef* FindSymbol(const std::string& name) const;
    // A picture the movie names, made once per definition; null when the hooks give none.
    ImageInfo* GetImage(const std::string& address, uint32_t targetWidth, uint32_t targetHeight);

    // A new instance with its first frame set up; the caller owns it.
    std::unique_ptr<MovieView> CreateInstance();

    KitShared& Shared() const { return *m_shared; }

private:
    friend class Loader;
    friend class MovieBuilder;
    MovieDef() = default;
    ~MovieDef() override;

    MovieInfo m_info;
    std::string m_address;
    NodeDef m_root;
    std::string m_script;
    std::string m_scriptName;
    std::vector<LibraryScript> m_libraryScripts;
    std::vector<FontDecl> m_fonts;
    std::map<std::string, NodeDef> m_symbols;
    std::map<std::string, Ref<ImageInfo>> m_images;
    std::shared_ptr<KitShared> m_shared;
};

} // namespace amv::flash
