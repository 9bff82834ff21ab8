#pragma once

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "ui/GalleryListOrders.h"

#include <cstdint>
#include <string>
#include <vector>

class GUILayout;

// What the menu hubs, the tutorial hub, the photo browser and the tally read and change of the
// player's progress. The progression side implements these; boot/ hands them over.

// One animal family as the zoo hub lists it.
struct HubFamily {
    StringToken id;
    KRUnicodeString groupText;
    KRUnicodeString unlockText;
    KRUnicodeString rewardText;
    KRString icon;
    bool unlocked = true;
    uint32_t cost = 0;
};

// The family catalog and the part of the economy that unlocks families.
class IHubFamilyCatalog {
public:
    virtual ~IHubFamilyCatalog() = default;
    virtual int32_t GetFamilyCount() = 0;
    // False for an index without a family.
    virtual bool GetFamilyAt(int32_t index, HubFamily& out) = 0;
    virtual bool IsKnownFamily(const StringToken& family) = 0;
    virtual StringToken GetCurrentFamily() = 0;
    virtual void SetCurrentFamily(const StringToken& family) = 0;
    virtual bool IsFamilyUnlocked(const StringToken& family) = 0;
    // Pays the family's price when asked; false when the balance does not cover it.
    virtual bool UnlockFamily(const StringToken& family, bool pay) = 0;
    virtual uint32_t GetTokenBalance() = 0;
    virtual KRUnicodeString GetAdultDisplayName(const StringToken& family) = 0;
    virtual KRUnicodeString GetRewardText(const StringToken& family) = 0;
    // How many more animals of the family the player's store has room for.
    virtual int32_t GetFreeAnimalPlaces(const StringToken& /*family*/) { return 20; }
    // The setting instance of the family's adults, or of its babies.
    virtual StringToken GetFamilyInstance(const StringToken& family, bool /*babies*/) {
        return family;
    }
    // The setting whose keeper rank is the family's: its exhibit's. The family itself when it
    // has no exhibit.
    virtual StringToken GetRankSetting(const StringToken& family) { return family; }
};

// The player's save data as the hubs use it.
class IHubSaveData {
public:
    virtual ~IHubSaveData() = default;
    virtual bool SaveNow() = 0;
    virtual KRUnicodeString GetZooName() = 0;
    virtual void SetZooName(const KRUnicodeString& name) = 0;
    virtual uint32_t GetCurrentSlot() = 0;
};

// The animal editor's session as the hubs steer it.
class IHubEditorSession {
public:
    virtual ~IHubEditorSession() = default;
    // The family and its viewing pen become the session's.
    virtual void EnterFamily(const StringToken& family) = 0;
    virtual void DropAttachments() = 0;
};

// One photograph as the photo browser lists it.
class IBrowserPhoto : public IPhotoListItem {
public:
    virtual int32_t GetPhotoId() const = 0;
};

// The photo album, its limits and its exporter, as the photo browser uses them. Its items
// are IBrowserPhoto.
class IPhotoBrowserAlbum : public IPhotoItemSource {
public:
    // The slots the exhibit browser offers and the gallery's size.
    virtual int32_t GetExhibitPhotoLimit() = 0;
    virtual int32_t GetGalleryPhotoMax() = 0;
    virtual bool IsExportAvailable() = 0;
    // False when the album holds no such photo or its file cannot be written.
    virtual bool Export(int32_t photoId) = 0;
    // Shows the export folder on the desktop; false when it could not, the folder's path (empty
    // when it could not be made) then in folder, so that the player can be told where it is.
    virtual bool OpenExportFolder(std::string& folder) = 0;
};

// The exhibit's animal slots and the animals that may fill them, as the exhibit hub uses
// them. Animals are named by their GUID; 0 is no animal.
class IExhibitSlotStore {
public:
    virtual ~IExhibitSlotStore() = default;
    virtual int32_t GetSlotCount() = 0;
    virtual uint32_t GetSlotAnimal(int32_t slot) = 0;
    virtual void SetSlotAnimal(int32_t slot, uint32_t animal) = 0;
    // The animals of the family instance's setting that may fill a slot, in their order.
    virtual void LoadCandidates(const StringToken& familyInstance, std::vector<uint32_t>& out) = 0;
    virtual void RefreshPreview() = 0;
    // Shows a slot's animal in the viewing pen; 0 leaves the pen as it is.
    virtual void PreviewAnimal(uint32_t animal) { (void)animal; }
    // The setting instance of the exhibit whose slots were last loaded; empty for none.
    virtual StringToken GetExhibitInstance() = 0;
};

// A family's animals as the animal gallery lists them.
class IGalleryAnimals {
public:
    virtual ~IGalleryAnimals() = default;
    virtual StringToken GetAdultInstance(const StringToken& family) = 0;
    virtual StringToken GetBabyInstance(const StringToken& family) = 0;
    virtual KRUnicodeString GetBannerText(const StringToken& family, bool nursery) = 0;
    virtual KRUnicodeString GetNewAnimalText(const StringToken& family) = 0;
    // Fills the movie's list with the family's animals, focusing the one given (0: none).
    virtual void FillList(GUILayout* movie, const StringToken& family, bool starOnly,
                          uint32_t focus) = 0;
    // The animal in a place of the list; 0 for an empty place.
    virtual uint32_t GetAnimalAt(int32_t place) = 0;
    virtual bool IsStarAnimal(uint32_t animal) = 0;
    // The unlock that pays for a place of the list; empty when it needs none.
    virtual StringToken GetUnlockableAt(int32_t place) = 0;
    virtual bool TryUnlock(const StringToken& unlockable) = 0;
    // Whether an exported animal can be brought in.
    virtual bool IsImportAvailable() = 0;
};
