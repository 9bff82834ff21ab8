/*
 * On destruction, takes a listed resource off its device's list, unless the device has already
 * detached it.
 */
#include "platform/gpu/Resource.h"

#include "platform/gpu/Device.h"

namespace amv::gpu {

Resource::Resource(Device* device, ResourceKind kind, Pool pool, uint32_t usage)
    : m_device(device), m_kind(kind), m_pool(pool), m_usage(usage) {}

Resource::~Resource() {
    if (m_listed && m_device != nullptr) {
        m_device->Untrack(this);
    }
}

} // namespace amv::gpu
