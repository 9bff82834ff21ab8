#pragma once

#include "core/strings/KRUnicodeString.h"
#include "resources/package/ResourceKey.h"

#include <cstdint>
#include <vector>

// One added package: the name it was asked for by, the package file found for it, how far it
// got, and every resource its registration produced. Made and deleted by the package queue.
class ResourceBundle {
public:
    static constexpr int32_t kStateQueued = 0;
    static constexpr int32_t kStateOpened = 1;
    static constexpr int32_t kStateLoaded = 2;

    ResourceBundle(KRUnicodeString name, KRUnicodeString path)
        : m_name(std::move(name)), m_path(std::move(path)) {}
    ResourceBundle(const ResourceBundle&) = delete;
    ResourceBundle& operator=(const ResourceBundle&) = delete;
    virtual ~ResourceBundle() = default;

    const KRUnicodeString& GetPath() const { return m_path; }
    const KRUnicodeString& GetName() const { return m_name; }
    const std::vector<ResourceKey>& GetKeys() const { return m_keys; }
    void AddKey(const ResourceKey& key) { m_keys.push_back(key); }
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }

private:
    KRUnicodeString m_name;
    KRUnicodeString m_path;
    int32_t m_state = kStateQueued;
    std::vector<ResourceKey> m_keys;
};

// Told by the package queue when a package has been opened and mounted.
class BundleCompletionCallback {
public:
    virtual ~BundleCompletionCallback() = default;
    virtual void OnBundleOpened(ResourceBundle& bundle) = 0;
};
