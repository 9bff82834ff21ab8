#pragma once

#include "core/strings/StringToken.h"
#include "ui/AwardScreenServices.h"
#include "ui/GUIScreenRegistry.h"
#include "ui/GuiArgumentList.h"
#include "ui/ScreenCompanions.h"
#include "ui/screens/TallyScreen.h"

#include <cstdint>
#include <vector>

class FamilyAnimalQuery;
class FamilyCapacity;
class GUILayout;
class IExhibitContext;
class IExhibitSlotList;
class IKRPropertyContainer;
class IScreenFamilyCatalog;
class IUnlockNotifier;
class InstanceDataStore;
class IInstanceThumbnails;
class KRString;
class UIItemInfoProvider;

// "img://thumbnail/<id>" for an id the thumbnails hold, else empty.
KRString ThumbnailAddressOf(IInstanceThumbnails* thumbnails, uint32_t id);

// Writes animals as cards into the movie a screen passes: the exhibit's animal slots, the
// animal of one slot, and a family's gallery. It opens no movie itself.
class AnimalSlotPanel final : public GUIRegistryMember,
                              public IAnimalSlotList,
                              public ITallyAnimalList {
public:
    struct Services {
        InstanceDataStore* store = nullptr;
        IUnlockNotifier* unlockNotifier = nullptr;
        IScreenFamilyCatalog* catalog = nullptr;
        const FamilyAnimalQuery* query = nullptr;
        const UIItemInfoProvider* itemInfo = nullptr;
        IExhibitContext* exhibit = nullptr;
        IExhibitSlotList* slots = nullptr;
        const FamilyCapacity* capacity = nullptr;
    };

    // Location codes of a gallery item.
    static constexpr int32_t kInGallery = 0;
    static constexpr int32_t kInGivenSetting = 1;
    static constexpr int32_t kInOtherSetting = 2;

    // Nothing is owned; null services skip what needs them.
    explicit AnimalSlotPanel(const Services& services);

    void ShowExhibitSlots(GUILayout* movie);
    // The slot row of a named exhibit: the exhibit hub shows its exhibit from the viewing pen.
    void ShowSlotsOf(GUILayout* movie, const StringToken& setting);
    // The tally lists the exhibit's animals as the pause menu does.
    void ShowIn(GUILayout* movie) override { ShowExhibitSlots(movie); }
    // An index outside the slot list shows an empty card.
    void ShowSlotAnimal(GUILayout* movie, int32_t slot);
    // places, when given, receives the GUID of each place in the order written (0 for an
    // empty one).
    void FillGallery(GUILayout* movie, const StringToken& family, const StringToken& givenSetting,
                     bool adultsProhibited, std::vector<uint32_t>* places = nullptr);
    void SetFocusOnGalleryItem(GUILayout* movie, uint32_t index);

    // The unlock ids of the current exhibit's slots as the slot list holds them.
    void GetSlotUnlockIds(std::vector<StringToken>& out) const override;

private:
    void WriteCard(GUILayout* movie, const IKRPropertyContainer* animal, const char* function);
    // False when the animal is left out.
    bool AddGalleryItem(GUILayout* movie, IKRPropertyContainer& animal,
                        const StringToken& givenSetting, bool adultsProhibited);
    KRString ThumbnailAddress(uint32_t guid) const;

    Services m_services;
    NewAnimalMarker m_marker;
    GuiArgumentList m_cardArgs;
    GuiArgumentList m_emptySlotArgs;
    GuiArgumentList m_galleryArgs;
    GuiArgumentList m_focusArgs;
};
