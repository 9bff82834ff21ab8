#pragma once

#include <cstdint>

class WeakRefTarget;

// Shared between an object and everyone who refers to it weakly. It outlives the object for
// as long as weak references remain; target goes null exactly once, when the object dies.
struct WeakRefProxy {
    int32_t holderCount = 0;
    WeakRefTarget* target = nullptr;
};

// A reference that notices when its object is gone. Holds one count of the object's proxy.
// Main thread only: counts are neither locked nor atomic.
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(const WeakRef& other);
    WeakRef(WeakRef&& other) noexcept;
    WeakRef& operator=(const WeakRef& other);
    WeakRef& operator=(WeakRef&& other) noexcept;
    virtual ~WeakRef();

    // Shares other's proxy; nothing changes when it is already the same one.
    void Assign(const WeakRef& other);
    // Refers to the object that owns target; null empties the reference.
    void AssignFrom(WeakRefTarget* target);
    // Lets go of the proxy, freeing it when this was its last holder.
    void Release();

    bool IsValid() const { return m_proxy != nullptr && m_proxy->target != nullptr; }
    bool IsExpired() const { return !IsValid(); }

    // The object that owns the anchor, or null once it is gone.
    void* Get() const;
    // The owner as the type its anchor was given (the anchor stores that exact address).
    template <class T>
    T* Get() const {
        return static_cast<T*>(Get());
    }

    // Holders of the proxy, the anchor's own included; 0 without a proxy.
    int32_t GetHolderCount() const { return m_proxy != nullptr ? m_proxy->holderCount : 0; }
    // Two references are equal when they share one proxy.
    bool operator==(const WeakRef& other) const { return m_proxy == other.m_proxy; }

private:
    friend class WeakRefTarget;

    void Take(WeakRefProxy* proxy);

    WeakRefProxy* m_proxy = nullptr;
};

// The anchor that an object embeds to be referred to weakly. The owner passes its own
// address, as the type its weak references will ask for, when it constructs the anchor.
// An anchor belongs to one object, so it is neither copied nor moved.
class WeakRefTarget {
public:
    explicit WeakRefTarget(void* owner) : m_owner(owner) {}
    // Every weak reference to the owner reads null from here on.
    virtual ~WeakRefTarget();

    WeakRefTarget(const WeakRefTarget&) = delete;
    WeakRefTarget& operator=(const WeakRefTarget&) = delete;

    // The proxy for others to share, made on first use. Empty only when memory ran out.
    const WeakRef& GetProxy();

    void* GetOwner() const { return m_owner; }

private:
    void* m_owner;
    WeakRef m_self;
};

inline void* WeakRef::Get() const {
    return IsValid() ? m_proxy->target->GetOwner() : nullptr;
}
