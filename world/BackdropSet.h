#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Backdrop;
class BackdropLoader;
class IBackdropEntityFactory;
class IEntityManager;
class IPhysicsMemory;
class ISettingResources;
class KRMessageManager;

// None owned; any but the loader may be null (its step is left out).
struct BackdropSetServices {
    KRMessageManager* messages = nullptr;
    // Purged after a teardown.
    ISettingResources* resources = nullptr;
    BackdropLoader* loader = nullptr;
    // The physics scene's cleanup after a teardown.
    IPhysicsMemory* physicsScene = nullptr;
    // Its graveyard is flushed after a teardown.
    IEntityManager* entities = nullptr;
    IBackdropEntityFactory* entityFactory = nullptr;
    // Handed to the cameras of every new backdrop.
    KRURefCounted* reference = nullptr;
    int32_t value = 0;
};

// The backdrops of one setting: names mapped to description files, the backdrops made on
// first use, the one active and those used. Main thread only.
class BackdropSet {
public:
    explicit BackdropSet(const BackdropSetServices& services);
    // Tears every backdrop down.
    virtual ~BackdropSet();
    BackdropSet(const BackdropSet&) = delete;
    BackdropSet& operator=(const BackdropSet&) = delete;

    // Sets or replaces the file of the name.
    virtual void SetFile(const StringToken& name, const UnicodeStringToken& fileName);
    // A new backdrop through the loader, kept when one results; null otherwise.
    virtual Backdrop* CreateBackdrop(const StringToken& name, const UnicodeStringToken& fileName);
    // The backdrop of the name's file, made when no backdrop has that file yet: two names of
    // one file share a backdrop.
    virtual Backdrop* GetBackdrop(const StringToken& name);
    // False when the name gives no backdrop; the new backdrop's cameras start over.
    virtual bool SetActive(const StringToken& name);
    virtual void MarkUsed(const StringToken& name);
    // Back to the state after construction, the files kept; the backdrops' leftovers are
    // cleaned up after them.
    void Reset();

    Backdrop* GetActive() const { return m_active; }
    size_t GetBackdropCount() const { return m_backdrops.size(); }
    const std::vector<Backdrop*>& GetUsed() const { return m_used; }
    int32_t GetValue() const { return m_services.value; }

private:
    void SendMainChange(const StringToken& name, bool isMain);

    BackdropSetServices m_services;
    KRIntrusivePointer<KRURefCounted> m_reference;
    // Sorted by name.
    std::vector<std::pair<StringToken, UnicodeStringToken>> m_files;
    std::vector<std::unique_ptr<Backdrop>> m_backdrops;
    std::vector<Backdrop*> m_used;
    Backdrop* m_active = nullptr;
};
