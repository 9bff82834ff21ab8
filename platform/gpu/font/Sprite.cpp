/*
 * Queues textured screen-space quads in memory and turns them into triangle lists written to a
 * dynamic vertex buffer. Begin opens a batch and, unless told not to, snapshots the states listed
 * in the tables below. Draw just validates and queues, so no drawing reaches the device until
 * Flush, which End also runs before putting the snapshot back. Flush may be called in mid-batch
 * and leaves the batch open. Losing the device drops the buffer and any open batch, and Begin then
 * refuses until a reset has rebuilt the buffer.
 */
#include "platform/gpu/font/Sprite.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"

#include <algorithm>
#include <cstring>

namespace amv::gpu {

namespace {

// Pre-transformed position, colour and one texture coordinate pair.
struct SpriteVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Caps one draw and fixes the buffer size: 256 quads of 6 vertices at 28 bytes make 43008 bytes.
// Flush splits longer runs, so 600 quads of one texture go out as 256, 256 and 88.
constexpr uint32_t kQuadsPerBatch = 256;
constexpr uint32_t kVerticesPerQuad = 6;

// The offsets mirror SpriteVertex: four floats fill bytes 0 to 15, the colour 16 to 19 and the
// coordinates 20 to 27. Change both together, or the device reads the wrong bytes.
const VertexElement kSpriteElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 20, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    kDeclEnd,
};

// One device setting. The kind codes are those of Sprite::Saved; index is the stage or sampler
// number and is ignored for render states.
struct SpriteStateValue {
    uint32_t kind;
    uint32_t index;
    uint32_t state;
    uint32_t value;
};

// What a sprite batch draws with: no depth, no lighting, texture times vertex colour.
constexpr SpriteStateValue kSpriteStates[] = {
    {0, 0, RenderState::ZEnable, 0},
    {0, 0, RenderState::Lighting, 0},
    {0, 0, RenderState::CullMode, 1},
    {0, 0, RenderState::FillMode, 3},
    {0, 0, RenderState::AlphaTestEnable, 0},
    {0, 0, RenderState::FogEnable, 0},
    {0, 0, RenderState::StencilEnable, 0},
    {0, 0, RenderState::ColorWriteEnable, ColorWrite::Rgba},
    {1, 0, StageState::ColorOp, TextureOp::Modulate},
    {1, 0, StageState::ColorArg1, TextureArg::Texture},
    {1, 0, StageState::ColorArg2, TextureArg::Diffuse},
    {1, 0, StageState::AlphaOp, TextureOp::Modulate},
    {1, 0, StageState::AlphaArg1, TextureArg::Texture},
    {1, 0, StageState::AlphaArg2, TextureArg::Diffuse},
    {1, 0, StageState::TexCoordIndex, 0},
    {1, 0, StageState::TextureTransformFlags, TextureTransformFlag::Disable},
    {1, 1, StageState::ColorOp, TextureOp::Disable},
    {1, 1, StageState::AlphaOp, TextureOp::Disable},
    {2, 0, SamplerState::AddressU, TextureAddress::Clamp},
    {2, 0, SamplerState::AddressV, TextureAddress::Clamp},
    {2, 0, SamplerState::MagFilter, TextureFilter::Point},
    {2, 0, SamplerState::MinFilter, TextureFilter::Point},
    {2, 0, SamplerState::MipFilter, TextureFilter::None},
};

// SetStates applies these just for AlphaBlend batches, but SaveStates reads both tables for any
// batch it saves, so an entry added to either table is also saved and restored.
constexpr SpriteStateValue kBlendStates[] = {
    {0, 0, RenderState::AlphaBlendEnable, 1}, {0, 0, RenderState::SrcBlend, 5}, // source alpha
    {0, 0, RenderState::DestBlend, 6}, // inverse source alpha
    {0, 0, RenderState::BlendOp, 1},          {0, 0, RenderState::SeparateAlphaBlendEnable, 0},
};

} // namespace

Result Sprite::Create(Device* device, Sprite** out) {
    if (device == nullptr || out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    Sprite* sprite = new Sprite(device);
    if (device->CreateVertexDeclaration(kSpriteElements, &sprite->m_declaration) != Result::Ok ||
        !sprite->MakeBuffer()) {
        // The destructor skips null members, so a half-built sprite can be released here; out
        // stays null.
        sprite->Release();
        return Result::OutOfVideoMemory;
    }
    *out = sprite;
    return Result::Ok;
}

Sprite::Sprite(Device* device) : m_device(device) {
    m_device->AddRef();
}

Sprite::~Sprite() {
    // Still set if the sprite dies inside a batch that saved its states: the reference is dropped,
    // but the states are not put back.
    if (m_savedTexture != nullptr) {
        m_savedTexture->Release();
    }
    if (m_buffer != nullptr) {
        m_buffer->Release();
    }
    if (m_declaration != nullptr) {
        m_declaration->Release();
    }
    // Goes last, after the buffer and declaration that were created from this device.
    m_device->Release();
}

bool Sprite::MakeBuffer() {
    // An existing buffer counts as success, so OnResetDevice also works without a loss before it.
    if (m_buffer != nullptr) {
        return true;
    }
    return m_device->CreateVertexBuffer(kQuadsPerBatch * kVerticesPerQuad * sizeof(SpriteVertex),
                                        Usage::Dynamic | Usage::WriteOnly, Pool::Default,
                                        &m_buffer) == Result::Ok;
}

Result Sprite::Begin(uint32_t flags) {
    // Batches do not nest, and a lost sprite has no buffer to fill.
    if (m_inBegin || m_lost || m_buffer == nullptr) {
        return Result::InvalidCall;
    }
    m_flags = flags;
    m_inBegin = true;
    m_queue.clear();
    if ((flags & SpriteFlag::DoNotSaveState) == 0) {
        SaveStates();
    }
    return Result::Ok;
}

Result Sprite::Draw(Resource* texture, const Rect* source, const float centre[3],
                    const float position[3], uint32_t colour) {
    // The kind test must come before the cast to Texture below.
    if (!m_inBegin || texture == nullptr || texture->GetKind() != ResourceKind::Texture) {
        return Result::InvalidCall;
    }
    SurfaceDesc desc;
    // The size of level 0 is copied into the quad, so Flush can turn texels into texture
    // coordinates without asking the texture again.
    if (static_cast<Texture*>(texture)->GetLevelDesc(0, desc) != Result::Ok) {
        return Result::InvalidCall;
    }
    SpriteQuad quad;
    quad.texture = texture;
    quad.textureWidth = desc.width;
    quad.textureHeight = desc.height;
    quad.source = source != nullptr ? *source
                                    : Rect{0, 0, static_cast<int32_t>(desc.width),
                                           static_cast<int32_t>(desc.height)};
    // An empty or inverted rectangle is accepted and queues nothing, so callers need not filter
    // out fully clipped quads.
    if (quad.source.right <= quad.source.left || quad.source.bottom <= quad.source.top) {
        return Result::Ok; // nothing to draw
    }
    const float cx = centre != nullptr ? centre[0] : 0.0f;
    const float cy = centre != nullptr ? centre[1] : 0.0f;
    // The centre is the point of the sprite that lands on the position: position 100 with centre 8
    // puts the left edge at 92. The centre's third component is not used.
    quad.x = (position != nullptr ? position[0] : 0.0f) - cx;
    quad.y = (position != nullptr ? position[1] : 0.0f) - cy;
    quad.z = position != nullptr ? position[2] : 0.0f;
    quad.colour = colour;
    m_queue.push_back(quad);
    return Result::Ok;
}

void Sprite::SetStates() {
    for (const SpriteStateValue& s : kSpriteStates) {
        if (s.kind == 0) {
            m_device->SetRenderState(s.state, s.value);
        } else if (s.kind == 1) {
            m_device->SetTextureStageState(s.index, s.state, s.value);
        } else {
            m_device->SetSamplerState(s.index, s.state, s.value);
        }
    }
    // Written for both cases, since a caller may have left blending on before an opaque batch.
    m_device->SetRenderState(RenderState::AlphaBlendEnable,
                             (m_flags & SpriteFlag::AlphaBlend) != 0 ? 1 : 0);
    if ((m_flags & SpriteFlag::AlphaBlend) != 0) {
        for (const SpriteStateValue& s : kBlendStates) {
            m_device->SetRenderState(s.state, s.value);
        }
    }
    // Null shaders select the fixed-function pipeline, which is what makes the texture stage
    // states above take effect.
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetVertexDeclaration(m_declaration);
}

// Must run before the first SetStates of the batch, or it would record the sprite's own states as
// the caller's.
void Sprite::SaveStates() {
    m_saved.clear();
    auto save = [&](const SpriteStateValue& s) {
        const uint32_t value = s.kind == 0   ? m_device->GetRenderState(s.state)
                               : s.kind == 1 ? m_device->GetTextureStageState(s.index, s.state)
                                             : m_device->GetSamplerState(s.index, s.state);
        m_saved.push_back({s.kind, s.index, s.state, value});
    };
    for (const SpriteStateValue& s : kSpriteStates) {
        save(s);
    }
    for (const SpriteStateValue& s : kBlendStates) {
        save(s);
    }
    if (m_savedTexture != nullptr) {
        m_savedTexture->Release();
    }
    m_savedTexture = m_device->GetTexture(0);
    if (m_savedTexture != nullptr) {
        // The batch binds its own textures to stage 0, so this reference keeps the caller's
        // texture alive until RestoreStates binds it again.
        m_savedTexture->AddRef();
    }
}

void Sprite::RestoreStates() {
    for (const Saved& s : m_saved) {
        if (s.kind == 0) {
            m_device->SetRenderState(s.state, s.value);
        } else if (s.kind == 1) {
            m_device->SetTextureStageState(s.index, s.state, s.value);
        } else {
            m_device->SetSamplerState(s.index, s.state, s.value);
        }
    }
    m_saved.clear();
    // Binds before releasing, so the texture is still held while it is handed back. A null saved
    // texture clears stage 0, as it was at Begin.
    m_device->SetTexture(0, m_savedTexture);
    if (m_savedTexture != nullptr) {
        m_savedTexture->Release();
        m_savedTexture = nullptr;
    }
}

Result Sprite::Flush() {
    if (!m_inBegin) {
        return Result::InvalidCall;
    }
    // An empty queue succeeds without touching device state.
    if (m_queue.empty()) {
        return Result::Ok;
    }
    if ((m_flags & SpriteFlag::SortTexture) != 0) {
        // Groups quads by texture address to get longer runs. Being stable, the sort keeps the
        // queued order within one texture, but overlapping quads of different textures may change
        // which is on top.
        std::stable_sort(
            m_queue.begin(), m_queue.end(),
            [](const SpriteQuad& a, const SpriteQuad& b) { return a.texture < b.texture; });
    }
    SetStates();
    Result result = Result::Ok;
    size_t at = 0;
    while (at < m_queue.size()) {
        // One draw per run of quads of one texture, as many as the buffer holds.
        size_t end = at;
        // Without SortTexture just neighbours merge: textures A, A, B, A make three draws.
        while (end < m_queue.size() && end - at < kQuadsPerBatch &&
               m_queue[end].texture == m_queue[at].texture) {
            ++end;
        }
        void* bits = nullptr;
        const uint32_t count = static_cast<uint32_t>(end - at);
        // Each run is written from offset 0, so the previous contents can be discarded instead of
        // waiting for a draw that still reads them.
        if (m_buffer->Lock(0, count * kVerticesPerQuad * sizeof(SpriteVertex), &bits,
                           LockFlag::Discard) != Result::Ok) {
            result = Result::InvalidCall;
            // Gives up on the remaining runs too; the queue is still cleared below, so those quads
            // are not retried.
            break;
        }
        SpriteVertex* v = static_cast<SpriteVertex*>(bits);
        for (size_t q = at; q < end; ++q) {
            const SpriteQuad& quad = m_queue[q];
            const float w = static_cast<float>(quad.source.right - quad.source.left);
            const float h = static_cast<float>(quad.source.bottom - quad.source.top);
            const float tw = static_cast<float>(quad.textureWidth);
            const float th = static_cast<float>(quad.textureHeight);
            // Texels become fractions of the texture size: a source from 16 to 32 in a 64-wide
            // texture gives u0 0.25 and u1 0.5.
            const float u0 = static_cast<float>(quad.source.left) / tw;
            const float v0 = static_cast<float>(quad.source.top) / th;
            const float u1 = static_cast<float>(quad.source.right) / tw;
            const float v1 = static_cast<float>(quad.source.bottom) / th;
            // Pixel centres sit at half coordinates: corners at whole ones cover whole pixels.
            const SpriteVertex corners[4] = {
                {quad.x, quad.y, quad.z, 1.0f, quad.colour, u0, v0},
                {quad.x + w, quad.y, quad.z, 1.0f, quad.colour, u1, v0},
                {quad.x, quad.y + h, quad.z, 1.0f, quad.colour, u0, v1},
                {quad.x + w, quad.y + h, quad.z, 1.0f, quad.colour, u1, v1},
            };
            *v++ = corners[0];
            *v++ = corners[1];
            *v++ = corners[2];
            *v++ = corners[2];
            *v++ = corners[1];
            *v++ = corners[3];
        }
        // The buffer has to be unlocked before the draw can read it.
        m_buffer->Unlock();
        m_device->SetTexture(0, m_queue[at].texture);
        m_device->SetStreamSource(0, m_buffer, 0, sizeof(SpriteVertex));
        // Two triangles per quad, sharing the edge between corners 1 and 2. A failed draw is
        // reported at the end but does not stop later runs, and it is counted as well.
        if (m_device->DrawPrimitive(PrimitiveType::TriangleList, 0, count * 2) != Result::Ok) {
            result = Result::InvalidCall;
        }
        ++m_drawCount;
        at = end;
    }
    // Unbinds the sprite's buffer, so it does not stay on stream 0 after the batch.
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_queue.clear();
    return result;
}

Result Sprite::End() {
    if (!m_inBegin) {
        return Result::InvalidCall;
    }
    // Flushes while the batch is still open, since Flush refuses otherwise. The states are
    // restored even when it fails, and its result is what the caller gets.
    const Result flushed = Flush();
    m_inBegin = false;
    if ((m_flags & SpriteFlag::DoNotSaveState) == 0) {
        RestoreStates();
    }
    return flushed;
}

Result Sprite::OnLostDevice() {
    if (m_inBegin) {
        // A batch cut short here loses its queue and its saved states without restoring them; a
        // later End answers InvalidCall.
        m_queue.clear();
        m_inBegin = false;
        m_saved.clear();
        if (m_savedTexture != nullptr) {
            m_savedTexture->Release();
            m_savedTexture = nullptr;
        }
    }
    if (m_buffer != nullptr) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_lost = true;
    return Result::Ok;
}

Result Sprite::OnResetDevice() {
    // On failure m_lost stays set, so Begin keeps refusing and the reset call can be repeated.
    if (!MakeBuffer()) {
        return Result::OutOfVideoMemory;
    }
    m_lost = false;
    return Result::Ok;
}

} // namespace amv::gpu
