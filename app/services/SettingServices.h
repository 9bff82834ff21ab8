#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

// What the start-up services read of the active setting; the photo listener of the player
// data provides it, and an empty answer means the setting has no such value.
class IActiveSettingData {
public:
    virtual ~IActiveSettingData() = default;

    // The setting's "AnimalFamily"; empty for none.
    virtual StringToken GetAnimalFamily() = 0;
    // The setting's "GUILocalizedTextResource"; null for none.
    virtual KRIntrusivePointer<KRURefCounted> GetLocalizedTextResource() = 0;
};

// The GUI's localized texts: the active setting adds its own table while it is active.
class IGuiTextService {
public:
    virtual ~IGuiTextService() = default;
    virtual void AddTextResource(KRURefCounted* resource) = 0;
    virtual void RemoveTextResource(KRURefCounted* resource) = 0;
};

// The save root's save service, as the story listener asks it.
class ISaveService {
public:
    virtual ~ISaveService() = default;
    virtual bool IsReady() = 0;
};
