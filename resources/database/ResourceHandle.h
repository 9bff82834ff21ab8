#pragma once

#include <cstdint>

class IKRPropertyContainer;
class IKRUResource;
class KRUResource;

// A counted handle to a resource: holds exactly one reference, or is null. Resources keep
// their count in one of two bases (KRUResource objects in KRURefCounted, property maps in
// IKRPropertyContainer), so the handle remembers which one it counts through. Main thread
// only.
class ResourceHandle {
public:
    ResourceHandle() = default;
    // Each adds a reference of its own; the caller keeps the one it had.
    explicit ResourceHandle(KRUResource* resource);
    explicit ResourceHandle(IKRPropertyContainer* container);
    ResourceHandle(const ResourceHandle& other);
    ResourceHandle(ResourceHandle&& other) noexcept;
    ~ResourceHandle();

    ResourceHandle& operator=(const ResourceHandle& other);
    ResourceHandle& operator=(ResourceHandle&& other) noexcept;

    // Drops the reference and leaves the handle null; harmless on a null handle.
    void Reset();

    IKRUResource* Get() const { return m_resource; }
    // The resource when it counts through KRUResource, else null.
    KRUResource* AsResource() const { return m_counted; }
    // The property container when the resource is one, else null.
    IKRPropertyContainer* AsPropertyContainer() const { return m_container; }
    // The pointee's count, this handle's reference included; 0 for a null handle.
    int32_t GetRefCount() const;

    explicit operator bool() const { return m_resource != nullptr; }
    bool operator==(const ResourceHandle& other) const { return m_resource == other.m_resource; }

private:
    void AddRef() const;

    IKRUResource* m_resource = nullptr;
    KRUResource* m_counted = nullptr;
    IKRPropertyContainer* m_container = nullptr;
};
