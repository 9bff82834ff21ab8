#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The movie kit's small value types: values exchanged with scripts, 2D matrices, colour
// transforms, rectangles and the render configuration.
namespace amv::flash {

// A value passed between the host and a movie's script.
class Value {
public:
    enum class Type : uint8_t { Undefined, Boolean, Number, String, WideString };

    Value() = default;
    static Value Boolean(bool b) {
        Value v;
        v.m_type = Type::Boolean;
        v.m_number = b ? 1.0 : 0.0;
        return v;
    }
    static Value Number(double n) {
        Value v;
        v.m_type = Type::Number;
        v.m_number = n;
        return v;
    }
    static Value String(std::string s) {
        Value v;
        v.m_type = Type::String;
        v.m_string = std::move(s);
        return v;
    }
    static Value WideString(std::u16string s) {
        Value v;
        v.m_type = Type::WideString;
        v.m_wide = std::move(s);
        return v;
    }

    Type GetType() const { return m_type; }
    bool IsUndefined() const { return m_type == Type::Undefined; }
    bool GetBool() const { return m_number != 0.0; }
    double GetNumber() const { return m_number; }
    const std::string& GetString() const { return m_string; }
    const std::u16string& GetWide() const { return m_wide; }

    bool operator==(const Value& other) const {
        return m_type == other.m_type && m_number == other.m_number && m_string == other.m_string &&
               m_wide == other.m_wide;
    }

private:
    Type m_type = Type::Undefined;
    double m_number = 0.0;
    std::string m_string;
    std::u16string m_wide;
};

// x' = a x + b y + tx, y' = c x + d y + ty.
struct Matrix2D {
    float a = 1.0f, b = 0.0f, tx = 0.0f;
    float c = 0.0f, d = 1.0f, ty = 0.0f;

    // this applied after inner.
    Matrix2D operator*(const Matrix2D& inner) const {
        Matrix2D m;
        m.a = a * inner.a + b * inner.c;
        m.b = a * inner.b + b * inner.d;
        m.tx = a * inner.tx + b * inner.ty + tx;
        m.c = c * inner.a + d * inner.c;
        m.d = c * inner.b + d * inner.d;
        m.ty = c * inner.tx + d * inner.ty + ty;
        return m;
    }
    void Apply(float x, float y, float& ox, float& oy) const {
        ox = a * x + b * y + tx;
        oy = c * x + d * y + ty;
    }
    // False for a singular matrix (out untouched).
    bool Inverse(Matrix2D& out) const;
    bool operator==(const Matrix2D&) const = default;
};

// Per channel: c' = c * mul + add, the add terms in 0..255 units.
struct ColorTransform {
    float rMul = 1.0f, rAdd = 0.0f, gMul = 1.0f, gAdd = 0.0f;
    float bMul = 1.0f, bAdd = 0.0f, aMul = 1.0f, aAdd = 0.0f;

    // outer applied after this.
    ColorTransform Then(const ColorTransform& outer) const;
    uint32_t Apply(uint32_t argb) const;
    bool IsIdentity() const {
        return rMul == 1.0f && gMul == 1.0f && bMul == 1.0f && aMul == 1.0f && rAdd == 0.0f &&
               gAdd == 0.0f && bAdd == 0.0f && aAdd == 0.0f;
    }
    bool operator==(const ColorTransform&) const = default;
};

struct RectF {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    bool operator==(const RectF&) const = default;
};

// Blend modes as the kit numbers them.
enum class BlendMode : uint8_t {
    None = 0,
    Normal = 1,
    Layer = 2,
    Multiply = 3,
    Screen = 4,
    Lighten = 5,
    Darken = 6,
    Difference = 7,
    Add = 8,
    Subtract = 9,
    Invert = 10,
    Alpha = 11,
    Erase = 12,
    Overlay = 13,
    HardLight = 14,
};
constexpr int kBlendModeCount = 15;
// "normal", "multiply", ... or the number itself; false for anything else.
bool BlendModeFromName(const std::string& name, BlendMode& out);
const char* BlendModeName(BlendMode mode);

// Where and how big a view shows on the host's frame.
struct Viewport {
    // The target keeps the movie's alpha for a later composite.
    static constexpr uint32_t kAlphaComposite = 2;
    int32_t bufferWidth = 0, bufferHeight = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float scale = 1.0f, aspectRatio = 1.0f;
    uint32_t flags = 0;
    bool operator==(const Viewport&) const = default;
};

// What the loader tells about a movie file before it is loaded whole.
struct MovieInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    float frameRate = 0.0f;
};

// UTF-8 and UTF-16 conversions; invalid sequences become U+FFFD.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
bool IsValidUtf8(const std::string& text);

} // namespace amv::flash
