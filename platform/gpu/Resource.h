#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RefCounted.h"

namespace amv::gpu {

class Device;

// A buffer, texture or surface made by a device. The device keeps a list of the living ones
// so that loss can drop default-pool contents and a strict reset can refuse while any lives.
class Resource : public RefCounted {
public:
    ResourceKind GetKind() const { return m_kind; }
    Pool GetPool() const { return m_pool; }
    uint32_t GetUsage() const { return m_usage; }
    // Null once the device is gone.
    Device* GetDevice() const { return m_device; }

    // True between a device loss and the next write of the contents: what was there is gone.
    bool ContentsLost() const { return m_contentsLost; }

protected:
    Resource(Device* device, ResourceKind kind, Pool pool, uint32_t usage);
    ~Resource() override;

    void SetContentsLost(bool lost) { m_contentsLost = lost; }
    // The device is going: forget it (and, for textures, in the levels too).
    virtual void DetachDevice() { m_device = nullptr; }
    // Zeroes what the device loss takes away.
    virtual void DropContents() = 0;

private:
    friend class Device;
    friend class TextureBase;

    Device* m_device;
    // On the device's list; level surfaces are not, they go with their texture.
    bool m_listed = false;
    ResourceKind m_kind;
    Pool m_pool;
    uint32_t m_usage;
    bool m_contentsLost = false;
    // The device's list of living resources.
    Resource* m_prev = nullptr;
    Resource* m_next = nullptr;
};

} // namespace amv::gpu
