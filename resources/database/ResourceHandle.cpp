/*
 * Keeps one reference per non-null handle, counted through whichever base the constructor was
 * given. Copies add a reference, moves carry it over and empty the source, and destruction gives
 * it back through Reset. At most one of the two counting pointers is set, and both are null in a
 * null handle.
 */
#include "resources/database/ResourceHandle.h"

#include "core/refs/KRUResource.h"
#include "properties/IKRPropertyContainer.h"

#include <utility>

ResourceHandle::ResourceHandle(KRUResource* resource) : m_resource(resource), m_counted(resource) {
    AddRef();
}

ResourceHandle::ResourceHandle(IKRPropertyContainer* container)
    : m_resource(container), m_container(container) {
    AddRef();
}

ResourceHandle::ResourceHandle(const ResourceHandle& other)
    : m_resource(other.m_resource), m_counted(other.m_counted), m_container(other.m_container) {
    AddRef();
}

ResourceHandle::ResourceHandle(ResourceHandle&& other) noexcept
    : m_resource(std::exchange(other.m_resource, nullptr)),
      m_counted(std::exchange(other.m_counted, nullptr)),
      m_container(std::exchange(other.m_container, nullptr)) {}

ResourceHandle::~ResourceHandle() {
    Reset();
}

ResourceHandle& ResourceHandle::operator=(const ResourceHandle& other) {
    if (this != &other) {
        // The new pointee is counted before the old one goes, in case one holds the other.
        ResourceHandle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ResourceHandle& ResourceHandle::operator=(ResourceHandle&& other) noexcept {
    if (this != &other) {
        // The old pointee moves into a local and is released only at the end of this block, when
        // the new one is already in place. Without the self check above, moving a handle onto
        // itself would leave it null.
        ResourceHandle old(std::move(*this));
        m_resource = std::exchange(other.m_resource, nullptr);
        m_counted = std::exchange(other.m_counted, nullptr);
        m_container = std::exchange(other.m_container, nullptr);
    }
    return *this;
}

void ResourceHandle::Reset() {
    // The members are cleared before Release, so code run by the pointee's destruction finds this
    // handle already null.
    KRUResource* counted = std::exchange(m_counted, nullptr);
    IKRPropertyContainer* container = std::exchange(m_container, nullptr);
    m_resource = nullptr;
    if (counted != nullptr) {
        counted->Release();
    } else if (container != nullptr) {
        container->Release();
    }
}

int32_t ResourceHandle::GetRefCount() const {
    if (m_counted != nullptr) {
        return m_counted->GetRefCount();
    }
    return m_container != nullptr ? m_container->GetRefCount() : 0;
}

void ResourceHandle::AddRef() const {
    if (m_counted != nullptr) {
        m_counted->AddRef();
    } else if (m_container != nullptr) {
        m_container->AddRef();
    }
}
