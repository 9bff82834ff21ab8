#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IInstanceDataStore;
class KRPropertyVector;
class SettingContent;

// The interfaces the setting manager hands to other objects, and those it asks of them.

// Objects that other parts of the game leave with the setting manager, which destroys them
// with itself.
class ISettingOwnedObject {
public:
    virtual ~ISettingOwnedObject() = default;
};

using SettingOwnedObjects = std::vector<std::pair<uint32_t, std::unique_ptr<ISettingOwnedObject>>>;

// Writes the player's save data when one setting gives way to the next. The save root
// registers itself as the handler at start-up.
class ISaveHandler {
public:
    virtual ~ISaveHandler() = default;
    // saveOnExit is the leaving setting's "SaveOnExit"; nextSetting is the arriving one's map.
    virtual void Save(bool saveOnExit, KRIntrusivePointer<IKRPropertyContainer> nextSetting) = 0;
    // Whether the coming save is long enough to tell the player about.
    virtual bool WillSave(bool saveOnExit) = 0;
};

// What the rest of the game asks of the setting manager.
class ISettingManager {
public:
    virtual ~ISettingManager() = default;
    // The current setting's content, or null while none is built.
    virtual SettingContent* GetSettingContent() = 0;
    virtual bool IsSettingActive() const = 0;
    virtual IInstanceDataStore* GetInstanceDataStore() = 0;
    // Replaces the handler; the manager does not own it.
    virtual void SetSaveHandler(ISaveHandler* handler) = 0;
    virtual SettingOwnedObjects* GetOwnedObjects() = 0;
};

// Moves a waiting setting change on: called by the package list when the setting's last
// package has loaded, and by the entity-instance preparer when it is done.
class ISettingLoadCallback {
public:
    virtual ~ISettingLoadCallback() = default;
    virtual void Continue() = 0;
};

// The saved entity instances of the setting being loaded, refreshed on request.
class ISavedEntityProvider {
public:
    virtual ~ISavedEntityProvider() = default;
    virtual void PrepareSavedEntities(KRIntrusivePointer<KRPropertyVector>& out) = 0;
};
