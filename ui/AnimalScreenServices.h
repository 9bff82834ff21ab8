#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdint>
#include <string>
#include <vector>

class KRMessage;

// What the animal screens use of the progression side: the exhibit's animal slots, the
// exported animals that can come back, the unlocks and the families' fact sheets. The owners
// implement these; the boot connects them.

// One animal slot of the current exhibit as the cards show it.
struct ExhibitSlotView {
    // Null for an empty slot.
    KRIntrusivePointer<IKRPropertyContainer> animal;
    // The slot's item info.
    bool checker = false;
    bool locked = false;
    KRUnicodeString infoText;
    StringToken slotId;
    // The unlockable that opens the slot.
    StringToken unlockId;
};

class IExhibitSlotList {
public:
    virtual ~IExhibitSlotList() = default;
    virtual void Rebuild(const StringToken& setting) = 0;
    virtual int32_t GetSlotCount() const = 0;
    // False for an index outside the list.
    virtual bool GetSlot(int32_t index, ExhibitSlotView& out) const = 0;
};

// One exported animal that can be brought back.
struct AnimalImportItem {
    KRUnicodeString displayName;
    uint32_t thumbnailId = 0;
    // The checked animal data; null when the file gave none or it was brought in.
    KRIntrusivePointer<IKRPropertyContainer> data;
    bool broughtIn = false;
};

class IAnimalImportList {
public:
    virtual ~IAnimalImportList() = default;
    virtual void FillItems(const StringToken& family, std::vector<AnimalImportItem>& out) = 0;
    // Gives back what a fill took; the list is empty afterwards.
    virtual void ReleaseItems(std::vector<AnimalImportItem>& items) = 0;
    // Shows the export folder on the desktop; false when it could not, the folder's path (empty
    // when it could not be made) then in folder, so that the player can be told where it is.
    virtual bool OpenExportFolder(std::string& folder) = 0;
};

// The unlock service told of an unlockable the player has just seen become available.
class IUnlockNotifier {
public:
    virtual ~IUnlockNotifier() = default;
    virtual void MarkNew(const StringToken& id) = 0;
};

// Buys an unlockable with tokens: true when it is unlocked afterwards.
class ITokenUnlocker {
public:
    virtual ~ITokenUnlocker() = default;
    virtual bool TryUnlock(const StringToken& id) = 0;
};

// One species of a family: its template animal, facts and pictures.
struct FactSheetView {
    KRIntrusivePointer<IKRPropertyContainer> templateMap;
    StringToken fact1;
    StringToken fact2;
    StringToken population;
    StringToken distributionImage;
    StringToken scaleImage;
    StringToken unlockId;
    // Kept off the species menu.
    bool hidden = false;
};

class IFamilyFactSheets {
public:
    virtual ~IFamilyFactSheets() = default;
    virtual void GetFactSheets(const StringToken& family, std::vector<FactSheetView>& out) = 0;
    virtual void GetDisplayName(const StringToken& family, KRUnicodeString& out) = 0;
    virtual void GetImportTitle(const StringToken& family, KRUnicodeString& out) = 0;
};

// The animal editor as the editor-side screens drive it: the edited animal in the viewing pen,
// its preview and the editor's category lists.
class IAnimalScreenEditor {
public:
    virtual ~IAnimalScreenEditor() = default;
    virtual StringToken GetCurrentFamily() = 0;
    // Makes sure the pen holds an animal with its attachment description, and mutes the
    // animals' sounds.
    virtual void PrepareSession() = 0;
    virtual void RefreshPreview() = 0;
    // The description (a template or a stored animal) becomes the edited animal's.
    virtual void ApplyDescription(const IKRPropertyContainer& description, bool refresh,
                                  bool resetParts) = 0;
    virtual void RebuildCategoryLists() = 0;
    virtual void ApplyEntityScale() = 0;
    // Delivers the message to the edited animal; nothing without one.
    virtual void SendToEditedAnimal(KRMessage& message) = 0;
};
