#pragma once

#include "platform/flash/FlashTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The drawing interface the kit draws every movie through, and its textures and images.
namespace amv::flash {

// Intrusive reference count for the kit's shared objects.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    int32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<int32_t> m_refs{1};
};

// Holds one reference; Adopt takes over the reference a creator returned.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : m_p(p) { // NOLINT: shares, as copies do
        if (m_p != nullptr) {
            m_p->AddRef();
        }
    }
    static Ref Adopt(T* p) {
        Ref r;
        r.m_p = p;
        return r;
    }
    Ref(const Ref& o) : Ref(o.m_p) {}
    Ref(Ref&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    Ref& operator=(Ref o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Ref() {
        if (m_p != nullptr) {
            m_p->Release();
        }
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Pixel layouts as the kit numbers them.
enum class ImageFormat : uint8_t {
    None = 0,
    Argb32 = 1,
    Rgb24 = 2,
    Alpha8 = 9,
    Dxt1 = 10,
    Dxt3 = 11,
    Dxt5 = 12
};

// Pixels in memory: 32-bit pixels are stored R, G, B, A byte by byte. An image may carry its
// smaller levels after the first, each at its own tight pitch (compressed ones as rows of
// 4 x 4 blocks).
struct Image {
    ImageFormat format = ImageFormat::None;
    uint32_t width = 0, height = 0, pitch = 0;
    uint32_t levels = 1;
    std::vector<uint8_t> pixels;
    static uint32_t BytesPerPixel(ImageFormat f) {
        return f == ImageFormat::Argb32   ? 4
               : f == ImageFormat::Rgb24  ? 3
               : f == ImageFormat::Alpha8 ? 1
                                          : 0;
    }
};

class Renderer;

// A texture of a renderer. Created by the renderer, filled by the kit or by the host.
class Texture : public RefCounted {
public:
    struct UpdateRect {
        int32_t destX = 0, destY = 0;
        int32_t left = 0, top = 0, right = 0, bottom = 0; // in the source image
    };
    virtual bool InitDynamic(uint32_t width, uint32_t height, ImageFormat format) = 0;
    virtual bool InitFromImage(const Image& image, uint32_t targetWidth, uint32_t targetHeight) = 0;
    // Copies the source rectangles of image into level 0.
    virtual bool Update(const UpdateRect* rects, uint32_t count, const Image& image) = 0;
    virtual bool IsDataValid() const = 0;
    // The logical size texture matrices are measured in.
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual ImageFormat Format() const = 0;
};

// A picture the host hands to the kit: its own pixels or a texture it already has.
class ImageInfo : public RefCounted {
public:
    // A picture over pixels, uploaded to a renderer's texture on first use.
    static ImageInfo* FromImage(Image image, uint32_t targetWidth = 0, uint32_t targetHeight = 0);

    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    // Null when the picture cannot be made into a texture of this renderer.
    virtual Texture* GetTexture(Renderer& renderer) = 0;
};

enum class VertexFormat : uint8_t { None = 0, XY16 = 1, XY16Color = 3, XY16ColorFactor = 4 };
constexpr uint32_t VertexStride(VertexFormat f) {
    return f == VertexFormat::XY16Color ? 8u : f == VertexFormat::XY16ColorFactor ? 12u : 4u;
}
struct VertexXY16 {
    int16_t x, y;
};
struct VertexXY16Color {
    int16_t x, y;
    uint32_t color;
};
struct VertexXY16ColorFactor {
    int16_t x, y;
    uint32_t color, factor;
};
enum class IndexFormat : uint8_t { None = 0, Index16 = 1 };

enum class WrapMode : uint8_t { Repeat = 0, Clamp = 1 };
enum class SampleMode : uint8_t { Point = 0, Linear = 1 };

struct FillTexture {
    Texture* texture = nullptr;
    Matrix2D textureMatrix; // shape coordinates to texels
    WrapMode wrap = WrapMode::Clamp;
    SampleMode sample = SampleMode::Linear;
};

enum class GouraudType : uint8_t { Color = 0, ColorTexture = 1, TwoTextures = 2 };

struct BitmapDesc {
    RectF coords;    // shape coordinates
    RectF texCoords; // 0..1
    uint32_t color = 0xffffffffu;
};

enum class SubmitMaskMode : uint8_t { Clear = 0, Increment = 1, Decrement = 2 };

// What a renderer can draw: capability bits, a mask of the vertex formats (bit n for format
// n) and of the blend modes it blends itself, and its largest texture side.
struct RenderCaps {
    uint32_t capBits = 0;
    uint32_t vertexFormats = 0;
    uint32_t blendModes = 0;
    uint32_t maxTextureSize = 0;
};

struct RenderStats {
    uint32_t triangles = 0, lines = 0, primitives = 0, masks = 0;
};

// The calls of one display, in this order: BeginDisplay, then for each object its matrix,
// colour transform, blend push and pop, styles, data and draws, mask submissions, EndDisplay.
class Renderer : public RefCounted {
public:
    virtual Texture* CreateTexture() = 0;
    virtual uint32_t MaxTextureSize() const { return 4096; }
    virtual void GetRenderCaps(RenderCaps& out) const {
        out = RenderCaps{};
        out.maxTextureSize = MaxTextureSize();
    }

    virtual void BeginDisplay(uint32_t backgroundArgb, const Viewport& viewport, float x0, float x1,
                              float y0, float y1) = 0;
    virtual void EndDisplay() = 0;

    virtual void SetMatrix(const Matrix2D& m) = 0;
    virtual void SetUserMatrix(const Matrix2D& m) = 0;
    virtual void SetColorTransform(const ColorTransform& cx) = 0;
    virtual void PushBlendMode(BlendMode mode) = 0;
    virtual void PopBlendMode() = 0;

    virtual void SetVertexData(const void* vertices, uint32_t count, VertexFormat format) = 0;
    virtual void SetIndexData(const void* indices, uint32_t count, IndexFormat format) = 0;
    virtual void DrawIndexedTriList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                    uint32_t startIndex, uint32_t triangleCount) = 0;
    virtual void DrawLineStrip(int32_t baseVertex, uint32_t lineCount) = 0;

    virtual void LineStyleDisable() = 0;
    virtual void LineStyleColor(uint32_t argb) = 0;
    virtual void FillStyleDisable() = 0;
    virtual void FillStyleColor(uint32_t argb) = 0;
    virtual void FillStyleBitmap(const FillTexture& fill) = 0;
    virtual void FillStyleGouraud(GouraudType type, const FillTexture* texture0,
                                  const FillTexture* texture1, const FillTexture* texture2) = 0;

    virtual void DrawBitmaps(const BitmapDesc* list, uint32_t listSize, uint32_t startIndex,
                             uint32_t count, Texture* texture, const Matrix2D& m) = 0;

    virtual void BeginSubmitMask(SubmitMaskMode mode) = 0;
    virtual void EndSubmitMask() = 0;
    virtual void DisableMask() = 0;

    virtual void GetRenderStats(RenderStats& out, bool reset) = 0;
};

// What the kit draws with: the renderer and how finely curves are cut.
struct RenderConfig {
    Renderer* renderer = nullptr;
    float maxCurvePixelError = 1.0f;
};

} // namespace amv::flash
