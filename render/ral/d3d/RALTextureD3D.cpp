/*
 * Wraps native 2D textures, cube textures and render targets, and loads textures from memory.
 * Pixels are reached through Lock, which keeps one surface in a member until Unlock; a render
 * target locks a system-memory copy instead. Render targets share up to two depth surfaces, freed
 * when the last target object goes. BeginRenderTarget saves the device's bindings and
 * EndRenderTarget puts them back, so the two must be paired. Another class listens for device
 * messages, dropping its target on loss and making it again on reset.
 */
#include "render/ral/d3d/RALTextureD3D.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/BmpWriter.h"
#include "platform/gpu/images/TextureLoader.h"
#include "render/ral/RALDXT1Encoder.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/d3d/RALDeviceD3D.h"

#include <algorithm>
#include <cstring>
#include <vector>

using amv::gpu::Format;
using amv::gpu::Pool;
using amv::gpu::Result;
using amv::gpu::Surface;

namespace {

// Small targets get a depth surface of at least this edge, so that later ones can share it: a
// 256x128 target makes a 512x512 surface.
constexpr uint32_t kMinSharedDepthEdge = 512;

// Null for a null device and for one of another kind alike; the Create functions turn either into
// false.
amv::gpu::Device* NativeOf(IRALDevice* device) {
    auto* d3d = dynamic_cast<RALDeviceD3D*>(device);
    return d3d != nullptr ? d3d->GetNativeDevice() : nullptr;
}

// Managed wins when both flags are set.
Pool PoolOf(const RALTextureDesc& desc) {
    if (desc.managed) {
        return Pool::Managed;
    }
    return desc.systemMemory ? Pool::SystemMem : Pool::Default;
}

// Automatic mipmaps are left out for system memory, where Direct3D 9 does not allow them.
uint32_t UsageOf(const RALTextureDesc& desc, Pool pool) {
    uint32_t usage = desc.dynamic ? amv::gpu::Usage::Dynamic : 0;
    if (pool != Pool::SystemMem) {
        usage |= amv::gpu::Usage::AutoGenMipMap;
    }
    return usage;
}

// The null rectangle locks the whole surface. The pitch is optional and written only on success.
// On null the surface is not locked, so the caller releases it without unlocking.
void* LockWhole(Surface* surface, int32_t* pitch) {
    amv::gpu::LockedRect locked;
    if (surface == nullptr || surface->Lock(locked, nullptr, 0) != Result::Ok) {
        return nullptr;
    }
    if (pitch != nullptr) {
        *pitch = locked.pitch;
    }
    return locked.bits;
}

// Takes the pointer by reference and clears it, so a repeated call on the same member does
// nothing.
void ReleaseSurface(Surface*& surface) {
    if (surface != nullptr) {
        surface->Release();
        surface = nullptr;
    }
}

// Shared by every render target.
struct SharedDepth {
    // Counts target objects from construction to destruction, whether or not Create was ever
    // called on them.
    uint32_t liveTargets = 0;
    // Indexed like kDepthFormats: 0 is D16, 1 is D24X8. A target's m_depthKind is such an index.
    Surface* surfaces[2] = {};
};

// Built on first use, so a target made during static initialisation still finds it ready.
SharedDepth& Shared() {
    static SharedDepth shared;
    return shared;
}

constexpr Format kDepthFormats[2] = {Format::D16, Format::D24X8};

} // namespace

// --- 2D texture

RALTextureD3D::~RALTextureD3D() {
    ReleaseTexture();
}

// Also ends a lock left open, since the locked surface belongs to the texture about to go.
void RALTextureD3D::ReleaseTexture() {
    if (m_lockedSurface != nullptr) {
        m_lockedSurface->Unlock();
        ReleaseSurface(m_lockedSurface);
    }
    if (m_texture != nullptr) {
        m_texture->Release();
        m_texture = nullptr;
    }
}

bool RALTextureD3D::Create(IRALDevice* device, const RALTextureDesc& desc) {
    amv::gpu::Device* native = NativeOf(device);
    if (native == nullptr) {
        return false;
    }
    // Comes after the device check: a wrong device leaves the old texture in place, while a failed
    // creation leaves none. The description changes only on success.
    ReleaseTexture();
    const Pool pool = PoolOf(desc);
    if (native->CreateTexture(desc.width, desc.height, desc.levels, UsageOf(desc, pool),
                              ToD3DFormat(desc.format), pool, &m_texture) != Result::Ok) {
        m_texture = nullptr;
        return false;
    }
    m_desc = desc;
    return true;
}

bool RALTextureD3D::Recreate(IRALDevice* device, const RALTextureDesc& desc) {
    // Unlike Create alone, this drops the old texture even when the device turns out to be
    // unusable.
    ReleaseTexture();
    return Create(device, desc);
}

// Converts A8R8G8B8 to DXT1 at the same size. An equal description succeeds without work, and any
// other pair of formats is refused. The pixels are compressed into memory first, then the texture
// is made again in the new format and filled.
bool RALTextureD3D::ConvertFormat(IRALDevice* device, const RALTextureDesc& desc) {
    if (desc == m_desc) {
        return true;
    }
    if (desc.width != m_desc.width || desc.height != m_desc.height) {
        return false;
    }
    std::vector<uint8_t> packed(RALImageByteSize(desc));
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(Lock(&pitch, 0, kRALLockReadBack));
    if (bits == nullptr) {
        return false;
    }
    // Only whole 4x4 blocks are compressed: the encoder reads four rows and four pixels of
    // every block, which a size that is not a multiple of 4 would carry past the picture.
    if (desc.format != RALFormat::DXT1 || m_desc.format != RALFormat::A8R8G8B8 ||
        desc.width % 4 != 0 || desc.height % 4 != 0) {
        Unlock();
        return false;
    }
    // Red and blue swapped into a copy: a failed compression leaves the texture as it was.
    const size_t rowBytes = static_cast<size_t>(desc.width) * 4;
    std::vector<uint8_t> pixels(rowBytes * desc.height);
    for (uint32_t y = 0; y < desc.height; ++y) {
        // Steps by the surface's pitch, which may exceed the row's own bytes; the copy is packed
        // tight at width * 4. The signed type lets a negative pitch work too.
        const uint8_t* source = bits + static_cast<ptrdiff_t>(y) * pitch;
        uint8_t* target = pixels.data() + y * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 4) {
            // A8R8G8B8 lies in memory as blue, green, red, alpha. Bytes 10 20 30 ff become 30 20
            // 10 ff.
            target[x] = source[x + 2];
            target[x + 1] = source[x + 1];
            target[x + 2] = source[x];
            target[x + 3] = source[x + 3];
        }
    }
    RALDXT1Encoder encoder(static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height), 0);
    const uint32_t written = encoder.Encode(packed.data(), static_cast<uint32_t>(packed.size()),
                                            pixels.data(), desc.width * desc.height);
    Unlock();
    // Zero means the encoder failed. DXT1 takes 8 bytes for each 4x4 block, so a 64x64 picture
    // gives 256 blocks, 2048 bytes, against a limit of 4096 here.
    if (written == 0 || written > desc.width * desc.height) {
        return false;
    }
    // The old picture is gone from here on; a later failure returns false without bringing it
    // back.
    if (!Recreate(device, desc)) {
        return false;
    }
    bits = static_cast<uint8_t*>(Lock(&pitch, 0, kRALLockReadBack));
    if (bits == nullptr) {
        return false;
    }
    std::memcpy(bits, packed.data(), written);
    Unlock();
    return true;
}

// One lock at a time: locking again ends the previous one, and the pointer it gave must no longer
// be used. The mode makes no difference here.
void* RALTextureD3D::Lock(int32_t* pitch, uint32_t level, uint32_t /*mode*/) {
    if (m_texture == nullptr) {
        return nullptr;
    }
    if (m_lockedSurface != nullptr) {
        Unlock();
    }
    // The surface comes with a reference, which the member holds until Unlock or, if locking
    // fails, gives up just below.
    m_lockedSurface = m_texture->GetSurfaceLevel(level);
    void* bits = LockWhole(m_lockedSurface, pitch);
    if (bits == nullptr) {
        ReleaseSurface(m_lockedSurface);
    }
    return bits;
}

void RALTextureD3D::Unlock() {
    if (m_lockedSurface != nullptr) {
        m_lockedSurface->Unlock();
        ReleaseSurface(m_lockedSurface);
    }
}

bool RALTextureD3D::Save(const char* path) {
    return m_texture != nullptr && amv::gpu::SaveTextureToBmp(path, m_texture) == Result::Ok;
}

amv::gpu::Resource* RALTextureD3D::GetNative() const {
    return m_texture;
}

// The caller gets a reference of its own and must release it.
Surface* RALTextureD3D::GetSurface(uint32_t level) {
    return m_texture != nullptr ? m_texture->GetSurfaceLevel(level) : nullptr;
}

// --- Render target

RALRenderTargetD3D::RALRenderTargetD3D(RALDeviceD3D* device) : RALTextureD3D(device) {
    ++Shared().liveTargets;
}

RALRenderTargetD3D::~RALRenderTargetD3D() {
    // The target's own surfaces go first; the base destructor then releases the texture they came
    // from.
    ReleaseTargetSurfaces();
    if (--Shared().liveTargets == 0) {
        // Depth surfaces live in the default pool, and Direct3D 9 refuses to reset a device while
        // such resources exist.
        ReleaseSharedDepth();
    }
}

void RALRenderTargetD3D::ReleaseTargetSurfaces() {
    if (m_readBack != nullptr) {
        m_readBack->Unlock();
        ReleaseSurface(m_readBack);
    }
    // Still held here if a BeginRenderTarget was not followed by its EndRenderTarget.
    ReleaseSurface(m_savedTarget);
    ReleaseSurface(m_savedDepth);
    ReleaseSurface(m_surface);
}

// Adds no reference, and is null until some target has needed that kind of depth.
Surface* RALRenderTargetD3D::GetSharedDepth(int kind) {
    return Shared().surfaces[kind];
}

uint32_t RALRenderTargetD3D::GetLiveCount() {
    return Shared().liveTargets;
}

bool RALRenderTargetD3D::Create(IRALDevice* device, const RALTextureDesc& desc) {
    amv::gpu::Device* native = NativeOf(device);
    if (native == nullptr) {
        return false;
    }
    ReleaseTargetSurfaces();
    ReleaseTexture();
    // Managed textures can be uploaded again from their system copies, so evicting them frees
    // video memory for the target.
    native->EvictManagedResources();
    // One level is made, whatever the description asks for.
    if (native->CreateTexture(desc.width, desc.height, 1, amv::gpu::Usage::RenderTarget,
                              ToD3DFormat(desc.format), Pool::Default, &m_texture) != Result::Ok) {
        m_texture = nullptr;
        return false;
    }
    m_surface = m_texture->GetSurfaceLevel(0);
    m_desc = desc;
    return m_surface != nullptr;
}

// A default-pool target can't be locked directly, so its picture is copied to a system-memory
// surface and that is locked. Only level 0 in read-back mode is accepted, and writes to the
// returned memory do not reach the target.
void* RALRenderTargetD3D::Lock(int32_t* pitch, uint32_t level, uint32_t mode) {
    amv::gpu::Device* native = m_device->GetNativeDevice();
    if (level != 0 || mode != kRALLockReadBack || m_surface == nullptr || native == nullptr) {
        return nullptr;
    }
    // Drops an earlier read-back surface, which creating a new one would otherwise overwrite and
    // leak.
    Unlock();
    if (native->CreateOffscreenPlainSurface(m_desc.width, m_desc.height, ToD3DFormat(m_desc.format),
                                            Pool::SystemMem, &m_readBack) != Result::Ok) {
        m_readBack = nullptr;
        return nullptr;
    }
    void* bits = nullptr;
    // The copy needs both surfaces to match in size and format, which is why the read-back surface
    // is made from m_desc.
    if (native->GetRenderTargetData(m_surface, m_readBack) == Result::Ok) {
        bits = LockWhole(m_readBack, pitch);
    }
    if (bits == nullptr) {
        ReleaseSurface(m_readBack);
    }
    return bits;
}

void RALRenderTargetD3D::Unlock() {
    if (m_readBack != nullptr) {
        m_readBack->Unlock();
        ReleaseSurface(m_readBack);
    }
}

void RALRenderTargetD3D::ReleaseSharedDepth() {
    ReleaseSurface(Shared().surfaces[0]);
    ReleaseSurface(Shared().surfaces[1]);
}

// wantsDepth goes both ways: the caller asks with it, and it comes back false when no depth format
// suits or the surface can't be made.
Surface* RALRenderTargetD3D::PickDepth(const RALTextureDesc& desc, bool& wantsDepth) {
    if (!wantsDepth) {
        return nullptr;
    }
    // The format checks are needed once per target; after that the chosen slot is used directly.
    if (m_depthKind >= 0) {
        return Shared().surfaces[m_depthKind];
    }
    wantsDepth = false;
    // 16-bit depth is preferred; 24-bit is tried only when it doesn't fit the target's format.
    if (m_device->CheckDepthFormat(16, 0, desc.format)) {
        m_depthKind = 0;
    } else if (m_device->CheckDepthFormat(24, 0, desc.format)) {
        m_depthKind = 1;
    } else {
        return nullptr;
    }
    wantsDepth = true;
    // A reference to the slot itself, so the release and creation below change what every target
    // shares.
    Surface*& shared = Shared().surfaces[m_depthKind];
    // Too small in either direction means a new surface. If 512x512 is there and 1024x256 is
    // wanted, it is replaced by 1024x512.
    if (shared != nullptr &&
        (shared->GetWidth() < desc.width || shared->GetHeight() < desc.height)) {
        ReleaseSurface(shared);
    }
    if (shared == nullptr) {
        amv::gpu::Device* native = m_device->GetNativeDevice();
        native->EvictManagedResources();
        if (native->CreateDepthStencilSurface(std::max(desc.width, kMinSharedDepthEdge),
                                              std::max(desc.height, kMinSharedDepthEdge),
                                              kDepthFormats[m_depthKind], &shared) != Result::Ok) {
            shared = nullptr;
            wantsDepth = false;
        }
    }
    return shared;
}

bool RALRenderTargetD3D::BeginRenderTarget(const RALTextureDesc& desc, bool& wantsDepth) {
    if (m_surface == nullptr) {
        return false;
    }
    // Clears what an unpaired earlier call left, so its references are not lost when the members
    // are overwritten.
    ReleaseSurface(m_savedTarget);
    ReleaseSurface(m_savedDepth);
    m_savedTarget = m_device->GetRenderTarget(m_index);
    m_savedDepth = m_device->GetDepthStencilSurface();
    // Depth comes off before the target changes, so the new target is never paired with a depth
    // surface that was meant for the old one.
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderTarget(m_index, m_surface);
    // May bind null, in which case drawing goes on without depth and wantsDepth is false.
    m_device->SetDepthStencilSurface(PickDepth(desc, wantsDepth));
    return true;
}

// Puts the saved bindings back in the same order, depth off first, and releases the saved
// references only after the device has been given them.
bool RALRenderTargetD3D::EndRenderTarget() {
    if (m_surface == nullptr) {
        return false;
    }
    m_device->SetDepthStencilSurface(nullptr);
    m_device->SetRenderTarget(m_index, m_savedTarget);
    m_device->SetDepthStencilSurface(m_savedDepth);
    ReleaseSurface(m_savedTarget);
    ReleaseSurface(m_savedDepth);
    return true;
}

// --- Cube texture

RALCubeTextureD3D::~RALCubeTextureD3D() {
    Unlock();
    if (m_texture != nullptr) {
        m_texture->Release();
    }
}

bool RALCubeTextureD3D::Create(IRALDevice* device, const RALTextureDesc& desc) {
    amv::gpu::Device* native = NativeOf(device);
    if (native == nullptr) {
        return false;
    }
    Unlock();
    if (m_texture != nullptr) {
        m_texture->Release();
        m_texture = nullptr;
    }
    const Pool pool = PoolOf(desc);
    // A cube has one edge length, taken from the width; the height is not used.
    if (native->CreateCubeTexture(desc.width, desc.levels, UsageOf(desc, pool),
                                  ToD3DFormat(desc.format), pool, &m_texture) != Result::Ok) {
        m_texture = nullptr;
        return false;
    }
    m_desc = desc;
    return true;
}

// The third argument is a face number here, not a lock mode as for the other textures. Faces run
// from 0 up to NegativeZ, and a larger number gets null.
void* RALCubeTextureD3D::Lock(int32_t* pitch, uint32_t level, uint32_t face) {
    if (m_texture == nullptr || face > static_cast<uint32_t>(amv::gpu::CubeFace::NegativeZ)) {
        return nullptr;
    }
    Unlock();
    m_lockedSurface = m_texture->GetCubeMapSurface(static_cast<amv::gpu::CubeFace>(face), level);
    void* bits = LockWhole(m_lockedSurface, pitch);
    if (bits == nullptr) {
        ReleaseSurface(m_lockedSurface);
    }
    return bits;
}

void RALCubeTextureD3D::Unlock() {
    if (m_lockedSurface != nullptr) {
        m_lockedSurface->Unlock();
        ReleaseSurface(m_lockedSurface);
    }
}

bool RALCubeTextureD3D::Save(const char* path) {
    return m_texture != nullptr && amv::gpu::SaveTextureToBmp(path, m_texture) == Result::Ok;
}

amv::gpu::Resource* RALCubeTextureD3D::GetNative() const {
    return m_texture;
}

// --- Safe render target

RALSafeRenderTargetD3D::RALSafeRenderTargetD3D(const RALTextureDesc* desc)
    : KRUListener(KRMessageManager::GetInstance()), m_desc(desc) {
    // Only the pointer to the description is kept, so it must outlive this object; it is read
    // again at every creation.
    if (GetManager() != nullptr) {
        GetManager()->Subscribe(MsgType::DeviceLostOrReset, this);
    }
}

RALSafeRenderTargetD3D::~RALSafeRenderTargetD3D() {
    // Unsubscribes before the target is deleted, so no device message is asked for on an object
    // that is going away.
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::DeviceLostOrReset, this);
    }
    delete m_target;
}

// Replaces any earlier target. The device must not be null. When Create fails the new object stays
// in m_target, so the return value, not the pointer, tells whether it is usable.
bool RALSafeRenderTargetD3D::CreateNow(IRALDevice* device) {
    delete m_target;
    m_target = device->CreateRenderTarget();
    return m_target != nullptr && m_target->Create(device, *m_desc);
}

void RALSafeRenderTargetD3D::OnMessage(KRMessage* message) {
    if (message->GetTypeId() != MsgType::DeviceLostOrReset) {
        return;
    }
    auto* change = dynamic_cast<RALDeviceLostOrResetMessage*>(message);
    if (change == nullptr) {
        return;
    }
    if (change->reset) {
        // A reset message without a device leaves things as they are. The new target starts
        // without the old picture, so its contents must be drawn again.
        if (change->device != nullptr) {
            CreateNow(change->device);
        }
    } else {
        // The target lives in the default pool and has to be gone before the device can be reset.
        delete m_target;
        m_target = nullptr;
    }
}

// --- Loader

IRALTexture* RALTextureLoaderD3D::Load(const RALTextureData& data, RALTextureDesc& desc) {
    amv::gpu::Device* native = m_device->GetNativeDevice();
    // The image is probed first, because its kind decides which creation call and which wrapper to
    // use. Each failure returns null with the caller's description untouched.
    amv::gpu::ImageInfo info;
    if (native == nullptr || data.bytes == nullptr ||
        amv::gpu::GetImageInfoFromMemory(data.bytes, data.size, info) != Result::Ok) {
        return nullptr;
    }
    // Palettised images arrive as L8 from the probe already.
    amv::gpu::TextureLoadOptions options;
    // Managed textures keep a system-memory copy, so they survive a device reset without being
    // loaded again.
    options.pool = Pool::Managed;
    IRALTextureD3D* loaded = nullptr;
    uint32_t levels = 0;
    if (info.kind == amv::gpu::ImageKind::Texture) {
        amv::gpu::Texture* texture = nullptr;
        if (amv::gpu::CreateTextureFromMemory(native, data.bytes, data.size, options, &texture) !=
            Result::Ok) {
            return nullptr;
        }
        // Asked of the finished texture, so the description gives the levels that really exist.
        levels = texture->GetLevelCount();
        // The wrapper takes over the texture's reference, so it isn't released here. The
        // description passed in is still the caller's; SetDesc replaces it once the real values
        // are known.
        loaded = new RALTextureD3D(m_device, texture, desc);
    } else if (info.kind == amv::gpu::ImageKind::CubeTexture) {
        amv::gpu::CubeTexture* texture = nullptr;
        if (amv::gpu::CreateCubeTextureFromMemory(native, data.bytes, data.size, options,
                                                  &texture) != Result::Ok) {
            return nullptr;
        }
        levels = texture->GetLevelCount();
        loaded = new RALCubeTextureD3D(m_device, texture, desc);
    } else {
        // Other kinds, such as volume textures, are not loaded.
        return nullptr;
    }
    // The system-memory flag stays as the caller set it.
    desc.width = info.width;
    desc.height = info.height;
    desc.format = FromD3DFormat(info.format);
    desc.levels = levels;
    desc.dynamic = false;
    desc.managed = true;
    desc.cubeMap = info.kind == amv::gpu::ImageKind::CubeTexture;
    loaded->SetDesc(desc);
    return loaded;
}
