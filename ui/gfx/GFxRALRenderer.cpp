/*
 * Turns the movie kit's drawing calls into device draws through one effect state and one mesh.
 * BeginDisplay sets up viewport, projection and defaults, and EndDisplay puts the viewport and
 * projection back, so the two must come in pairs. Between them, style calls record values, and the
 * draw calls turn what they need of these into effect values before the mesh is drawn. Lines,
 * shapes and bitmaps share the effect, so a change of kind resets it and writes the mask values
 * again.
 */
#include "ui/gfx/GFxRALRenderer.h"

#include "core/math/Vector3.h"
#include "render/ral/IRALDevice.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/OrthoRenderCamera.h"
#include "render/scene/RenderMaterial.h"
#include "render/system/DynamicBuffers.h"
#include "render/system/RenderSystem.h"
#include "render/util/VertexElement.h"
#include "render/util/VertexFormat.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "ui/GuiTypes.h"
#include "ui/gfx/GFxEffectState.h"
#include "ui/gfx/GFxRALTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace amv::flash;

// Pairs of first-pass and second-pass effect combiner values, looked up by the index given to
// SetCombiner; a second value of 0 means the fill is drawn once. Entries 11 to 14 stand in for 7
// to 10 under multiply-like blending and have no second pass.
const GFxRALRenderer::CombinerEntry GFxRALRenderer::kCombiners[15] = {
    {0, 0},   {1, 0}, {2, 3}, {4, 0}, {5, 0},  {6, 3}, {7, 0}, {8, 9},
    {10, 11}, {2, 0}, {2, 0}, {8, 0}, {10, 0}, {4, 0}, {4, 0}};

namespace {

// Vertex-format indices.
constexpr uint32_t kFormatShorts = 1;
constexpr uint32_t kFormatBitmap = 2;
constexpr uint32_t kFormatShortsColor = 3;
constexpr uint32_t kFormatShortsTwoColors = 4;

// Members must follow the order of the bitmap vertex format: position, colour, texture
// coordinates, 20 bytes without padding.
struct BitmapVertex {
    float x, y;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(BitmapVertex) == 20);

int16_t ToShort(float value) {
    // NaN fails comparison with itself. It is caught here because clamp would pass it on and
    // converting it to an integer is undefined; in-range values lose their fraction, and 40000
    // becomes 32767.
    if (!(value == value)) {
        return 0;
    }
    return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

bool IsAlphaLikeFormat(RALFormat format) {
    return format == RALFormat::A8 || format == RALFormat::L8 || format == RALFormat::A8L8 ||
           format == RALFormat::A4R4G4B4;
}

} // namespace

GFxRALRenderer::GFxRALRenderer(IDisplayProvider* display, IRALDevice* device,
                               ResourceDatabase* resources, GFxEffectState* effect,
                               RenderSystem* renderSystem, KRMessageManager* messages)
    : m_display(display), m_device(device), m_resources(resources), m_effect(effect),
      m_renderSystem(renderSystem), m_messages(messages) {
    m_viewport.x = 0;
    m_viewport.y = 0;
    m_viewport.width = 640;
    m_viewport.height = 480;
    m_blendStack.reserve(16);
}

GFxRALRenderer::~GFxRALRenderer() {
    // Textures the kit still holds lose their data and their way back here.
    while (!m_textures.empty()) {
        // Each release has to unlink the texture from m_textures, or this loop would not end.
        m_textures.back()->ReleaseByRenderer();
    }
}

RenderSystem* GFxRALRenderer::Scene() const {
    return m_renderSystem != nullptr ? m_renderSystem : RenderSystem::GetInstance();
}

bool GFxRALRenderer::LoadMaterial() {
    m_materialLoaded = false;
    if (m_resources == nullptr || m_effect == nullptr) {
        return false;
    }
    ResourceHandle handle;
    m_resources->Lookup(handle, UnicodeStringToken(kMaterialName), true,
                        RenderMaterial::kResourceType, nullptr);
    auto* material = dynamic_cast<IRenderMaterial*>(handle.AsResource());
    if (material == nullptr || material->IsEffectMissing()) {
        return false;
    }
    m_materialLoaded = m_effect->BindMaterial(material);
    return m_materialLoaded;
}

Texture* GFxRALRenderer::CreateTexture() {
    return new GFxRALTexture(this);
}

void GFxRALRenderer::LinkTexture(GFxRALTexture* texture) {
    m_textures.push_back(texture);
}

void GFxRALRenderer::UnlinkTexture(GFxRALTexture* texture) {
    const auto it = std::find(m_textures.begin(), m_textures.end(), texture);
    if (it != m_textures.end()) {
        m_textures.erase(it);
    }
}

uint32_t GFxRALRenderer::MaxTextureSize() const {
    const RenderSystem* scene = Scene();
    if (scene == nullptr) {
        return 0;
    }
    const RALDeviceCaps& caps = scene->GetDeviceCaps();
    // The smaller side counts, as 4096 by 2048 gives 2048; a negative cap becomes 0 before the
    // cast could turn it into a huge size.
    return static_cast<uint32_t>(
        std::max(std::min(caps.maxTextureWidth, caps.maxTextureHeight), 0));
}

void GFxRALRenderer::GetRenderCaps(RenderCaps& out) const {
    out.capBits = kCapabilityBits;
    out.vertexFormats = kVertexFormatMask;
    out.blendModes = kBlendModeMask;
    out.maxTextureSize = MaxTextureSize();
}

void GFxRALRenderer::ColorToFactor(uint32_t argb, float out[4]) const {
    const float a = static_cast<float>(argb >> 24) / 255.0f;
    float rgb[3] = {static_cast<float>((argb >> 16) & 0xff) / 255.0f,
                    static_cast<float>((argb >> 8) & 0xff) / 255.0f,
                    static_cast<float>(argb & 0xff) / 255.0f};
    if (IsMultiplyLike()) {
        // What the alpha leaves out must multiply as white.
        for (float& c : rgb) {
            // Half-transparent black, 0x80000000, has a = 128/255, about 0.502, and gives channels
            // of 0.498; alpha 0 gives 1, which leaves the target unchanged when multiplied.
            c = a * (c - 1.0f) + 1.0f;
        }
    }
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = a;
}

void GFxRALRenderer::ApplyVertexFormat(uint32_t index) {
    if (index < 1 || index > 4) {
        return;
    }
    m_formatIndex = index;
    // Bitmap vertices carry their own texture coordinates; the other formats have the effect
    // generate them from the position. ApplyFillTexture reads this flag, so the format must be
    // applied before a textured style.
    m_texGen = index != kFormatBitmap;
    std::unique_ptr<::VertexFormat>& format = m_formats[index - 1];
    if (format == nullptr) {
        format = std::make_unique<::VertexFormat>();
        switch (index) {
        case kFormatShorts:
            format->AddElement(VertexElements::PositionShorts());
            break;
        case kFormatBitmap:
            format->AddElement(VertexElements::Position2D());
            format->AddElement(VertexElements::Color0());
            format->AddElement(VertexElements::TexCoord0());
            break;
        case kFormatShortsColor:
            format->AddElement(VertexElements::PositionShorts());
            format->AddElement(VertexElements::Color0());
            break;
        default:
            format->AddElement(VertexElements::PositionShorts());
            format->AddElement(VertexElements::Color0());
            format->AddElement(VertexElements::Color1());
            break;
        }
    }
    if (m_device != nullptr) {
        format->Apply(m_device);
    }
}

void GFxRALRenderer::ApplyShapeTransform() {
    const Matrix2D m = m_viewportMatrix * m_shape;
    m_view.SetIdentity();
    // An x of the shape becomes a*x + b*y + tx and a y becomes c*x + d*y + ty. m_view is kept
    // because ApplyFillTexture inverts it to get back to shape coordinates.
    m_view.At(0, 0) = m.a;
    m_view.At(0, 1) = m.c;
    m_view.At(1, 0) = m.b;
    m_view.At(1, 1) = m.d;
    m_view.At(3, 0) = m.tx;
    m_view.At(3, 1) = m.ty;
    if (RenderSystem* scene = Scene()) {
        scene->SetViewTransform(m_view, Vector3(0.0f, 0.0f, 0.0f));
    }
}

void GFxRALRenderer::SetCombiner(uint32_t index) {
    // The table index is kept, not the effect's value, so that DrawIndexedTriList can find the
    // second pass that belongs to it.
    m_combiner = index;
    m_secondPass = false;
    if (m_effect != nullptr && index < 15) {
        m_effect->SetTextureCombiner(kCombiners[index].firstPass);
    }
}

void GFxRALRenderer::BeginDisplay(uint32_t backgroundArgb, const Viewport& viewport, float x0,
                                  float x1, float y0, float y1) {
    m_inDisplay = true;
    // 3 is none of the kinds the draws use (0 lines, 1 shapes, 2 bitmaps), so the first draw of
    // the frame resets the effect.
    m_primitiveKind = 3;
    m_alphaComposite = (viewport.flags & Viewport::kAlphaComposite) != 0;
    if (m_device != nullptr) {
        m_device->ResetStates();
    }
    GuiRect display;
    if (m_display != nullptr) {
        m_display->GetDisplayRect(display);
    } else {
        display.right = viewport.bufferWidth;
        display.bottom = viewport.bufferHeight;
    }

    // The frame is clipped with the viewport so that what stays visible keeps its place.
    const float width = std::max(x1 - x0, 1.0f);
    const float height = std::max(y1 - y0, 1.0f);
    const int64_t left = viewport.left;
    const int64_t top = viewport.top;
    const int64_t vw = std::max(viewport.width, 1);
    const int64_t vh = std::max(viewport.height, 1);
    // Example: left -100, width 400 and a frame from 0 to 800 on a wider display give newLeft 0,
    // newRight 300, fx0 200 and fx1 800, so the visible 300 pixels show the right three quarters
    // of the frame.
    const int64_t newLeft = std::max<int64_t>(left, 0);
    const int64_t newTop = std::max<int64_t>(top, 0);
    // Not below newLeft: a viewport wholly outside the display gets width 0, where a negative one
    // would turn into a huge unsigned size below.
    const int64_t newRight = std::max(std::min<int64_t>(left + vw, display.right), newLeft);
    const int64_t newBottom = std::max(std::min<int64_t>(top + vh, display.bottom), newTop);
    const float fx0 = x0 + width * static_cast<float>(newLeft - left) / static_cast<float>(vw);
    const float fx1 = x0 + width * static_cast<float>(newRight - left) / static_cast<float>(vw);
    const float fy0 = y0 + height * static_cast<float>(newTop - top) / static_cast<float>(vh);
    const float fy1 = y0 + height * static_cast<float>(newBottom - top) / static_cast<float>(vh);

    // Divided by sizes of at least one unit, so that an empty frame gives no infinite matrix.
    Matrix2D frame;
    // Maps the visible frame to -1..1 with y turned upwards: for fx0 200 and fx1 800, a is 2/600
    // and tx is -1.667, so 200 lands on -1 and 800 on 1.
    frame.a = 2.0f / std::max(fx1 - fx0, 1.0f);
    frame.d = -2.0f / std::max(fy1 - fy0, 1.0f);
    frame.tx = -1.0f - frame.a * fx0;
    frame.ty = 1.0f - frame.d * fy0;
    m_viewportMatrix = frame * m_user;

    m_viewport.x = static_cast<uint32_t>(newLeft);
    m_viewport.y = static_cast<uint32_t>(newTop);
    m_viewport.width = static_cast<uint32_t>(newRight - newLeft);
    m_viewport.height = static_cast<uint32_t>(newBottom - newTop);
    m_viewport.minZ = 0.0f;
    m_viewport.maxZ = 1.0f;
    if (m_device != nullptr) {
        // Read before the frame's viewport is set, since EndDisplay restores it.
        m_device->GetViewport(&m_savedViewport);
        m_device->SetViewport(m_viewport);
    }

    m_blendStack.clear();
    m_blendMode = 0;
    if (m_effect != nullptr) {
        m_effect->ResetToDefaults();
        m_effect->SetBlendMode(BlendValue(0));
    }
    // ClearBackground relies on this format and combiner, as it sets neither.
    ApplyVertexFormat(kFormatShorts);
    SetCombiner(1);
    // Makes the first mask of each frame ask for the depth format again, so a changed depth target
    // is noticed.
    m_maskChosen = false;
    m_stencilAvailable = false;
    m_depthMasking = false;
    m_stencilDepth = 0;
    m_maskValues = MaskValues{};

    // The projection first: the background is drawn through it.
    if (RenderSystem* scene = Scene()) {
        m_savedProjection = scene->GetProjectionTransform();
        Matrix44 projection;
        // Two units wide and high, because the view matrix already delivers coordinates in -1..1.
        BuildOrthoRH(projection, 2.0f, 2.0f, 0.0f, 255.0f);
        scene->SetProjectionTransform(projection);
        scene->SetWorldTransform(Matrix44::Identity());
    }
    // Alpha 0 means no background, so what is already in the target stays.
    if ((backgroundArgb >> 24) != 0) {
        ClearBackground(backgroundArgb, fx0, fy0, fx1, fy1);
    }
}

void GFxRALRenderer::ClearBackground(uint32_t argb, float x0, float y0, float x1, float y1) {
    if (m_effect == nullptr) {
        return;
    }
    float factor[4];
    ColorToFactor(argb, factor);
    m_effect->SetColorFactor(factor);
    m_shape = Matrix2D{};
    ApplyShapeTransform();
    m_effect->SetAlphaBlending((argb >> 24) != 255);
    auto* corners = static_cast<VertexXY16*>(m_mesh.Lock(4, sizeof(VertexXY16)));
    if (corners == nullptr) {
        return;
    }
    // Ten units beyond each edge, so that dropping the fractions leaves no uncovered border; a
    // right edge of 549.9 becomes 559.
    const int16_t left = ToShort(x0 - 10.0f);
    const int16_t top = ToShort(y0 - 10.0f);
    const int16_t right = ToShort(x1 + 10.0f);
    const int16_t bottom = ToShort(y1 + 10.0f);
    corners[0] = {left, top};
    corners[1] = {right, top};
    corners[2] = {left, bottom};
    corners[3] = {right, bottom};
    m_mesh.Unlock();
    m_mesh.PrepareLocked(GFxMesh::Kind::TriangleStrip, 2);
    m_effect->Draw(m_mesh, m_device);
}

void GFxRALRenderer::ResetForKind(uint32_t kind) {
    // Within a run of one kind nothing is reset, which spares the effect needless changes. Callers
    // must have checked m_effect before coming here.
    if (m_primitiveKind == kind) {
        return;
    }
    m_effect->ResetToDefaults();
    m_primitiveKind = kind;
    // Without this a mask opened before the first shape, or shapes after text inside a mask,
    // would draw unmasked.
    ApplyMaskValues();
}

void GFxRALRenderer::ApplyMaskValues() {
    if (m_effect == nullptr) {
        return;
    }
    m_effect->SetColorWrite(m_maskValues.colorWrite);
    m_effect->SetWriteZ(m_maskValues.writeZ);
    m_effect->SetZMode(m_maskValues.zMode);
    m_effect->SetStencilEnable(m_maskValues.stencilEnable);
    m_effect->SetStencilState(m_maskValues.stencilState);
    m_effect->SetStencilRef(m_maskValues.stencilRef);
}

void GFxRALRenderer::EndDisplay() {
    // A repeated call must not restore the saved projection and viewport a second time.
    if (!m_inDisplay) {
        return;
    }
    m_inDisplay = false;
    if (m_effect != nullptr) {
        // Finished first, so an open pass is ended before the projection under it changes.
        m_effect->Finish();
    }
    if (RenderSystem* scene = Scene()) {
        scene->SetProjectionTransform(m_savedProjection);
    }
    if (m_effect != nullptr) {
        m_effect->SetTextureCombiner(0);
    }
    m_combiner = 0;
    if (m_device != nullptr) {
        m_device->ResetStates();
        m_device->SetViewport(m_savedViewport);
    }
}

void GFxRALRenderer::PushBlendMode(BlendMode mode) {
    const auto value = static_cast<uint32_t>(mode);
    // Values up to 2 are stacked too, so that pops stay matched, but they leave the mode in force:
    // after pushing 3 and then 1 the mode is still 3.
    m_blendStack.push_back(value);
    if (value > 2) {
        m_blendMode = value;
        if (m_effect != nullptr) {
            m_effect->SetBlendMode(BlendValue(value));
        }
    }
}

void GFxRALRenderer::PopBlendMode() {
    if (m_blendStack.empty()) {
        return;
    }
    m_blendStack.pop_back();
    uint32_t current = 0;
    // Searches down from the top for the nearest mode above 2: with 3, 5, 1 stacked, popping 1
    // finds 5, the next pop finds 3, and the last finds nothing and falls back to 0.
    for (auto it = m_blendStack.rbegin(); it != m_blendStack.rend(); ++it) {
        if (*it > 2) {
            current = *it;
            break;
        }
    }
    if (current != m_blendMode) {
        m_blendMode = current;
        if (m_effect != nullptr) {
            m_effect->SetBlendMode(BlendValue(current));
        }
    }
}

void GFxRALRenderer::SetVertexData(const void* vertices, uint32_t count,
                                   amv::flash::VertexFormat format) {
    m_mesh.SetVertexData(vertices, count, format);
}

void GFxRALRenderer::SetIndexData(const void* indices, uint32_t count, IndexFormat format) {
    m_mesh.SetIndexData(indices, count, format);
}

bool GFxRALRenderer::HasAddTerms(const ColorTransform& cx) {
    // Add terms run on a 0 to 255 scale, and one step or less does not earn a second pass;
    // negative terms do not count either.
    return cx.rAdd > 1.0f || cx.gAdd > 1.0f || cx.bAdd > 1.0f || cx.aAdd > 1.0f;
}

void GFxRALRenderer::LineStyleColor(uint32_t argb) {
    m_line.mode = Style::kColor;
    // The colour transform is folded in here, so a later change of m_cx affects only styles set
    // after it.
    m_line.color = m_cx.Apply(argb);
}

void GFxRALRenderer::FillStyleColor(uint32_t argb) {
    m_fill.mode = Style::kColor;
    m_fill.color = m_cx.Apply(argb);
}

GFxRALRenderer::Style::FillRecord GFxRALRenderer::RecordOf(const FillTexture& fill) const {
    Style::FillRecord record;
    // A texture of another class becomes null, which ApplyStyle and ApplyFillTexture take as no
    // texture.
    record.texture = dynamic_cast<GFxRALTexture*>(fill.texture);
    record.matrix = fill.textureMatrix;
    record.wrap = fill.wrap;
    record.sample = fill.sample;
    return record;
}

void GFxRALRenderer::FillStyleBitmap(const FillTexture& fill) {
    m_fill.mode = Style::kBitmap;
    m_fill.color = 0xffffffffu;
    m_fill.textures[0] = RecordOf(fill);
    m_fill.textures[1] = Style::FillRecord{};
    // A bitmap's transform cannot be folded into one colour, so it is kept: the multiply terms go
    // into the colour factor and the add terms into the second pass.
    m_fill.cx = m_cx;
    m_fill.addTerms = HasAddTerms(m_cx);
}

void GFxRALRenderer::FillStyleGouraud(GouraudType type, const FillTexture* texture0,
                                      const FillTexture* texture1,
                                      const FillTexture* /*texture2*/) {
    m_fill.mode = Style::kGouraud;
    m_fill.gouraudType = static_cast<uint32_t>(type);
    m_fill.cx = m_cx;
    m_fill.addTerms = HasAddTerms(m_cx);
    m_fill.textures[0] = Style::FillRecord{};
    m_fill.textures[1] = Style::FillRecord{};
    // The first texture present goes to stage 0: with only texture1 given it lands there and stage
    // 1 stays empty.
    const FillTexture* first = texture0 != nullptr ? texture0 : texture1;
    if (first == nullptr) {
        return;
    }
    m_fill.textures[0] = RecordOf(*first);
    if (texture0 != nullptr && texture1 != nullptr) {
        m_fill.textures[1] = RecordOf(*texture1);
    }
}

void GFxRALRenderer::ApplyFillTexture(const Style::FillRecord& fill, uint32_t stage) {
    GFxRALTexture* texture = fill.texture;
    if (texture == nullptr || m_effect == nullptr) {
        return;
    }
    if (!texture->IsDataValid()) {
        texture->Recreate();
    }
    m_effect->SetTexture(texture->GetResource(), stage);
    m_effect->SetClampMode(static_cast<uint32_t>(fill.wrap), stage);
    // The fill matrix yields texels, so a texture 256 wide scales by 1/256; the minimum of 1 keeps
    // an empty texture from dividing by zero.
    const float sx = 1.0f / static_cast<float>(std::max(texture->Width(), 1u));
    const float sy = 1.0f / static_cast<float>(std::max(texture->Height(), 1u));
    // Shape coordinates to 0..1 texture coordinates, laid out as the shape transform is.
    Matrix44 transform;
    transform.At(0, 0) = sx * fill.matrix.a;
    transform.At(0, 1) = sy * fill.matrix.c;
    transform.At(1, 0) = sx * fill.matrix.b;
    transform.At(1, 1) = sy * fill.matrix.d;
    transform.At(3, 0) = sx * fill.matrix.tx;
    transform.At(3, 1) = sy * fill.matrix.ty;
    if (m_texGen) {
        // The effect generates from positions after the view: undo it first.
        Matrix44 inverse = m_view;
        inverse.Invert();
        transform = inverse * transform;
    }
    m_effect->SetUVGenEnable(m_texGen, stage);
    m_effect->SetTextureTransform(transform, stage);
}

void GFxRALRenderer::ApplyStyle(const Style& style) {
    if (m_effect == nullptr) {
        return;
    }
    m_effect->SetBlendMode(BlendValue(m_blendMode));
    // Blending ends up off only for a plain colour of alpha 255 under blend mode 0 or 1;
    // 0xfeff0000 already blends.
    const bool opaque = (style.color >> 24) == 255 && m_blendMode <= 1;
    m_effect->SetAlphaBlending(!(opaque && style.mode != Style::kGouraud));
    const float mul[4] = {style.cx.rMul, style.cx.gMul, style.cx.bMul, style.cx.aMul};
    float factor[4];
    switch (style.mode) {
    case Style::kColor:
        SetCombiner(1);
        ColorToFactor(style.color, factor);
        m_effect->SetColorFactor(factor);
        break;
    case Style::kBitmap:
        ColorToFactor(style.color, factor);
        m_effect->SetColorFactor(factor);
        m_effect->SetSampleMode(1);
        m_effect->SetAlphaBlending(true);
        SetCombiner(IsMultiplyLike() ? 3 : 2);
        m_effect->SetColorFactor(mul);
        ApplyFillTexture(style.textures[0], 0);
        break;
    case Style::kGouraud: {
        m_effect->SetAlphaBlending(true);
        uint32_t index = 0;
        if (style.textures[0].texture == nullptr) {
            index = m_mesh.GetVertexFormat() == amv::flash::VertexFormat::XY16Color ? 8 : 7;
        } else {
            ApplyFillTexture(style.textures[0], 0);
            // The movie kit has three gouraud kinds where the combiner table knows more: a
            // colour or colour-and-texture fill given a texture draws with the one-texture
            // combiner (9), the two-texture kind with both stages (10), or with 9 when its
            // second texture is missing, so that no stage samples a texture nobody set.
            if (style.gouraudType == static_cast<uint32_t>(GouraudType::TwoTextures) &&
                style.textures[1].texture != nullptr) {
                ApplyFillTexture(style.textures[1], 1);
                index = 10;
            } else {
                index = 9;
            }
        }
        if (IsMultiplyLike()) {
            // Moves 7..10 to 11..14, whose table entries have no second pass, so add terms are not
            // drawn under these blend modes.
            index += 4;
        }
        SetCombiner(index);
        m_effect->SetColorFactor(mul);
        break;
    }
    default:
        break;
    }
}

void GFxRALRenderer::DrawMesh(uint32_t primitives, bool lines) {
    m_effect->Draw(m_mesh, m_device);
    if (lines) {
        m_stats.lines += primitives;
    } else {
        m_stats.triangles += primitives;
    }
    // Counts submissions, so a shape of 100 triangles drawn in two passes adds 200 triangles and 2
    // primitives.
    ++m_stats.primitives;
}

void GFxRALRenderer::DrawIndexedTriList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t triangleCount) {
    if (!m_mesh.HasVertices() || !m_mesh.HasIndices() || triangleCount == 0 ||
        m_effect == nullptr) {
        return;
    }
    ResetForKind(1);
    uint32_t format = kFormatShorts;
    if (m_fill.mode == Style::kGouraud) {
        if (m_mesh.GetVertexFormat() == amv::flash::VertexFormat::XY16Color) {
            format = kFormatShortsColor;
        } else if (m_mesh.GetVertexFormat() == amv::flash::VertexFormat::XY16ColorFactor) {
            format = kFormatShortsTwoColors;
        }
    }
    ApplyVertexFormat(format);
    // The transform comes before the style, because a textured fill inverts the view matrix set
    // here.
    ApplyShapeTransform();
    ApplyStyle(m_fill);
    if (!m_mesh.PrepareTriangleList(baseVertex, minIndex, vertexCount, startIndex, triangleCount)) {
        return;
    }
    DrawMesh(triangleCount, false);

    // Add terms above one do not fit the first pass's factor: a second pass adds them.
    const bool textured = m_fill.mode == Style::kBitmap || m_fill.mode == Style::kGouraud;
    // Of the indices ApplyStyle picks, 2, 7 and 8 have a second pass. It draws the mesh as already
    // prepared, without another upload.
    if (textured && m_combiner < 15 && kCombiners[m_combiner].secondPass != 0 && m_fill.addTerms) {
        const ColorTransform& cx = m_fill.cx;
        float add[4] = {cx.rAdd, cx.gAdd, cx.bAdd, cx.aAdd};
        for (float& v : add) {
            // An add term of 51 becomes 0.2; negative terms become 0.
            v = std::clamp(v, 0.0f, 255.0f) / 255.0f;
        }
        m_effect->SetColorFactor(add);
        // Set on the effect directly: SetCombiner would replace the index and clear the pass flag.
        // The next ApplyStyle returns to a first-pass value.
        m_effect->SetTextureCombiner(kCombiners[m_combiner].secondPass);
        m_secondPass = true;
        DrawMesh(triangleCount, false);
    }
}

void GFxRALRenderer::DrawLineStrip(int32_t baseVertex, uint32_t lineCount) {
    if (!m_mesh.HasVertices() || m_effect == nullptr || lineCount == 0) {
        return;
    }
    ResetForKind(0);
    ApplyVertexFormat(kFormatShorts);
    ApplyStyle(m_line);
    ApplyShapeTransform();
    // A strip of n lines has n + 1 vertices; the largest count wraps to 0, which PrepareLineStrip
    // refuses.
    if (!m_mesh.PrepareLineStrip(baseVertex, lineCount + 1)) {
        return;
    }
    DrawMesh(lineCount, true);
}

void GFxRALRenderer::DrawBitmaps(const BitmapDesc* list, uint32_t listSize, uint32_t startIndex,
                                 uint32_t count, Texture* texture, const Matrix2D& m) {
    auto* gfxTexture = dynamic_cast<GFxRALTexture*>(texture);
    if (list == nullptr || gfxTexture == nullptr || m_effect == nullptr ||
        (!gfxTexture->IsDataValid() && !gfxTexture->Recreate())) {
        return;
    }
    ResetForKind(2);
    m_effect->SetBlendMode(BlendValue(m_blendMode));
    m_effect->SetSampleMode(1);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_effect->SetColorFactor(white);
    m_effect->SetAlphaBlending(true);
    // Formats listed as alpha-like take index 4 whatever the blend mode; the others take 6 when
    // multiply-like and 5 otherwise.
    SetCombiner(IsAlphaLikeFormat(gfxTexture->GetRALFormat()) ? 4 : IsMultiplyLike() ? 6 : 5);
    m_effect->SetTexture(gfxTexture->GetResource(), 0);
    ApplyVertexFormat(kFormatBitmap);
    m_effect->ResetTextureStages();
    m_effect->SetClampMode(1, 0);
    m_shape = m;
    ApplyShapeTransform();

    // A range past the end of the list is cut to the list.
    if (startIndex >= listSize) {
        return;
    }
    // Cannot wrap after the check above: a list of 10 with start 8 and count 5 draws 2.
    count = std::min(count, listSize - startIndex);
    for (uint32_t done = 0; done < count;) {
        const uint32_t batch = std::min(kBitmapBatch, count - done);
        // Six vertices per bitmap, as the two triangles are not indexed and repeat the shared
        // corners.
        auto* vertex = static_cast<BitmapVertex*>(m_mesh.Lock(batch * 6, sizeof(BitmapVertex)));
        if (vertex == nullptr) {
            return;
        }
        for (uint32_t i = 0; i < batch; ++i) {
            const BitmapDesc& b = list[startIndex + done + i];
            // The transform goes into the vertex colour, which is why the factor is white.
            const uint32_t color = m_cx.Apply(b.color);
            const RectF& r = b.coords;
            const RectF& t = b.texCoords;
            *vertex++ = {r.left, r.top, color, t.left, t.top};
            *vertex++ = {r.right, r.top, color, t.right, t.top};
            *vertex++ = {r.left, r.bottom, color, t.left, t.bottom};
            *vertex++ = {r.left, r.bottom, color, t.left, t.bottom};
            *vertex++ = {r.right, r.top, color, t.right, t.top};
            *vertex++ = {r.right, r.bottom, color, t.right, t.bottom};
        }
        m_mesh.Unlock();
        m_mesh.PrepareLocked(GFxMesh::Kind::Triangles, batch * 2);
        m_effect->Draw(m_mesh, m_device);
        ++m_stats.primitives;
        done += batch;
    }
    m_stats.triangles += 2 * count;
}

void GFxRALRenderer::BeginSubmitMask(SubmitMaskMode mode) {
    if (m_effect == nullptr) {
        return;
    }
    // Decided once per frame: a stencil if the depth format has one, else the depth buffer.
    if (!m_maskChosen) {
        const RALFormat depth =
            m_device != nullptr ? m_device->GetDepthFormat() : RALFormat::Unknown;
        m_stencilAvailable =
            depth == RALFormat::D24S8 || depth == RALFormat::D24X4S4 || depth == RALFormat::D24FS8;
        m_depthMasking = !m_stencilAvailable;
        m_maskChosen = true;
    }
    const RALColor none;
    MaskValues& v = m_maskValues;
    if (m_stencilAvailable) {
        v.colorWrite = 0;
        v.stencilEnable = true;
        // m_stencilDepth is the nesting level. Clear sets it to 1; an Increment draws with ref 1
        // and raises it to 2, which EndSubmitMask then uses as ref; a Decrement draws with ref 2
        // and returns to 1.
        switch (mode) {
        case SubmitMaskMode::Clear:
            if (m_device != nullptr) {
                m_device->Clear(false, false, true, none, 1.0f, 0);
            }
            v.stencilState = 0;
            v.stencilRef = 1;
            m_stencilDepth = 1;
            break;
        case SubmitMaskMode::Increment:
            v.stencilState = 1;
            v.stencilRef = static_cast<uint32_t>(m_stencilDepth);
            ++m_stencilDepth;
            break;
        case SubmitMaskMode::Decrement:
            v.stencilState = 2;
            v.stencilRef = static_cast<uint32_t>(m_stencilDepth);
            // Held at 0 or above, so surplus decrements cannot yield a huge unsigned ref.
            m_stencilDepth = std::max(m_stencilDepth - 1, 0);
            break;
        }
    } else if (mode == SubmitMaskMode::Clear) {
        if (m_device != nullptr) {
            m_device->Clear(false, true, false, none, 1.0f, 0);
        }
        v.colorWrite = 1;
        v.writeZ = true;
        v.zMode = 3;
    } else {
        // Only Clear writes depth here; these modes write none, so the depth stays as Clear's mask
        // left it.
        v.colorWrite = 0;
        v.writeZ = false;
        v.zMode = 0;
    }
    ApplyMaskValues();
}

void GFxRALRenderer::EndSubmitMask() {
    m_maskValues.colorWrite = 2;
    if (m_stencilAvailable) {
        m_maskValues.stencilState = 3;
        // The mask shapes are done, so the content that follows is drawn with the current nesting
        // level as its ref.
        m_maskValues.stencilRef = static_cast<uint32_t>(m_stencilDepth);
    } else {
        m_maskValues.writeZ = false;
        m_maskValues.zMode = 1;
    }
    ApplyMaskValues();
}

void GFxRALRenderer::DisableMask() {
    m_maskValues.colorWrite = 2;
    if (m_stencilAvailable) {
        m_stencilDepth = 0;
        m_maskValues.stencilEnable = false;
    } else {
        m_maskValues.writeZ = false;
        m_maskValues.zMode = 0;
    }
    ApplyMaskValues();
}

void GFxRALRenderer::GetRenderStats(RenderStats& out, bool reset) {
    // Figures add up across frames until a caller asks for the reset.
    out = m_stats;
    if (reset) {
        m_stats = RenderStats{};
    }
}
