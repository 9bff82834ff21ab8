/*
 * Lets weak references learn of an object's death through a small counted proxy. The object's
 * anchor makes the proxy on first request and holds one count itself; each WeakRef that shares it
 * adds another. Destroying the anchor clears the proxy's target, and whichever holder leaves last
 * deletes the proxy.
 */
#include "core/refs/WeakRef.h"

#include <new>
#include <utility>

WeakRef::WeakRef(const WeakRef& other) {
    Take(other.m_proxy);
}

WeakRef::WeakRef(WeakRef&& other) noexcept : m_proxy(std::exchange(other.m_proxy, nullptr)) {}

WeakRef& WeakRef::operator=(const WeakRef& other) {
    Assign(other);
    return *this;
}

WeakRef& WeakRef::operator=(WeakRef&& other) noexcept {
    if (this != &other) {
        Release();
        m_proxy = std::exchange(other.m_proxy, nullptr);
    }
    return *this;
}

WeakRef::~WeakRef() {
    Release();
}

void WeakRef::Assign(const WeakRef& other) {
    if (other.m_proxy == m_proxy) {
        return;
    }
    WeakRefProxy* proxy = other.m_proxy;
    if (proxy != nullptr) {
        ++proxy->holderCount;
    }
    Release();
    m_proxy = proxy;
}

void WeakRef::AssignFrom(WeakRefTarget* target) {
    if (target == nullptr) {
        Release();
        return;
    }
    Assign(target->GetProxy());
}

void WeakRef::Release() {
    WeakRefProxy* proxy = std::exchange(m_proxy, nullptr);
    if (proxy != nullptr && --proxy->holderCount == 0) {
        delete proxy;
    }
}

void WeakRef::Take(WeakRefProxy* proxy) {
    m_proxy = proxy;
    if (m_proxy != nullptr) {
        ++m_proxy->holderCount;
    }
}

WeakRefTarget::~WeakRefTarget() {
    // The target is cleared before the release, since Release empties m_self and may delete the
    // proxy.
    if (m_self.m_proxy != nullptr) {
        m_self.m_proxy->target = nullptr;
    }
    m_self.Release();
}

const WeakRef& WeakRefTarget::GetProxy() {
    if (m_self.m_proxy == nullptr || m_self.m_proxy->target == nullptr) {
        // Starts at 0 because Take adds the anchor's own count; a failed allocation leaves m_self
        // empty.
        WeakRefProxy* proxy = new (std::nothrow) WeakRefProxy{0, this};
        m_self.Release();
        m_self.Take(proxy);
    }
    return m_self;
}
