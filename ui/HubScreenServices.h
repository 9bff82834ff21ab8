#pragma once

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "ui/GalleryListOrders.h"

#include <cstdint>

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
    virtual void OpenExportFolder() = 0;
};
