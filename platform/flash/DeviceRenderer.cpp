/*
 * Draws a movie's fills, lines, bitmaps and masks through the fixed-function stages of a
 * gpu::Device. BeginDisplay sets the view matrix, clip rectangle and base render states; the draw
 * calls between it and EndDisplay rely on them. Vertices are moved to screen pixels on the CPU
 * into a scratch buffer, coloured, and handed over with each draw. Blend modes live on a stack
 * from which the device's blend factors follow, and nested masks are kept as depth values in the
 * stencil buffer.
 */
#include "platform/flash/DeviceRenderer.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace amv::flash {

namespace {

namespace RS = gpu::RenderState;
namespace SS = gpu::StageState;

// Must match the layout of DeviceVertex: 16 bytes of position, 4 of colour and 8 of texture
// coordinates. PositionT marks positions that are already in screen space, so the device applies
// no transform to them.
const gpu::VertexElement kDeviceElements[] = {
    {0, 0, gpu::DeclType::Float4, gpu::DeclMethod::Default, gpu::DeclUsage::PositionT, 0},
    {0, 16, gpu::DeclType::Color, gpu::DeclMethod::Default, gpu::DeclUsage::Color, 0},
    {0, 20, gpu::DeclType::Float2, gpu::DeclMethod::Default, gpu::DeclUsage::TexCoord, 0},
    gpu::kDeclEnd,
};

uint32_t U(gpu::BlendFactor f) {
    return static_cast<uint32_t>(f);
}
uint32_t U(gpu::BlendOp o) {
    return static_cast<uint32_t>(o);
}
uint32_t U(gpu::CompareFunc f) {
    return static_cast<uint32_t>(f);
}
uint32_t U(gpu::StencilOp o) {
    return static_cast<uint32_t>(o);
}

// A texture of the CPU device.
class DeviceTexture final : public Texture {
public:
    // The texture holds its own reference to the device, so it can outlive the renderer that made
    // it.
    explicit DeviceTexture(gpu::Device* device) : m_device(device) { m_device->AddRef(); }
    ~DeviceTexture() override {
        if (m_texture != nullptr) {
            m_texture->Release();
        }
        m_device->Release();
    }

    // Makes the surface without filling it; the pixels come through later Update calls in the same
    // format.
    bool InitDynamic(uint32_t width, uint32_t height, ImageFormat format) override {
        return Make(width, height, format);
    }

    // A target size changes the size reported, not the surface. A 256 by 128 image with target 200
    // by 100 keeps its pixels but reports 200 by 100, so DrawIndexedTriList divides by 200 and a
    // coordinate of 200 still lands on the image's right edge.
    bool InitFromImage(const Image& image, uint32_t targetWidth, uint32_t targetHeight) override {
        if (!Make(image.width, image.height, image.format)) {
            return false;
        }
        m_width = targetWidth != 0 ? targetWidth : image.width;
        m_height = targetHeight != 0 ? targetHeight : image.height;
        UpdateRect all{
            0, 0, 0, 0, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height)};
        return Update(&all, 1, image);
    }

    // Copies rectangles of the image into the surface. The image must have the format the texture
    // was made with; parts outside the image or the surface are left out and the call still
    // succeeds.
    bool Update(const UpdateRect* rects, uint32_t count, const Image& image) override {
        const uint64_t bpp64 = Image::BytesPerPixel(image.format);
        // The last row needs its pixels but not its padding: a 3 by 2 Rgb24 image with pitch 12
        // needs 12 + 9 = 21 bytes. The sums are 64-bit so that large sizes cannot wrap past the
        // check.
        if (m_texture == nullptr || image.format != m_format || image.width == 0 ||
            image.height == 0 || image.pitch < image.width * bpp64 ||
            image.pixels.size() <
                static_cast<uint64_t>(image.pitch) * (image.height - 1) + image.width * bpp64) {
            return false;
        }
        gpu::LockedRect locked;
        if (m_texture->LockRect(0, locked, nullptr, 0) != gpu::Result::Ok) {
            return false;
        }
        const uint32_t bpp = Image::BytesPerPixel(image.format);
        for (uint32_t i = 0; i < count; ++i) {
            const UpdateRect& r = rects[i];
            const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
            const int32_t right = std::min<int32_t>(r.right, static_cast<int32_t>(image.width));
            const int32_t bottom = std::min<int32_t>(r.bottom, static_cast<int32_t>(image.height));
            for (int32_t y = top; y < bottom; ++y) {
                const int32_t dy = r.destY + (y - top);
                // Tested against the real surface size, since the reported height may be a larger
                // target height.
                if (dy < 0 || dy >= static_cast<int32_t>(m_surfaceHeight)) {
                    continue;
                }
                for (int32_t x = left; x < right; ++x) {
                    const int32_t dx = r.destX + (x - left);
                    if (dx < 0 || dx >= static_cast<int32_t>(m_surfaceWidth)) {
                        continue;
                    }
                    const uint8_t* src = image.pixels.data() +
                                         static_cast<size_t>(y) * image.pitch +
                                         static_cast<size_t>(x) * bpp;
                    auto* row = static_cast<uint8_t*>(locked.bits) +
                                static_cast<ptrdiff_t>(dy) * locked.pitch;
                    if (bpp == 1) {
                        row[dx] = src[0];
                    } else {
                        // R G B [A] becomes the device's B G R A.
                        uint8_t* d = row + static_cast<ptrdiff_t>(dx) * 4;
                        d[0] = src[2];
                        d[1] = src[1];
                        d[2] = src[0];
                        // A 24-bit source has no alpha, so its pixels become opaque.
                        d[3] = bpp == 4 ? src[3] : 0xff;
                    }
                }
            }
        }
        m_texture->UnlockRect(0);
        return true;
    }

    bool IsDataValid() const override { return m_texture != nullptr; }
    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    ImageFormat Format() const override { return m_format; }
    gpu::Texture* Get() const { return m_texture; }

private:
    // Drops the old texture before checking the new size, so after a failure IsDataValid is false.
    // Rgb24 is stored in a 32-bit surface, yet m_format keeps the format asked for, because Update
    // compares images with it.
    bool Make(uint32_t width, uint32_t height, ImageFormat format) {
        if (m_texture != nullptr) {
            m_texture->Release();
            m_texture = nullptr;
        }
        if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
            (format != ImageFormat::Argb32 && format != ImageFormat::Rgb24 &&
             format != ImageFormat::Alpha8)) {
            return false;
        }
        const gpu::Format f =
            format == ImageFormat::Alpha8 ? gpu::Format::A8 : gpu::Format::A8R8G8B8;
        if (m_device->CreateTexture(width, height, 1, 0, f, gpu::Pool::Managed, &m_texture) !=
            gpu::Result::Ok) {
            m_texture = nullptr;
            return false;
        }
        m_format = format;
        m_width = m_surfaceWidth = width;
        m_height = m_surfaceHeight = height;
        return true;
    }

    gpu::Device* m_device;
    gpu::Texture* m_texture = nullptr;
    ImageFormat m_format = ImageFormat::None;
    // The first pair is the size reported to callers, the second the size of the surface;
    // InitFromImage can make them differ.
    uint32_t m_width = 0, m_height = 0, m_surfaceWidth = 0, m_surfaceHeight = 0;
};

uint32_t Fade(uint32_t argb) {
    // Towards white by the alpha, for the blends that multiply the frame.
    const uint32_t a = argb >> 24;
    // Mixes each channel with white and rounds by adding 127 before the division. Black at alpha
    // 128 gives (0 + 255 * 127 + 127) / 255 = 127, so 0x80000000 becomes 0x807f7f7f. Alpha 255
    // leaves the colour alone, and alpha 0 gives white, which changes nothing when multiplied into
    // the frame.
    uint32_t out = argb & 0xff000000u;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t c = (argb >> s) & 0xffu;
        out |= ((c * a + 255u * (255u - a) + 127u) / 255u) << s;
    }
    return out;
}

} // namespace

DeviceRenderer::DeviceRenderer(gpu::Device* device) : m_device(device) {
    m_device->AddRef();
    m_device->CreateVertexDeclaration(kDeviceElements, &m_declaration);
}

DeviceRenderer::~DeviceRenderer() {
    if (m_declaration != nullptr) {
        m_declaration->Release();
    }
    m_device->Release();
}

Texture* DeviceRenderer::CreateTexture() {
    return new DeviceTexture(m_device);
}

// Fills the position alone; colour and texture coordinates are the caller's job, and the scratch
// buffer may still hold those of an earlier draw. An rhw of 1 leaves the pixel position unscaled.
void DeviceRenderer::ToScreen(const Matrix2D& m, float x, float y, DeviceVertex& out) const {
    float px = 0, py = 0;
    m.Apply(x, y, px, py);
    out.x = px;
    out.y = py;
    out.z = 0.0f;
    out.rhw = 1.0f;
}

// Starts a frame: maps the movie rectangle x0..x1, y0..y1 onto the viewport and resets the drawing
// state left by the previous frame. For x 0..800 on a viewport at left 100 and 400 wide, the scale
// is 0.5 and the offset 100, so movie x 800 lands on pixel 500.
void DeviceRenderer::BeginDisplay(uint32_t background, const Viewport& vp, float x0, float x1,
                                  float y0, float y1) {
    // A scene the caller already opened is left for the caller to end; m_beganScene tells
    // EndDisplay which case it is.
    if (!m_device->InScene()) {
        m_beganScene = m_device->BeginScene() == gpu::Result::Ok;
    }
    // At least 1, so an empty movie rectangle does not divide by zero.
    const float fw = std::max(x1 - x0, 1.0f), fh = std::max(y1 - y0, 1.0f);
    Matrix2D view;
    view.a = static_cast<float>(vp.width) / fw;
    view.d = static_cast<float>(vp.height) / fh;
    view.tx = static_cast<float>(vp.left) - x0 * view.a;
    view.ty = static_cast<float>(vp.top) - y0 * view.d;
    m_view = view;
    m_user = Matrix2D{};
    m_shape = Matrix2D{};
    m_cx = ColorTransform{};
    m_blendStack.clear();
    m_blend = BlendMode::Normal;
    m_fill = Style{};
    m_line = Style{};
    m_maskDepth = 0;
    // Other code may have changed the texture stages since the last frame, so the next
    // UseColorOnly must set them again.
    m_colorOnly = false;

    const gpu::SwapSettings& swap = m_device->GetSwapSettings();
    // The clip rectangle is cut to the back buffer, while the view matrix keeps the uncut
    // viewport, so a movie partly off the buffer is cropped and not squeezed. Left -50 with width
    // 200 clips to 0..150. The right and bottom edges use the left and top as lower bounds, so the
    // sizes cannot go below zero.
    m_clipLeft = std::clamp(vp.left, 0, static_cast<int32_t>(swap.width));
    m_clipTop = std::clamp(vp.top, 0, static_cast<int32_t>(swap.height));
    m_clipRight = std::clamp(vp.left + vp.width, m_clipLeft, static_cast<int32_t>(swap.width));
    m_clipBottom = std::clamp(vp.top + vp.height, m_clipTop, static_cast<int32_t>(swap.height));
    gpu::Viewport dv;
    dv.x = static_cast<uint32_t>(m_clipLeft);
    dv.y = static_cast<uint32_t>(m_clipTop);
    dv.width = static_cast<uint32_t>(m_clipRight - m_clipLeft);
    dv.height = static_cast<uint32_t>(m_clipBottom - m_clipTop);
    m_device->SetViewport(dv);
    m_device->SetVertexDeclaration(m_declaration);
    // Depth is off, so later draws cover earlier ones, and culling is off because a mirroring
    // matrix reverses the winding of its triangles.
    m_device->SetRenderState(RS::ZEnable, 0);
    m_device->SetRenderState(RS::ZWriteEnable, 0);
    m_device->SetRenderState(RS::Lighting, 0);
    m_device->SetRenderState(RS::FogEnable, 0);
    m_device->SetRenderState(RS::AlphaTestEnable, 0);
    m_device->SetRenderState(RS::CullMode, static_cast<uint32_t>(gpu::CullMode::None));
    m_device->SetRenderState(RS::ShadeMode, static_cast<uint32_t>(gpu::ShadeMode::Gouraud));
    m_device->SetRenderState(RS::ScissorTestEnable, 0);
    m_device->SetRenderState(RS::StencilEnable, 0);
    m_device->SetRenderState(RS::ColorWriteEnable, gpu::ColorWrite::Rgba);
    m_device->SetRenderState(RS::SeparateAlphaBlendEnable, 0);
    ApplyBlend();
    // A background with zero alpha draws nothing and leaves the frame beneath visible.
    if ((background >> 24) != 0 && dv.width > 0 && dv.height > 0) {
        UseColorOnly();
        m_device->SetRenderState(RS::AlphaBlendEnable, (background >> 24) != 0xff ? 1u : 0u);
        const auto l = static_cast<float>(m_clipLeft), t = static_cast<float>(m_clipTop);
        const auto r = static_cast<float>(m_clipRight), b = static_cast<float>(m_clipBottom);
        const DeviceVertex quad[4] = {{l, t, 0, 1, background, 0, 0},
                                      {r, t, 0, 1, background, 0, 0},
                                      {l, b, 0, 1, background, 0, 0},
                                      {r, b, 0, 1, background, 0, 0}};
        m_device->DrawPrimitiveUP(gpu::PrimitiveType::TriangleStrip, 2, quad, sizeof(DeviceVertex));
        // The quad may have switched blending off, so the current mode is put back.
        ApplyBlend();
    }
}

// Leaves stencil testing off and colour writes on for whoever draws next, and unbinds the last
// texture.
void DeviceRenderer::EndDisplay() {
    m_device->SetRenderState(RS::StencilEnable, 0);
    m_device->SetRenderState(RS::ColorWriteEnable, gpu::ColorWrite::Rgba);
    m_device->SetTexture(0, nullptr);
    if (m_beganScene) {
        m_device->EndScene();
        m_beganScene = false;
    }
}

// Modes up to Layer go on the stack so that pops stay balanced, but they leave the current blend
// in force: Multiply followed by Normal still multiplies.
void DeviceRenderer::PushBlendMode(BlendMode mode) {
    m_blendStack.push_back(mode);
    if (mode > BlendMode::Layer) {
        m_blend = mode;
        ApplyBlend();
    }
}

void DeviceRenderer::PopBlendMode() {
    if (m_blendStack.empty()) {
        return;
    }
    m_blendStack.pop_back();
    BlendMode now = BlendMode::Normal;
    // Looks down from the top for the nearest mode that really blends. With Multiply, Layer and
    // Add stacked, popping Add passes over Layer and returns to Multiply; with none left the blend
    // is Normal. An unchanged mode is not sent to the device again.
    for (auto it = m_blendStack.rbegin(); it != m_blendStack.rend(); ++it) {
        if (*it > BlendMode::Layer) {
            now = *it;
            break;
        }
    }
    if (now != m_blend) {
        m_blend = now;
        ApplyBlend();
    }
}

void DeviceRenderer::ApplyBlend() {
    using F = gpu::BlendFactor;
    using O = gpu::BlendOp;
    // Ordinary alpha blending, which Normal and the modes without a case below keep.
    F src = F::SrcAlpha, dst = F::InvSrcAlpha;
    O op = O::Add;
    switch (m_blend) {
    // Source times frame. Alpha has no part in these factors, so Shade first fades the vertex
    // colour towards white.
    case BlendMode::Multiply:
        src = F::DestColour;
        dst = F::Zero;
        break;
    // Keeps the smaller of source and frame per channel; as in Multiply, transparency comes from
    // the fade in Shade.
    case BlendMode::Darken:
        src = F::One;
        dst = F::One;
        op = O::Min;
        break;
    case BlendMode::Lighten:
        src = F::SrcAlpha;
        dst = F::One;
        op = O::Max;
        break;
    // At full alpha this gives s + d * (1 - s): two halves make 0.75, so the result brightens
    // without passing 1.
    case BlendMode::Screen:
        src = F::SrcAlpha;
        dst = F::InvSrcColour;
        break;
    case BlendMode::Add:
        src = F::SrcAlpha;
        dst = F::One;
        break;
    case BlendMode::Subtract:
        src = F::SrcAlpha;
        dst = F::One;
        // Reversed, the operation takes the source, scaled by its alpha, away from the frame.
        op = O::RevSubtract;
        break;
    // The source is scaled by one minus the frame and the frame itself dropped, so a white source
    // turns the frame into its negative.
    case BlendMode::Invert:
        src = F::InvDestColour;
        dst = F::Zero;
        break;
    // The source colour adds nothing here; the frame is scaled by the source alpha, and in Erase
    // by one minus it.
    case BlendMode::Alpha:
        src = F::Zero;
        dst = F::SrcAlpha;
        break;
    case BlendMode::Erase:
        src = F::Zero;
        dst = F::InvSrcAlpha;
        break;
    default:
        break;
    }
    m_device->SetRenderState(RS::AlphaBlendEnable, 1);
    m_device->SetRenderState(RS::SrcBlend, U(src));
    m_device->SetRenderState(RS::DestBlend, U(dst));
    m_device->SetRenderState(RS::BlendOp, U(op));
}

// Vertex colours pass through here at draw time, so the fade follows the blend mode in force at
// the draw and not the one when the style was set.
uint32_t DeviceRenderer::Shade(uint32_t argb) const {
    return m_blend == BlendMode::Multiply || m_blend == BlendMode::Darken ? Fade(argb) : argb;
}

// Sets the stages up so that the vertex colour passes through alone. The flag skips repeated
// setup, which holds as long as whatever else changes these stages clears it, as UseTexture does.
void DeviceRenderer::UseColorOnly() {
    if (m_colorOnly) {
        return;
    }
    m_colorOnly = true;
    m_device->SetTexture(0, nullptr);
    m_device->SetTextureStageState(0, SS::ColorOp, gpu::TextureOp::SelectArg1);
    m_device->SetTextureStageState(0, SS::ColorArg1, gpu::TextureArg::Diffuse);
    m_device->SetTextureStageState(0, SS::AlphaOp, gpu::TextureOp::SelectArg1);
    m_device->SetTextureStageState(0, SS::AlphaArg1, gpu::TextureArg::Diffuse);
    m_device->SetTextureStageState(1, SS::ColorOp, gpu::TextureOp::Disable);
    m_device->SetTextureStageState(1, SS::AlphaOp, gpu::TextureOp::Disable);
}

// Stage 0 multiplies texture and vertex colour; stage 1 adds the constant part of a colour
// transform when there is one. The texture must not be null and must come from CreateTexture,
// because the cast to DeviceTexture is not checked.
void DeviceRenderer::UseTexture(Texture* texture, WrapMode wrap, SampleMode sample, bool alphaOnly,
                                const ColorTransform* adds) {
    m_colorOnly = false;
    m_device->SetTexture(0, static_cast<DeviceTexture*>(texture)->Get());
    const uint32_t filter =
        sample == SampleMode::Linear ? gpu::TextureFilter::Linear : gpu::TextureFilter::Point;
    m_device->SetSamplerState(0, gpu::SamplerState::MinFilter, filter);
    m_device->SetSamplerState(0, gpu::SamplerState::MagFilter, filter);
    m_device->SetSamplerState(0, gpu::SamplerState::MipFilter, gpu::TextureFilter::None);
    const uint32_t address =
        wrap == WrapMode::Repeat ? gpu::TextureAddress::Wrap : gpu::TextureAddress::Clamp;
    m_device->SetSamplerState(0, gpu::SamplerState::AddressU, address);
    m_device->SetSamplerState(0, gpu::SamplerState::AddressV, address);
    m_device->SetTextureStageState(0, SS::TexCoordIndex, 0);
    m_device->SetTextureStageState(0, SS::TextureTransformFlags,
                                   gpu::TextureTransformFlag::Disable);
    // With alphaOnly the colour comes from the vertex and the texture supplies just its alpha.
    m_device->SetTextureStageState(
        0, SS::ColorOp, alphaOnly ? gpu::TextureOp::SelectArg2 : gpu::TextureOp::Modulate);
    m_device->SetTextureStageState(0, SS::ColorArg1, gpu::TextureArg::Texture);
    m_device->SetTextureStageState(0, SS::ColorArg2, gpu::TextureArg::Diffuse);
    m_device->SetTextureStageState(0, SS::AlphaOp, gpu::TextureOp::Modulate);
    m_device->SetTextureStageState(0, SS::AlphaArg1, gpu::TextureArg::Texture);
    m_device->SetTextureStageState(0, SS::AlphaArg2, gpu::TextureArg::Diffuse);
    // The additions of one draw share one packed constant, and channels are clamped to 0..255: red
    // 300, green 16 and blue -5 give 0xff1000. Without a positive addition stage 1 is switched
    // off.
    const bool add = adds != nullptr && (adds->rAdd > 0 || adds->gAdd > 0 || adds->bAdd > 0);
    if (add) {
        auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); };
        m_device->SetRenderState(RS::TextureFactor, channel(adds->rAdd) << 16 |
                                                        channel(adds->gAdd) << 8 |
                                                        channel(adds->bAdd));
        m_device->SetTextureStageState(1, SS::ColorOp, gpu::TextureOp::Add);
        m_device->SetTextureStageState(1, SS::ColorArg1, gpu::TextureArg::Current);
        m_device->SetTextureStageState(1, SS::ColorArg2, gpu::TextureArg::TFactor);
        // The addition is for colour; alpha goes through stage 1 unchanged.
        m_device->SetTextureStageState(1, SS::AlphaOp, gpu::TextureOp::SelectArg1);
        m_device->SetTextureStageState(1, SS::AlphaArg1, gpu::TextureArg::Current);
    } else {
        m_device->SetTextureStageState(1, SS::ColorOp, gpu::TextureOp::Disable);
        m_device->SetTextureStageState(1, SS::AlphaOp, gpu::TextureOp::Disable);
    }
}

// Keeps the pointer and copies nothing, so the vertices must stay alive until the draws that use
// them are done. Null sets the count to 0.
void DeviceRenderer::SetVertexData(const void* vertices, uint32_t count, VertexFormat format) {
    m_vertices = vertices;
    m_vertexCount = vertices != nullptr ? count : 0;
    m_vertexFormat = format;
}

void DeviceRenderer::SetIndexData(const void* indices, uint32_t count, IndexFormat format) {
    // Indices of another format are stored as null, which makes DrawIndexedTriList return without
    // drawing.
    m_indices = format == IndexFormat::Index16 ? static_cast<const uint16_t*>(indices) : nullptr;
    m_indexCount = m_indices != nullptr ? count : 0;
}

void DeviceRenderer::LineStyleColor(uint32_t argb) {
    m_line.mode = Style::Mode::Color;
    // The colour transform is applied now, so it must be set before the style; a later change of
    // m_cx does not reach this colour. FillStyleColor works the same way.
    m_line.color = m_cx.Apply(argb);
}

void DeviceRenderer::FillStyleColor(uint32_t argb) {
    m_fill.mode = Style::Mode::Color;
    m_fill.color = m_cx.Apply(argb);
}

void DeviceRenderer::FillStyleBitmap(const FillTexture& fill) {
    m_fill.mode = fill.texture != nullptr ? Style::Mode::Bitmap : Style::Mode::Off;
    m_fill.texture = fill;
    // A bitmap has no single colour to transform yet, so the transform is saved and split into its
    // multiplying and adding parts when drawing.
    m_fill.cx = m_cx;
}

void DeviceRenderer::FillStyleGouraud(GouraudType, const FillTexture*, const FillTexture*,
                                      const FillTexture*) {
    // Vertex colours only: the kit's movies give gouraud fills no textures.
    m_fill.mode = Style::Mode::Gouraud;
    m_fill.cx = m_cx;
}

// Turns the vertices minIndex to minIndex + vertexCount - 1, counted from baseVertex, into screen
// vertices coloured by the current fill, then draws them with indices shifted to match. Missing
// data, a fill that is off or a range past either buffer draws nothing.
void DeviceRenderer::DrawIndexedTriList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t triangleCount) {
    if (m_vertices == nullptr || m_indices == nullptr || triangleCount == 0 ||
        m_fill.mode == Style::Mode::Off) {
        return;
    }
    // Added in 64 bits, so large arguments cannot wrap round and pass the range checks.
    const uint64_t first = static_cast<uint64_t>(std::max(baseVertex, 0)) + minIndex;
    if (first + vertexCount > m_vertexCount ||
        static_cast<uint64_t>(startIndex) + 3ull * triangleCount > m_indexCount) {
        return;
    }
    // Takes shape coordinates through the shape and user matrices to the pixels of the view.
    const Matrix2D m = m_view * m_user * m_shape;
    const uint32_t stride = VertexStride(m_vertexFormat);
    const auto* bytes = static_cast<const uint8_t*>(m_vertices);
    Matrix2D toTexels;
    float invW = 0, invH = 0;
    if (m_fill.mode == Style::Mode::Bitmap) {
        toTexels = m_fill.texture.textureMatrix;
        invW = 1.0f / static_cast<float>(std::max<uint32_t>(m_fill.texture.texture->Width(), 1));
        invH = 1.0f / static_cast<float>(std::max<uint32_t>(m_fill.texture.texture->Height(), 1));
    }
    // The vertex colour carries the multiplying part alone. Additions have to follow the texture
    // multiplication, or a dark texel would shrink them, so UseTexture gets the full transform and
    // puts them in stage 1.
    ColorTransform mulOnly = m_fill.cx;
    mulOnly.rAdd = mulOnly.gAdd = mulOnly.bAdd = 0;
    const uint32_t bitmapColor = Shade(mulOnly.Apply(0xffffffffu));
    m_scratch.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint8_t* v = bytes + (first + i) * stride;
        int16_t xy[2];
        // Copied rather than read through a cast, because the caller's vertex bytes need not be
        // aligned; the position is two 16-bit integers.
        std::memcpy(xy, v, 4);
        DeviceVertex& out = m_scratch[i];
        ToScreen(m, xy[0], xy[1], out);
        out.u = out.v = 0;
        switch (m_fill.mode) {
        case Style::Mode::Color:
            out.color = Shade(m_fill.color);
            break;
        case Style::Mode::Gouraud: {
            uint32_t c = m_fill.color;
            // XY16 vertices are a bare position; in the other formats the colour follows at byte
            // 4.
            if (m_vertexFormat != VertexFormat::XY16) {
                std::memcpy(&c, v + 4, 4);
            }
            out.color = Shade(m_fill.cx.Apply(c));
            break;
        }
        case Style::Mode::Bitmap: {
            float tx = 0, ty = 0;
            // Uses the untransformed shape position, so the bitmap moves, turns and scales with
            // its shape. Dividing by the reported texture size brings texels to the 0..1 range.
            toTexels.Apply(xy[0], xy[1], tx, ty);
            out.u = tx * invW;
            out.v = ty * invH;
            out.color = bitmapColor;
            break;
        }
        case Style::Mode::Off:
            break;
        }
    }
    if (m_fill.mode == Style::Mode::Bitmap) {
        UseTexture(m_fill.texture.texture, m_fill.texture.wrap, m_fill.texture.sample, false,
                   &m_fill.cx);
    } else {
        UseColorOnly();
    }
    // Indices relative to the first vertex handed over.
    std::vector<uint16_t>& indices = m_indexScratch;
    // The scratch buffer starts at minIndex, so the indices must too. With baseVertex 100,
    // minIndex 4 and three vertices, source vertices 104 to 106 fill slots 0 to 2, and indices 4,
    // 5, 6 become 0, 1, 2.
    indices.assign(m_indices + startIndex, m_indices + startIndex + 3ull * triangleCount);
    for (uint16_t& index : indices) {
        // One index outside the announced range drops the whole draw, since it would read past the
        // scratch buffer.
        if (index < minIndex || index - minIndex >= vertexCount) {
            return;
        }
        index = static_cast<uint16_t>(index - minIndex);
    }
    m_device->DrawIndexedPrimitiveUP(gpu::PrimitiveType::TriangleList, 0, vertexCount,
                                     triangleCount, indices.data(), gpu::Format::Index16,
                                     m_scratch.data(), sizeof(DeviceVertex));
    m_stats.triangles += triangleCount;
    ++m_stats.primitives;
}

// A strip of 3 lines takes 4 vertices, hence the + 1 in the range check and the inclusive loop.
// The line colour already has its transform applied, so only Shade is left to do.
void DeviceRenderer::DrawLineStrip(int32_t baseVertex, uint32_t lineCount) {
    if (m_vertices == nullptr || lineCount == 0 || m_line.mode == Style::Mode::Off ||
        baseVertex < 0 || static_cast<uint64_t>(baseVertex) + lineCount + 1 > m_vertexCount) {
        return;
    }
    const Matrix2D m = m_view * m_user * m_shape;
    const uint32_t stride = VertexStride(m_vertexFormat);
    const auto* bytes = static_cast<const uint8_t*>(m_vertices);
    m_scratch.resize(lineCount + 1);
    for (uint32_t i = 0; i <= lineCount; ++i) {
        int16_t xy[2];
        std::memcpy(xy, bytes + (static_cast<size_t>(baseVertex) + i) * stride, 4);
        ToScreen(m, xy[0], xy[1], m_scratch[i]);
        m_scratch[i].color = Shade(m_line.color);
        m_scratch[i].u = m_scratch[i].v = 0;
    }
    UseColorOnly();
    m_device->DrawPrimitiveUP(gpu::PrimitiveType::LineStrip, lineCount, m_scratch.data(),
                              sizeof(DeviceVertex));
    m_stats.lines += lineCount;
    ++m_stats.primitives;
}

// Draws textured rectangles, using the matrix passed in instead of m_shape and the current colour
// transform instead of the fill's. A count that runs past the list is cut to what remains.
void DeviceRenderer::DrawBitmaps(const BitmapDesc* list, uint32_t listSize, uint32_t startIndex,
                                 uint32_t count, Texture* texture, const Matrix2D& shape) {
    if (list == nullptr || texture == nullptr || !texture->IsDataValid() ||
        startIndex >= listSize) {
        return;
    }
    count = std::min(count, listSize - startIndex);
    const bool alphaOnly = texture->Format() == ImageFormat::Alpha8;
    const Matrix2D m = m_view * m_user * shape;
    ColorTransform mulOnly = m_cx;
    // With an alpha-only texture the vertex colour reaches the frame without being multiplied by
    // texels, so additions can go straight into it. Other textures need them in stage 1.
    if (!alphaOnly) {
        mulOnly.rAdd = mulOnly.gAdd = mulOnly.bAdd = 0;
    }
    UseTexture(texture, WrapMode::Clamp, SampleMode::Linear, alphaOnly,
               alphaOnly ? nullptr : &m_cx);
    // In batches of 192 rectangles, as the game's renderer draws them.
    constexpr uint32_t kBatch = 192;
    // A count of 450 goes out as batches of 192, 192 and 66, which adds three to the primitive
    // count.
    for (uint32_t at = 0; at < count; at += kBatch) {
        const uint32_t n = std::min(kBatch, count - at);
        m_scratch.resize(static_cast<size_t>(n) * 6);
        for (uint32_t k = 0; k < n; ++k) {
            const BitmapDesc& d = list[startIndex + at + k];
            const uint32_t color = Shade(mulOnly.Apply(d.color));
            // Two triangles: left top, right top, left bottom, then left bottom, right top, right
            // bottom. The four arrays must keep the same corner order, or the texture would be
            // twisted against the rectangle.
            const float xs[6] = {d.coords.left, d.coords.right, d.coords.left,
                                 d.coords.left, d.coords.right, d.coords.right};
            const float ys[6] = {d.coords.top,    d.coords.top, d.coords.bottom,
                                 d.coords.bottom, d.coords.top, d.coords.bottom};
            const float us[6] = {d.texCoords.left, d.texCoords.right, d.texCoords.left,
                                 d.texCoords.left, d.texCoords.right, d.texCoords.right};
            const float vs[6] = {d.texCoords.top,    d.texCoords.top, d.texCoords.bottom,
                                 d.texCoords.bottom, d.texCoords.top, d.texCoords.bottom};
            for (int c = 0; c < 6; ++c) {
                DeviceVertex& out = m_scratch[static_cast<size_t>(k) * 6 + static_cast<size_t>(c)];
                ToScreen(m, xs[c], ys[c], out);
                out.color = color;
                out.u = us[c];
                out.v = vs[c];
            }
        }
        m_device->DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, n * 2, m_scratch.data(),
                                  sizeof(DeviceVertex));
        ++m_stats.primitives;
    }
    m_stats.triangles += 2 * count;
}

// From here to EndSubmitMask, draws change the stencil and not the picture. m_maskDepth is the
// stencil value of pixels inside every mask opened so far.
void DeviceRenderer::BeginSubmitMask(SubmitMaskMode mode) {
    m_device->SetRenderState(RS::ColorWriteEnable, 0);
    m_device->SetRenderState(RS::StencilEnable, 1);
    m_device->SetRenderState(RS::StencilMask, 0xff);
    m_device->SetRenderState(RS::StencilWriteMask, 0xff);
    m_device->SetRenderState(RS::StencilFail, U(gpu::StencilOp::Keep));
    m_device->SetRenderState(RS::StencilZFail, U(gpu::StencilOp::Keep));
    switch (mode) {
    // Starts a new nest: the clip rectangle is wiped to 0 and the mask's shapes write 1, whatever
    // was there before.
    case SubmitMaskMode::Clear: {
        const gpu::Rect rect{m_clipLeft, m_clipTop, m_clipRight, m_clipBottom};
        m_device->Clear(1, &rect, gpu::ClearFlag::Stencil, 0, 1.0f, 0);
        m_device->SetRenderState(RS::StencilFunc, U(gpu::CompareFunc::Always));
        m_device->SetRenderState(RS::StencilRef, 1);
        m_device->SetRenderState(RS::StencilPass, U(gpu::StencilOp::Replace));
        m_maskDepth = 1;
        break;
    }
    // Raises just the pixels already inside the outer masks. At depth 1 the shape turns 1 into 2
    // and the depth becomes 2, so 2 marks the overlap of both masks.
    case SubmitMaskMode::Increment:
        m_device->SetRenderState(RS::StencilFunc, U(gpu::CompareFunc::Equal));
        m_device->SetRenderState(RS::StencilRef, m_maskDepth);
        m_device->SetRenderState(RS::StencilPass, U(gpu::StencilOp::Incr));
        ++m_maskDepth;
        break;
    // Undoes an Increment when the same shape is drawn again: at depth 2 its pixels go from 2 back
    // to 1, and the depth follows. The depth stops at 0 because it is unsigned.
    case SubmitMaskMode::Decrement:
        m_device->SetRenderState(RS::StencilFunc, U(gpu::CompareFunc::Equal));
        m_device->SetRenderState(RS::StencilRef, m_maskDepth);
        m_device->SetRenderState(RS::StencilPass, U(gpu::StencilOp::Decr));
        m_maskDepth = m_maskDepth > 0 ? m_maskDepth - 1 : 0;
        break;
    }
    ++m_stats.masks;
}

// Turns colour writes back on and limits drawing to pixels whose stencil equals the current depth.
// Keep leaves the mask intact, so several draws can share it.
void DeviceRenderer::EndSubmitMask() {
    m_device->SetRenderState(RS::ColorWriteEnable, gpu::ColorWrite::Rgba);
    m_device->SetRenderState(RS::StencilFunc, U(gpu::CompareFunc::Equal));
    m_device->SetRenderState(RS::StencilRef, m_maskDepth);
    m_device->SetRenderState(RS::StencilPass, U(gpu::StencilOp::Keep));
}

// Leaves the stencil contents in place; the next mask begun with Clear wipes them within the clip
// rectangle.
void DeviceRenderer::DisableMask() {
    m_device->SetRenderState(RS::StencilEnable, 0);
    m_maskDepth = 0;
}

// With reset the counters start again from zero, so the next call reports just what was drawn in
// between.
void DeviceRenderer::GetRenderStats(RenderStats& out, bool reset) {
    out = m_stats;
    if (reset) {
        m_stats = RenderStats{};
    }
}

} // namespace amv::flash
