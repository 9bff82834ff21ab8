#pragma once

#include "core/strings/KRUnicodeString.h"

#include <cstdint>

// The player's zoos as the menus see them; implemented by the progression's save slots.
class ISaveSlotService {
public:
    virtual ~ISaveSlotService() = default;
    virtual void Refresh() = 0;
    virtual int32_t GetLastUsedSlot() const = 0;
    virtual KRUnicodeString GetSlotDisplayName(int32_t index) const = 0;
    virtual bool SlotHasData(int32_t index) const = 0;
};

// The slot the player works on.
class IZooSlotSelection {
public:
    virtual ~IZooSlotSelection() = default;
    virtual int32_t GetSlotCount() const = 0;
    virtual int32_t GetCurrentSlot() const = 0;
    virtual void SelectSlot(int32_t index) = 0;
    virtual bool IsCurrentSlotEmpty() const = 0;
    // False when the slot holds no zoo that loads.
    virtual bool LoadCurrentSlot() = 0;
    virtual void DeleteCurrentSlot() = 0;
    // Whether the loaded zoo has a family of its own, chosen on an earlier visit.
    virtual bool CurrentZooHasFamily() const { return false; }
};

// A new zoo from the game's starting instances; implemented over the setting instance store.
class IStartingInstanceLoader {
public:
    virtual ~IStartingInstanceLoader() = default;
    virtual bool LoadStartingInstances() = 0;
};

// Opens an address with the system's browser; implemented by the platform.
class IWebPageOpener {
public:
    virtual ~IWebPageOpener() = default;
    virtual void OpenWebPage(const char* address) = 0;
};
