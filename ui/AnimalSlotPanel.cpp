/*
 * Turns animals and slots into argument lists and calls the movie's functions with them. The
 * constructor fixes the argument order, and the lists are members refilled for each call, so an
 * index left unset would repeat an earlier call's value. The exhibit side reads a shared slot
 * list: ShowSlotsOf rebuilds it for a setting, while ShowSlotAnimal and GetSlotUnlockIds read what
 * the last rebuild left. The gallery side collects a family once, then writes regular animals,
 * free places and star animals, in that order.
 */
#include "ui/AnimalSlotPanel.h"

#include "core/strings/KRString.h"
#include "messages/KRGUIMessage.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/AnimalScreenServices.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/ToolWellServices.h"
#include "ui/UIItemInfoProvider.h"
#include "world/setting/InstanceDataStore.h"

namespace {

// A missing GUID reads as 0, the same value FillGallery records for a free place. A local fallback
// is enough because the value is copied out before the local goes away.
uint32_t SlotAnimalGuid(const IKRPropertyContainer& animal) {
    static const StringToken key("GUID");
    const uint32_t zero = 0;
    return *animal.GetValueOrDefault<uint32_t>(key, &zero);
}

KRUnicodeString SlotAnimalName(const IKRPropertyContainer& animal) {
    static const StringToken key("AnimalDisplayName");
    const KRUnicodeString* name = animal.GetValueOrDefault<KRUnicodeString>(key, nullptr);
    return name != nullptr ? *name : KRUnicodeString();
}

int32_t SlotAnimalHearts(const IKRPropertyContainer& animal) {
    static const StringToken key("HeartsTotal");
    const int32_t zero = 0;
    return *animal.GetValueOrDefault<int32_t>(key, &zero);
}

// The key depends on the argument, so unlike the keys above it cannot be static: a static one
// would keep the first name asked for.
bool SlotAnimalFlag(const IKRPropertyContainer& animal, const char* name) {
    const StringToken key(name);
    const bool no = false;
    return *animal.GetValueOrDefault<bool>(key, &no);
}

} // namespace

KRString ThumbnailAddressOf(IInstanceThumbnails* thumbnails, uint32_t id) {
    if (thumbnails == nullptr || !thumbnails->HasThumbnail(id)) {
        return KRString();
    }
    return KRString(ThumbnailImageUrl::AddressOf(id).c_str());
}

AnimalSlotPanel::AnimalSlotPanel(const Services& services)
    : m_services(services), m_marker(services.catalog) {
    // The order here gives the indices the Set calls use: thumbnail address 0, name 1, hearts 2,
    // GUID 3, star flag 4. An argument added in the middle shifts the later ones.
    m_cardArgs.AddString().AddText().AddInt().AddInt().AddBool();
    m_emptySlotArgs.AddText().AddString().AddBool().AddBool().AddText().AddToken();
    m_galleryArgs.AddText()
        .AddString()
        .AddString()
        .AddBool()
        .AddBool()
        .AddBool()
        .AddText()
        .AddInt()
        .AddString()
        .AddInt()
        .AddUnsigned()
        .AddUnsigned()
        .AddBool();
    m_focusArgs.AddUnsigned();
}

KRString AnimalSlotPanel::ThumbnailAddress(uint32_t guid) const {
    return ThumbnailAddressOf(m_services.store, guid);
}

void AnimalSlotPanel::WriteCard(GUILayout* movie, const IKRPropertyContainer* animal,
                                const char* function) {
    const uint32_t guid = animal != nullptr ? SlotAnimalGuid(*animal) : 0u;
    m_cardArgs.SetString(0, animal != nullptr ? ThumbnailAddress(guid) : KRString());
    m_cardArgs.SetText(1, animal != nullptr ? SlotAnimalName(*animal) : KRUnicodeString());
    m_cardArgs.SetInt(2, animal != nullptr ? SlotAnimalHearts(*animal) : 0);
    // This argument is an int, so a GUID above 2147483647 arrives negative: 3000000000 becomes
    // -1294967296. The gallery passes its GUID unsigned instead.
    m_cardArgs.SetInt(3, static_cast<int32_t>(guid));
    m_cardArgs.SetBool(4, animal != nullptr && SlotAnimalFlag(*animal, "IsStarAnimal"));
    m_cardArgs.InvokeOn(movie, function);
}

void AnimalSlotPanel::ShowExhibitSlots(GUILayout* movie) {
    ShowSlotsOf(movie, m_services.exhibit != nullptr ? m_services.exhibit->GetCurrentSettingName()
                                                     : StringToken());
}

void AnimalSlotPanel::ShowSlotsOf(GUILayout* movie, const StringToken& setting) {
    if (m_services.slots == nullptr) {
        return;
    }
    m_services.slots->Rebuild(setting);
    const int32_t count = m_services.slots->GetSlotCount();
    for (int32_t i = 0; i < count; ++i) {
        ExhibitSlotView slot;
        if (!m_services.slots->GetSlot(i, slot)) {
            continue;
        }
        if (slot.animal != nullptr) {
            WriteCard(movie, slot.animal.Get(), "addExhibitAnimal");
            continue;
        }
        KRUnicodeString caption;
        FormatLocIdText(StringToken("UI_EMPTY_SLOT"), caption);
        m_emptySlotArgs.SetText(0, caption);
        m_emptySlotArgs.SetString(1, KRString());
        m_emptySlotArgs.SetBool(2, slot.checker);
        m_emptySlotArgs.SetBool(3, slot.locked);
        m_emptySlotArgs.SetText(4, slot.infoText);
        m_emptySlotArgs.SetToken(5, slot.slotId);
        m_emptySlotArgs.InvokeOn(movie, "addEmptySlot");
    }
}

void AnimalSlotPanel::ShowSlotAnimal(GUILayout* movie, int32_t slot) {
    ExhibitSlotView view;
    if (m_services.slots == nullptr || !m_services.slots->GetSlot(slot, view)) {
        // Drops anything a failed GetSlot may have left, so that the null animal makes WriteCard
        // send empty values.
        view = ExhibitSlotView();
    }
    WriteCard(movie, view.animal.Get(), "updateCurrentAnimalData");
}

void AnimalSlotPanel::FillGallery(GUILayout* movie, const StringToken& family,
                                  const StringToken& givenSetting, bool adultsProhibited,
                                  std::vector<uint32_t>* places) {
    // Cleared before the query test, so a caller that gets no gallery does not keep the places of
    // an earlier one.
    if (places != nullptr) {
        places->clear();
    }
    if (m_services.query == nullptr) {
        return;
    }
    // A place is recorded only for an animal whose item was written, which keeps positions in
    // places in step with the items. Two regular animals, one free place and one shown star give
    // GUID, GUID, 0, GUID.
    const auto add = [&](IKRPropertyContainer& animal) {
        if (AddGalleryItem(movie, animal, givenSetting, adultsProhibited) && places != nullptr) {
            places->push_back(SlotAnimalGuid(animal));
        }
    };
    const auto pairs = m_services.query->Collect(family);
    for (const auto& animal :
         m_services.query->ApplyFilter(pairs, FamilyFilterSet::kRegularAnimals)) {
        add(*animal);
    }
    const int32_t free =
        m_services.capacity != nullptr ? m_services.capacity->FreePlaces(family) : 0;
    for (int32_t i = 0; i < free; ++i) {
        InvokeIfLoaded(movie, "addEmptyGallerySlot");
        if (places != nullptr) {
            places->push_back(0);
        }
    }
    for (const auto& animal : m_services.query->ApplyFilter(pairs, FamilyFilterSet::kStarAnimals)) {
        add(*animal);
    }
}

bool AnimalSlotPanel::AddGalleryItem(GUILayout* movie, IKRPropertyContainer& animal,
                                     const StringToken& givenSetting, bool adultsProhibited) {
    const uint32_t guid = SlotAnimalGuid(animal);
    const bool star = SlotAnimalFlag(animal, "IsStarAnimal");
    m_galleryArgs.SetString(1, ThumbnailAddress(guid));
    m_galleryArgs.SetString(2, KRString());
    m_galleryArgs.SetBool(5, star);
    if (star) {
        static const StringToken idKey("UnlockableID");
        const StringToken none;
        // The reference may be to the local fallback itself, so that has to stay alive as long as
        // id is used.
        const StringToken& id = *animal.GetValueOrDefault<StringToken>(idKey, &none);
        UIItemInfo info;
        if (m_services.itemInfo != nullptr) {
            m_services.itemInfo->GetItemInfo(id, info);
        }
        const bool hasIcon = info.price != 0;
        if (info.isNew) {
            m_marker.MarkNew(animal);
            if (m_services.unlockNotifier != nullptr) {
                m_services.unlockNotifier->MarkNew(id);
            }
        }
        // A locked star without a price gets no item, while one with a price is shown as locked
        // with that price. The arguments already set do not matter, as the next item sets them
        // again.
        if (info.locked && !hasIcon) {
            return false;
        }
        m_galleryArgs.SetText(0, info.text);
        m_galleryArgs.SetBool(3, info.locked);
        m_galleryArgs.SetUnsigned(10, hasIcon ? info.price : 0u);
    } else {
        // The list may still hold a star's text, lock and price from an earlier fill, so a regular
        // animal has to clear them.
        m_galleryArgs.SetText(0, KRUnicodeString());
        m_galleryArgs.SetBool(3, false);
        m_galleryArgs.SetUnsigned(10, 0);
    }
    m_galleryArgs.SetBool(4, SlotAnimalFlag(animal, "IsNew"));
    m_galleryArgs.SetText(6, SlotAnimalName(animal));
    m_galleryArgs.SetInt(7, SlotAnimalHearts(animal));
    m_galleryArgs.SetString(8, KRString());
    const StringToken holder =
        m_services.store != nullptr ? m_services.store->FindInstanceOfEntity(guid) : StringToken();
    const int32_t location = holder == InstanceDataStore::GetGalleryRepositoryName() ? kInGallery
                             : holder == givenSetting ? kInGivenSetting
                                                      : kInOtherSetting;
    m_galleryArgs.SetInt(9, location);
    m_galleryArgs.SetUnsigned(11, guid);
    // Set for an animal already in the given setting, and under adultsProhibited also for one that
    // fails IsBabyOrBrave: such an animal held elsewhere gives true with the ban and false without
    // it.
    m_galleryArgs.SetBool(12, (adultsProhibited && !FamilyAnimalQuery::IsBabyOrBrave(animal)) ||
                                  location == kInGivenSetting);
    m_galleryArgs.InvokeOn(movie, "addGalleryItem");
    return true;
}

void AnimalSlotPanel::SetFocusOnGalleryItem(GUILayout* movie, uint32_t index) {
    m_focusArgs.SetUnsigned(0, index);
    m_focusArgs.InvokeOn(movie, "setFocusOnGalleryItem");
}

void AnimalSlotPanel::GetSlotUnlockIds(std::vector<StringToken>& out) const {
    out.clear();
    if (m_services.slots == nullptr) {
        return;
    }
    const int32_t count = m_services.slots->GetSlotCount();
    // Occupied slots are listed too. An index GetSlot refuses adds nothing, so a position in out
    // equals the slot index only when no earlier one is refused.
    for (int32_t i = 0; i < count; ++i) {
        ExhibitSlotView slot;
        if (m_services.slots->GetSlot(i, slot)) {
            out.push_back(slot.unlockId);
        }
    }
}
